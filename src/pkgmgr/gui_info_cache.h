#pragma once

#include "pkgmgr/orv_runners.h"

#include <functional>
#include <mutex>
#include <optional>

namespace orv {

// The package manager's information, fetched on first use and kept until
// invalidated (configure, new credentials).
class TGUIInfoCache {
public:
  using TFetchProc = std::function<TOrvInfo()>;
  // Asked after a fetch, under the cache's lock: whether what it fetched
  // is worth keeping.
  using TKeepProc = std::function<bool()>;

  TGUIInfoCache(TFetchProc fetch, TKeepProc worthKeeping);
  TGUIInfoCache(const TGUIInfoCache&) = delete;
  TGUIInfoCache& operator=(const TGUIInfoCache&) = delete;

  TOrvInfo Get();
  void Invalidate();

private:
  TFetchProc FFetch;
  TKeepProc FWorthKeeping;
  std::mutex FMutex;
  std::optional<TOrvInfo> FInfo;
};

}  // namespace orv
