#include "ui/browser/qt_navigation_watch.h"

#include "lib/browser/web_browser_error_page.h"
#include "lib/text/text_escape.h"
#include "lib/utils.h"
#include "ui/browser/qt_web_engine_service.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>

namespace orv {

namespace {

// The engine's error code for a request that took too long (net::ERR_TIMED_OUT).
constexpr int kTimedOutErrorCode = -7;

// Where the error page's Options link leads. It is never loaded: a name
// under .invalid resolves nowhere, should anything get past the check.
const QUrl& ErrorPageOptionsLink() {
  static const QUrl link(QStringLiteral("https://options.orv-dashboard.invalid/"));
  return link;
}

const char kReadyPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
    "html,body{margin:0;height:100%;background:#d7ebf6;font-family:sans-serif}"
    "body{display:flex;align-items:center;justify-content:center}"
    "h1{text-transform:uppercase;text-align:center}"
    "</style></head><body>"
    "<h1>Edge Chromium #VERSIONPLACEHOLDER is successfully initialized!</h1>"
    "</body></html>";

}  // namespace

QtNavigationWatch::QtNavigationWatch(const TORVZYNDashCustomWebBrowser& AControl,
                                     IORVZYNDashCustomWebBrowserEvents& AEvents, QtEngineCalls& AEngineCalls,
                                     TEngineStartFailed AEngineStartFailed)
    : FControl(AControl),
      FEvents(AEvents),
      FEngineCalls(AEngineCalls),
      FEngineStartFailed(std::move(AEngineStartFailed)) {
  FNavigationTimer.setSingleShot(true);
  connect(&FNavigationTimer, &QTimer::timeout, this, [this] { NavigationTimedOut(); });
  FPageLifetime.End();  // no page yet
}

void QtNavigationWatch::Attach(QWebEnginePage* APage) {
  FPage = APage;
  FPageLifetime.Renew();
  connect(FPage, &QWebEnginePage::loadingChanged, this,
          [this](const QWebEngineLoadingInfo& info) { LoadingChanged(info); });
  connect(FPage, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status) { RenderProcessTerminated(status); });
}

void QtNavigationWatch::Release() {
  FPageLifetime.End();
  if (FPage) disconnect(FPage, nullptr, this, nullptr);
  FPage.clear();
  FShowingReadyPage = false;
  FNavigationTimer.stop();
  FErrorPage.clear();
  FErrorAddress.clear();
}

// The ready page is written into the engine's first, empty document: no
// page of its own to load, so no renderer of its own either (a separate
// page would get a process that lingers beside the site's).
void QtNavigationWatch::ShowReadyPage() {
  QString script = QStringLiteral("true");
  if (FEvents.ShowsReadyPage()) {
    QString page = QString::fromLatin1(kReadyPage);
    page.replace(QStringLiteral("#VERSIONPLACEHOLDER"), QtWebEngineBrowserVersion().toHtmlEscaped());
    script = QStringLiteral("document.documentElement.innerHTML = %1; true").arg(JsStringLiteral(page));
  }
  FShowingReadyPage = true;
  // The answer shows that the engine's renderer works; none comes if it
  // could not start.
  FPage->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                       [this, page = FPageLifetime.Observe()](const QVariant& AShown) {
                         if (page.Ended() || !FShowingReadyPage) return;
                         QtEngineCalls::Scope call(FEngineCalls);
                         FShowingReadyPage = false;
                         if (!AShown.toBool()) FEngineStartFailed();
                       });
}

bool QtNavigationWatch::NavigationStarting(const QUrl& AURL) {
  QtEngineCalls::Scope call(FEngineCalls);
  if (AURL == FErrorPage) return true;
  if (AURL == ErrorPageOptionsLink()) {
    // Only the error page offers it; a modal dialog cannot run inside the
    // engine's call.
    if (FPage->url() == FErrorPage) {
      QMetaObject::invokeMethod(
          this,
          [this, page = FPageLifetime.Observe(), address = FErrorAddress.toString()] {
            if (!page.Ended()) FEvents.DoErrorPageOptions(address);
          },
          Qt::QueuedConnection);
    }
    return false;
  }
  FShowingReadyPage = false;
  FSaveURL = AURL.toString();
  FAddress = FSaveURL;
  TORVZYNDashCustomWebBrowserBeforeNavigateParams params{FSaveURL, false};
  FEvents.DoBeforeNavigate(params);
  if (!params.Cancel) StartNavigationTimer(AURL);
  return !params.Cancel;
}

void QtNavigationWatch::LoadingChanged(const QWebEngineLoadingInfo& AInfo) {
  QtEngineCalls::Scope call(FEngineCalls);
  if (AInfo.url() == FErrorPage) return;
  if (AInfo.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
    // A load the navigation hook did not see (a reload, the history).
    if (!FNavigationTimer.isActive()) StartNavigationTimer(AInfo.url());
    return;
  }
  // A load cut short by a later navigation leaves that one's time-out running.
  if (AInfo.url() == FPendingNavigation || AInfo.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
    FNavigationTimer.stop();
  const bool success = AInfo.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
  TORVZYNDashCustomWebBrowserNavigateCompleteParams params{FSaveURL, success, AInfo.errorCode()};
  FEvents.DoNavigateComplete(params);
  FAddress = FSaveURL;
  if (AInfo.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
  // Out of the engine's signal, unless another navigation has begun since.
  QMetaObject::invokeMethod(
      this,
      [this, page = FPageLifetime.Observe(), address = AInfo.url(), reason = AInfo.errorString()] {
        if (!page.Ended() && !FPage->isLoading()) ShowErrorPage(address, reason);
      },
      Qt::QueuedConnection);
}

void QtNavigationWatch::ShowErrorPage(const QUrl& AAddress, const QString& AReason) {
  FNavigationTimer.stop();
  const QUrl options = FControl.OffersErrorPageOptions() ? ErrorPageOptionsLink() : QUrl();
  const QByteArray page = NavigationErrorPage(AAddress, AReason, options).toUtf8();
  FErrorPage = QUrl(QStringLiteral("data:text/html;charset=utf-8;base64,") + QString::fromLatin1(page.toBase64()));
  FErrorAddress = AAddress;
  FPage->load(FErrorPage);
}

void QtNavigationWatch::StartNavigationTimer(const QUrl& AAddress) {
  const int timeout = FControl.NavigationTimeout();
  if (timeout <= 0) return;
  FPendingNavigation = AAddress;
  FNavigationTimer.start(timeout);
}

void QtNavigationWatch::NavigationTimedOut() {
  TORVZYNDashUtils::Log(QStringLiteral("No answer from %1; showing the error page").arg(FPendingNavigation.toString()));
  ShowErrorPage(FPendingNavigation, NavigationTimeoutReason(FControl.NavigationTimeout()));
  // The engine folds the abandoned navigation into the error page's load
  // and never reports it.
  TORVZYNDashCustomWebBrowserNavigateCompleteParams params{FSaveURL, false, kTimedOutErrorCode};
  FEvents.DoNavigateComplete(params);
}

void QtNavigationWatch::RenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus AStatus) {
  QtEngineCalls::Scope call(FEngineCalls);
  if (FShowingReadyPage) {
    FEngineStartFailed();
    return;
  }
  using TKind = TORVZYNDashWebBrowserProcessFailedKind;
  const TKind kind = AStatus == QWebEnginePage::NormalTerminationStatus     ? TKind::Exited
                     : AStatus == QWebEnginePage::AbnormalTerminationStatus ? TKind::Failed
                     : AStatus == QWebEnginePage::KilledTerminationStatus   ? TKind::Killed
                                                                            : TKind::Crashed;
  // Out of the engine's signal: the page cannot be loaded again inside it.
  QMetaObject::invokeMethod(
      this,
      [this, page = FPageLifetime.Observe(), kind] {
        if (!page.Ended()) FEvents.DoRenderProcessTerminated(kind);
      },
      Qt::QueuedConnection);
}

}  // namespace orv
