#pragma once

#include "lib/browser/download.h"
#include "lib/browser/web_browser_backend.h"
#include "lib/browser/web_browser_console_log.h"
#include "lib/browser/web_browser_events.h"
#include "lib/browser/web_browser_host_object.h"
#include "lib/browser/web_browser_page_recovery.h"
#include "lib/browser/web_browser_script_queue.h"
#include "lib/browser/web_browser_services.h"
#include "lib/browser/web_browser_settings.h"
#include "platform/lifetime.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orv {

enum TORVZYNDashControlAlignment { caNone, caTop, caBottom, caLeft, caRight, caClient };

using TORVZYNDashWebBrowserDownloads = std::vector<std::unique_ptr<TORVZYNDashWebBrowserDownloadItem>>;

// The browser control. It owns no engine: a backend made by the registered
// browser factory service does the work, and reports back through the
// control's protected hooks (IORVZYNDashCustomWebBrowserEvents), which raise
// the events. Everything runs on the UI thread.
class TORVZYNDashCustomWebBrowser : private IORVZYNDashCustomWebBrowserEvents {
public:
  using TNotifyEvent = std::function<void(TORVZYNDashCustomWebBrowser& Sender)>;
  using TNewWindowRequestedEvent =
      std::function<void(TORVZYNDashCustomWebBrowser& Sender, TORVZYNDashWebBrowserNewWindowRequestedParams& Params)>;
  using TBeforeNavigateEvent =
      std::function<void(TORVZYNDashCustomWebBrowser& Sender, TORVZYNDashCustomWebBrowserBeforeNavigateParams& Params)>;
  using TNavigateCompleteEvent = std::function<void(TORVZYNDashCustomWebBrowser& Sender,
                                                    TORVZYNDashCustomWebBrowserNavigateCompleteParams& Params)>;
  using TErrorEvent =
      std::function<void(TORVZYNDashCustomWebBrowser& Sender, const TORVZYNDashWebBrowserError& AError)>;
  using TDownloadStartedEvent =
      std::function<void(TORVZYNDashCustomWebBrowser& Sender, TORVZYNDashWebBrowserDownloadItem& ADownload,
                         bool& ASilent, bool& APause, bool& AResume, bool& ACancel)>;
  using TDownloadEvent =
      std::function<void(TORVZYNDashCustomWebBrowser& Sender, TORVZYNDashWebBrowserDownloadItem& ADownload)>;
  using TConsoleMessageEvent =
      std::function<void(TORVZYNDashCustomWebBrowser& Sender, const TORVZYNDashWebBrowserConsoleMessage& AMessage)>;
  using TProcessFailedEvent =
      std::function<void(TORVZYNDashCustomWebBrowser& Sender, TORVZYNDashWebBrowserProcessFailedKind AKind)>;

  TORVZYNDashCustomWebBrowser(const TORVZYNDashCustomWebBrowser&) = delete;
  TORVZYNDashCustomWebBrowser& operator=(const TORVZYNDashCustomWebBrowser&) = delete;
  virtual ~TORVZYNDashCustomWebBrowser();

  // The control: the host it lives in (a widget for a widget backend),
  // its bounds, alignment and visibility.
  QObject* Parent() const { return FParent.data(); }
  // Detaches the engine from the old host, changes the host, then starts
  // the engine.
  void SetParent(QObject* AParent);
  QRect BoundsRect() const { return FBounds; }
  void SetBoundsRect(const QRect& AValue);
  TORVZYNDashControlAlignment ControlAlignment() const { return FControlAlignment; }
  void SetControlAlignment(TORVZYNDashControlAlignment AValue);
  // The rectangle the control takes in a parent of the given size.
  QRect AlignedBounds(const QSize& AParentSize) const;
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);

  // The one store of the settings; the setters below write to it.
  TORVZYNDashWebBrowserSettings& Settings() { return FSettings; }
  const TORVZYNDashWebBrowserSettings& Settings() const { return FSettings; }
  // A record of each download the engine started, kept for the control's
  // lifetime.
  const TORVZYNDashWebBrowserDownloads& Downloads() const { return FDownloads; }

  QString URL() const;
  void SetURL(const QString& AValue);
  QString UserAgent() const;
  void SetUserAgent(const QString& AValue);
  bool EnableContextMenu() const { return FSettings.EnableContextMenu(); }
  void SetEnableContextMenu(bool AValue) { FSettings.SetEnableContextMenu(AValue); }
  bool EnableShowDebugConsole() const { return FSettings.EnableShowDebugConsole(); }
  void SetEnableShowDebugConsole(bool AValue) { FSettings.SetEnableShowDebugConsole(AValue); }
  bool EnableAcceleratorKeys() const { return FSettings.EnableAcceleratorKeys(); }
  void SetEnableAcceleratorKeys(bool AValue) { FSettings.SetEnableAcceleratorKeys(AValue); }
  QString CacheFolder() const;
  void SetCacheFolder(const QString& AValue);
  QString CacheFolderName() const;
  void SetCacheFolderName(const QString& AValue);
  bool AutoClearCache() const;
  void SetAutoClearCache(bool AValue);
  QString HostObjectOrigin() const;
  void SetHostObjectOrigin(const QString& AValue);
  // A main-frame navigation that has not completed after this many
  // milliseconds gives up and shows the error page; 0 waits for ever.
  static constexpr int kDefaultNavigationTimeout = 30000;
  int NavigationTimeout() const { return FNavigationTimeout; }
  void SetNavigationTimeout(int AMilliseconds) { FNavigationTimeout = AMilliseconds; }

  bool Initialized() const { return FInitialized; }
  bool CanDestroyDispatch() const { return FCanDestroyDispatch; }

  void Initialize();
  void DeInitialize();
  void ClearCache();

  void Navigate(const QString& AURL);
  void Navigate();
  void LoadHTML(const QString& AHTML);
  void Reload();
  void StopLoading();
  void GoBack();
  void GoForward();
  bool CanGoBack() const;
  bool CanGoForward() const;
  void ShowDebugConsole();

  // Never blocks. Queued scripts run one at a time in call order while the
  // engine is ready; an immediate one bypasses the queue. A script that
  // throws, or that is lost with its page (the renderer ended, or another
  // document took the page's place), completes with "null". While the page
  // is being loaded again after its renderer ended, scripts wait for it.
  void ExecuteJavaScript(const QString& AScript, TORVZYNDashWebBrowserJavaScriptCompleteEvent ACompleteEvent = {},
                         bool AImmediate = false);

  // Registers ABridgeObject under ABridgeName for the page; registering a
  // name again replaces the earlier object.
  void AddBridge(const QString& ABridgeName, std::shared_ptr<IHostObject> ABridgeObject);
  void RemoveBridge(const QString& ABridgeName);

  void* NativeEnvironment() const;
  void* NativeBrowser() const;
  // The engine's download notifications; null while there is no engine.
  // Handlers registered here go with the engine they were registered on.
  IDownloadEvents* DownloadEvents() const;

  // Events, raised only when assigned, and never by a control that is
  // being destroyed.
  TNotifyEvent OnInitialized;
  TNewWindowRequestedEvent OnNewWindowRequested;
  TBeforeNavigateEvent OnBeforeNavigate;
  TNavigateCompleteEvent OnNavigateComplete;
  TErrorEvent OnError;
  TDownloadStartedEvent OnDownloadStarted;
  TDownloadEvent OnDownloadStateChanged;
  TDownloadEvent OnDownloadBytesReceivedChanged;
  TConsoleMessageEvent OnGetConsoleMessage;
  TProcessFailedEvent OnProcessFailed;
  // Assigned, the error page offers Options beside Retry: a click raises
  // this (the settings may be what keeps the site away), and once it has
  // returned the address is loaded again.
  TNotifyEvent OnErrorPageOptions;
  bool OffersErrorPageOptions() const { return static_cast<bool>(OnErrorPageOptions); }

protected:
  TORVZYNDashCustomWebBrowser();

  // The hooks the backend calls; each raises its event.
  void DoEngineInitialized() override;
  void DoError(const TORVZYNDashWebBrowserError& AError) override;
  void DoBeforeNavigate(TORVZYNDashCustomWebBrowserBeforeNavigateParams& Params) override;
  void DoNavigateComplete(TORVZYNDashCustomWebBrowserNavigateCompleteParams& Params) override;
  void DoNewWindowRequested(TORVZYNDashWebBrowserNewWindowRequestedParams& Params) override;
  void DoDownloadStarted(TORVZYNDashWebBrowserDownloadItem& ADownload, bool& ASilent, bool& APause, bool& AResume,
                         bool& ACancel) override;
  void DoDownloadStateChanged(TORVZYNDashWebBrowserDownloadItem& ADownload) override;
  void DoDownloadBytesReceivedChanged(TORVZYNDashWebBrowserDownloadItem& ADownload) override;
  void DoDownloadStarting(const std::shared_ptr<IDownloadStarting>& AArgs) override;
  // The page's renderer ended: OnProcessFailed is raised, then the scripts
  // it was running fail and the page is brought back (see
  // TORVZYNDashWebBrowserPageRecovery).
  void DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind AKind) override;
  // OnErrorPageOptions is raised, then AURL is loaded again.
  void DoErrorPageOptions(const QString& AURL) override;
  // OnGetConsoleMessage is raised, and the message goes to the program's log.
  void DoConsoleMessage(const TORVZYNDashWebBrowserConsoleMessage& AMessage) override;
  void DoDocumentReplaced() override;
  bool ShowsReadyPage() const override { return true; }

  bool FCanDestroyDispatch = true;

private:
  TORVZYNDashWebBrowserDownloadItem& AddDownload() final;
  void ReloadLostPage(const QString& AURL);
  void ShowErrorPageForLostPage(const QString& AURL, const QString& AReason);
  // Raises AEvent when it is assigned and the control is not being
  // destroyed; false when the control is gone (its handler destroyed it).
  template <class TEvent, class... TArgs>
  bool Raise(const TEvent& AEvent, TArgs&&... AArgs) {
    const auto self = FLifetime.Observe();
    if (self.Ended()) return false;
    if (AEvent) AEvent(*this, std::forward<TArgs>(AArgs)...);
    return !self.Ended();
  }

  bool FInitializeEventCalled = false;
  bool FInitialized = false;
  std::shared_ptr<IORVZYNDashWebBrowserService> FService;
  // Goes before the download records it reports on.
  std::shared_ptr<IORVZYNDashCustomWebBrowser> FWebBrowser;
  QString FURL;
  TORVZYNDashWebBrowserSettings FSettings{[this] {
    if (FWebBrowser) FWebBrowser->SettingsChanged();
  }};
  TORVZYNDashWebBrowserScriptQueue FScripts{
      [this](const QString& AScript, auto AResult) { FWebBrowser->ExecuteJavaScript(AScript, std::move(AResult)); }};
  TORVZYNDashWebBrowserPageRecovery FRecovery{
      [this](const QString& AURL) { ReloadLostPage(AURL); },
      [this](const QString& AURL, const QString& AReason) { ShowErrorPageForLostPage(AURL, AReason); }};
  TORVZYNDashWebBrowserConsoleLog FConsoleLog;
  TORVZYNDashWebBrowserDownloads FDownloads;
  // Its tokens count on for the control's lifetime: a token of a released
  // engine never names a handler registered on a later one.
  std::unique_ptr<DownloadStartingEvents> FDownloadStarting = std::make_unique<DownloadStartingEvents>();
  QPointer<QObject> FParent;
  QRect FBounds{0, 0, 500, 350};
  TORVZYNDashControlAlignment FControlAlignment = caNone;
  bool FVisible = true;
  int FNavigationTimeout = kDefaultNavigationTimeout;
  // Ended when the control's destruction begins.
  Lifetime<TORVZYNDashCustomWebBrowser> FLifetime{*this};
};

// The published browser control.
class TORVZYNDashWebBrowser : public TORVZYNDashCustomWebBrowser {
public:
  TORVZYNDashWebBrowser() = default;
};

// The dashboard's browser: the host objects it registers belong to the
// dashboard and survive engine restarts.
class TORVDashboardWebBrowser : public TORVZYNDashWebBrowser {
public:
  TORVDashboardWebBrowser() { FCanDestroyDispatch = false; }
};

}  // namespace orv
