#include "lib/browser/web_browser_page_recovery.h"

#include "lib/browser/web_browser_error_page.h"
#include "lib/utils.h"

#include <array>

namespace orv {

namespace {

// The waits before the reloads of a page whose renderer ended, one after
// another: a renderer that died once has its page back at once, one that
// dies on every load is not restarted in a tight loop.
constexpr std::array<std::chrono::milliseconds, TORVZYNDashWebBrowserPageRecovery::kReloads> kReloadDelays{
    std::chrono::milliseconds(0), std::chrono::seconds(1), std::chrono::seconds(4)};
// A page that stayed up this long after loading has recovered: when its
// renderer ends again, the series of reloads starts anew.
constexpr auto kPageRecoveredAfter = std::chrono::seconds(30);

}  // namespace

TORVZYNDashWebBrowserPageRecovery::TORVZYNDashWebBrowserPageRecovery(TReload AReload, TGiveUp AGiveUp)
    : FReload(std::move(AReload)), FGiveUp(std::move(AGiveUp)) {
  FReloadTimer.setSingleShot(true);
  // The timer goes with the policy, and its connection with it.
  QObject::connect(&FReloadTimer, &QTimer::timeout, [this] { FReload(FLostPageURL); });
}

void TORVZYNDashWebBrowserPageRecovery::RendererEnded(const QString& AURL) {
  if (FPageLoadedAt && std::chrono::steady_clock::now() - *FPageLoadedAt >= kPageRecoveredAfter) FReloads = 0;
  FPageLoadedAt.reset();
  const QString page = AURL.isEmpty() ? QStringLiteral("the page") : AURL;
  if (FReloads == kReloads) {
    TORVZYNDashUtils::Log(QStringLiteral("The page's renderer ended after %1 reloads of %2; showing the error page")
                              .arg(FReloads)
                              .arg(page));
    FGiveUp(AURL, RendererEndedReason(FReloads + 1));
    return;
  }
  const std::chrono::milliseconds delay = kReloadDelays[FReloads++];
  if (delay.count() == 0) {
    TORVZYNDashUtils::Log(QStringLiteral("The page's renderer ended; loading %1 again").arg(page));
    FReload(AURL);
    return;
  }
  TORVZYNDashUtils::Log(QStringLiteral("The page's renderer ended again; loading %1 again in %2 s")
                            .arg(page)
                            .arg(delay.count() / 1000.0));
  FLostPageURL = AURL;
  FReloadTimer.start(delay);
}

void TORVZYNDashWebBrowserPageRecovery::PageLoaded() {
  if (!FPageLoadedAt) FPageLoadedAt = std::chrono::steady_clock::now();
}

void TORVZYNDashWebBrowserPageRecovery::Reset() {
  FReloadTimer.stop();
  FReloads = 0;
  FPageLoadedAt.reset();
}

}  // namespace orv
