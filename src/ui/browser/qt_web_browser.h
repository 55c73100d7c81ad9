#pragma once

#include "lib/browser/web_browser.h"
#include "platform/lifetime.h"
#include "ui/browser/host_object_channel.h"
#include "ui/browser/qt_download_relay.h"
#include "ui/browser/qt_engine_calls.h"
#include "ui/browser/qt_engine_windows.h"
#include "ui/browser/qt_navigation_watch.h"
#include "ui/browser/qt_web_engine_service.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace orv {

class Dialogs;
class QtWebPage;

// The engine's own host object "bridge": the page assigns an address to
// its ObjectMessage, which becomes the backend's current address and is
// announced as a navigation about to start.
class TORVZYNDashRemoteObject : public IHostObject {
public:
  using MessageSet = std::function<void(const QString& AMessage)>;
  explicit TORVZYNDashRemoteObject(MessageSet AMessageSet) : FMessageSet(std::move(AMessageSet)) {}
  QStringList propertyNames() const override { return {QStringLiteral("ObjectMessage")}; }
  QString getProperty(const QString&) override { return FMessage; }
  void setProperty(const QString&, const QString& AValue) override {
    FMessage = AValue;
    FMessageSet(AValue);
  }

private:
  MessageSet FMessageSet;
  QString FMessage;
};

// The browser control's backend over Qt WebEngine: one view, page and
// profile (with its own data folder) per engine, created by Initialize and
// hosted in the control's parent widget. It takes the switches from the
// control's settings store.
class TORVZYNDashQtWebBrowser : public QObject, public IORVZYNDashCustomWebBrowser {
public:
  TORVZYNDashQtWebBrowser(TORVZYNDashCustomWebBrowser& AWebControl, IORVZYNDashCustomWebBrowserEvents& AEvents,
                          Dialogs* ADialogs);
  ~TORVZYNDashQtWebBrowser() override;

  void SetUserAgent(const QString& AValue) override;
  QString UserAgent() const override;
  void SetURL(const QString& AValue) override { FNavigation.SetAddress(AValue); }
  QString URL() const override { return FNavigation.Address(); }
  void SettingsChanged() override;
  void SetCacheFolderName(const QString& AValue) override;
  QString CacheFolderName() const override { return FCacheFolderName; }
  void SetAutoClearCache(bool AValue) override { FAutoClearCache = AValue; }
  bool AutoClearCache() const override { return FAutoClearCache; }
  void SetCacheFolder(const QString& AValue) override;
  QString CacheFolder() const override { return FCacheFolder; }
  void SetHostObjectOrigin(const QString& AValue) override { FChannel.SetAllowedOrigin(AValue); }
  QString HostObjectOrigin() const override { return FChannel.AllowedOrigin(); }
  QString FullCacheFolderName() const { return FFullCacheFolderName; }

  void Navigate(const QString& AURL) override;
  void Navigate() override { Navigate(URL()); }
  void LoadHTML(const QString& AHTML) override;
  void GoForward() override;
  void GoBack() override;
  void Reload() override;
  void StopLoading() override;
  bool CanGoBack() const override;
  bool CanGoForward() const override;
  void ShowErrorPage(const QString& AURL, const QString& AReason) override;

  void AddBridge(const QString& ABridgeName, std::shared_ptr<IHostObject> ABridgeObject) override;
  void RemoveBridge(const QString& ABridgeName) override;

  void UpdateBounds() override;
  void UpdateVisibility() override;
  void BeforeParentChange() override;

  void Initialize() override;
  void DeInitialize() override;
  void ClearCache() override;
  void ShowDebugConsole() override;

  void ExecuteJavaScript(const QString& AScript, TORVZYNDashWebBrowserJavaScriptCompleteEvent AResult) override;

  // The profile and the view; null without an engine.
  void* NativeEnvironment() const override;
  void* NativeBrowser() const override;

  // Answers the page's host-object calls (from the page's prompt hook).
  QString HandleHostObjectCall(const QUrl& ASecurityOrigin, QStringView ARequest, QStringView ANotice);
  const QString& HostObjectMarker() const { return FChannel.Marker(); }

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void CreateEngine();
  QtWebPage* CreatePage(QWebEngineProfile* AProfile);
  void EngineStartFailed();
  void NewWindowRequested(QWebEngineNewWindowRequest& ARequest);
  // Deferred while the engine is calling us: its page is on the stack.
  void ReleaseEngine();
  void DeleteDataFolder();
  QWidget* HostWidget() const;
  void ShowMessage(const QString& AText) const;

  TORVZYNDashCustomWebBrowser& FWebControl;
  IORVZYNDashCustomWebBrowserEvents& FEvents;
  Dialogs* FDialogs;
  HostObjectChannel FChannel;
  QtEngineCalls FEngineCalls;
  QtNavigationWatch FNavigation;
  QtEngineWindows FEngineWindows;  // popups and developer tools
  QtDownloadRelay FDownloads;

  bool FIsInitializing = false;
  QString FCustomBridge;
  std::shared_ptr<TORVZYNDashRemoteObject> FRemoteObject;
  QString FUserAgent;
  QString FCacheFolderName = QStringLiteral("EdgeCache");
  bool FAutoClearCache = true;
  QString FCacheFolder;
  QString FFullCacheFolderName;

  // The engine: the view owns its page, the page owns its profile, so one
  // deletion releases them in the order the engine needs.
  QPointer<QWebEngineView> FView;
  QPointer<QtWebPage> FPage;
  QPointer<QWebEngineProfile> FProfile;
  QPointer<QWidget> FHost;
  // Renewed with each engine and ended when it is released: late reports of
  // a released engine are dropped.
  Lifetime<TORVZYNDashQtWebBrowser> FEngineLifetime{*this};
};

}  // namespace orv
