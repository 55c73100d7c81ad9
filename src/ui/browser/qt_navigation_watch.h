#pragma once

#include "lib/browser/web_browser.h"
#include "platform/lifetime.h"
#include "ui/browser/qt_engine_calls.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineLoadingInfo;

namespace orv {

// Watches the page of one engine at a time: the ready page a new engine
// shows, the main frame's navigations (each with its own time-out), the
// local error page for an address that could not be loaded, and the end of
// the page's renderer. Keeps the backend's current address.
class QtNavigationWatch : public QObject {
public:
  // The engine could not start: its ready page never showed, or its
  // renderer ended while the ready page was shown.
  using TEngineStartFailed = std::function<void()>;

  QtNavigationWatch(const TORVZYNDashCustomWebBrowser& AControl, IORVZYNDashCustomWebBrowserEvents& AEvents,
                    QtEngineCalls& AEngineCalls, TEngineStartFailed AEngineStartFailed);

  const QString& Address() const { return FAddress; }
  void SetAddress(const QString& AValue) { FAddress = AValue; }

  // Starts watching a new engine's page.
  void Attach(QWebEnginePage* APage);
  // Shows the ready page in the new engine's page until the first
  // navigation replaces it.
  void ShowReadyPage();
  // Late reports of the page are dropped from now on.
  void Release();

  // From the page's navigation hook; false cancels.
  bool NavigationStarting(const QUrl& AURL);
  // Shows the local error page for AAddress with AReason in place of the
  // page, quietly: it is no navigation of the control, which keeps naming
  // the address that failed.
  void ShowErrorPage(const QUrl& AAddress, const QString& AReason);

private:
  void LoadingChanged(const QWebEngineLoadingInfo& AInfo);
  void RenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus AStatus);
  // Every main-frame navigation has its own time-out, a later one replacing
  // an earlier one's.
  void StartNavigationTimer(const QUrl& AAddress);
  void NavigationTimedOut();

  const TORVZYNDashCustomWebBrowser& FControl;
  IORVZYNDashCustomWebBrowserEvents& FEvents;
  QtEngineCalls& FEngineCalls;
  TEngineStartFailed FEngineStartFailed;
  QPointer<QWebEnginePage> FPage;
  QString FAddress;
  // The address of the navigation under way.
  QString FSaveURL;
  // Set until the ready page is shown or a navigation replaces it.
  bool FShowingReadyPage = false;
  // Runs while a main-frame navigation to FPendingNavigation is under way.
  QTimer FNavigationTimer;
  QUrl FPendingNavigation;
  // The error page shown, and the address that failed.
  QUrl FErrorPage;
  QUrl FErrorAddress;
  // Renewed with each page and ended when it is released.
  Lifetime<QtNavigationWatch> FPageLifetime{*this};
};

}  // namespace orv
