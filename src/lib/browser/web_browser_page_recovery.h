#pragma once

#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace orv {

// Brings back a page whose renderer ended: it is loaded again at once the
// first time, after growing waits the next times, and after kReloads
// reloads that did not keep it up the error page shows in its place. A page
// that stayed up long enough has recovered and gets the whole series again.
class TORVZYNDashWebBrowserPageRecovery {
public:
  static constexpr int kReloads = 3;
  using TReload = std::function<void(const QString& AURL)>;
  using TGiveUp = std::function<void(const QString& AURL, const QString& AReason)>;

  TORVZYNDashWebBrowserPageRecovery(TReload AReload, TGiveUp AGiveUp);
  TORVZYNDashWebBrowserPageRecovery(const TORVZYNDashWebBrowserPageRecovery&) = delete;
  TORVZYNDashWebBrowserPageRecovery& operator=(const TORVZYNDashWebBrowserPageRecovery&) = delete;

  // The renderer of the page at AURL (empty: the current page) ended.
  void RendererEnded(const QString& AURL);
  // A page loaded: the first load after its renderer ended starts the time
  // it must stay up to have recovered.
  void PageLoaded();
  // Another page takes the place of the lost one that waited to be loaded.
  void NavigationStarted() { FReloadTimer.stop(); }
  // A new engine gets the whole series of reloads again.
  void Reset();

private:
  TReload FReload;
  TGiveUp FGiveUp;
  // Reloads since the page last stayed up, and when it first loaded after
  // its renderer last ended.
  int FReloads = 0;
  std::optional<std::chrono::steady_clock::time_point> FPageLoadedAt;
  // Holds a reload of FLostPageURL back while it runs.
  QTimer FReloadTimer;
  QString FLostPageURL;
};

}  // namespace orv
