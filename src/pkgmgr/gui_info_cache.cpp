#include "pkgmgr/gui_info_cache.h"

#include <utility>

namespace orv {

TGUIInfoCache::TGUIInfoCache(TFetchProc fetch, TKeepProc worthKeeping)
    : FFetch(std::move(fetch)), FWorthKeeping(std::move(worthKeeping)) {}

TOrvInfo TGUIInfoCache::Get() {
  {
    const std::lock_guard lock(FMutex);
    if (FInfo) return *FInfo;
  }
  // Not under the lock: the fetch runs a command, which raises events, and
  // a second caller meanwhile merely fetches once more.
  const TOrvInfo fetched = FFetch();
  const std::lock_guard lock(FMutex);
  if (!FInfo && FWorthKeeping()) FInfo = fetched;
  return FInfo.value_or(fetched);
}

void TGUIInfoCache::Invalidate() {
  const std::lock_guard lock(FMutex);
  FInfo.reset();
}

}  // namespace orv
