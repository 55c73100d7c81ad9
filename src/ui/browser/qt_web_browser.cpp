/*
 * Drives one Qt WebEngine view for the control: Initialize builds a view, profile and page over
 * the host widget and wires in the navigation watch, the download relay, the engine windows and
 * the host-object channel, and ReleaseEngine takes all of that down again. FEngineLifetime is
 * renewed with each engine and ended on release, so queued work and script replies meant for an
 * old engine are dropped. Calls coming from the engine run inside an FEngineCalls scope, which
 * makes a release during such a call defer deleting the view. The data folder is the cache folder
 * joined with its name, and deletions of it respect other backends' claims.
 */
#include "ui/browser/qt_web_browser.h"

#include "platform/dialogs.h"
#include "ui/browser/qt_web_page.h"
#include "ui/browser/web_data_folder.h"
#include "ui/variant_json.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace orv {

namespace {

// Chromium reads its switches once, when the first engine of the process
// starts; later engines share them.
bool gEngineStarted = false;

// For example, with a temp path of /tmp and a program at /opt/app/viewer.exe, this gives
// /tmp/viewer/.
QString DefaultCacheFolder() {
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return QDir::tempPath() + QLatin1Char('/') + program + QLatin1Char('/');
}

}  // namespace

// ---- construction ----------------------------------------------------------

TORVZYNDashQtWebBrowser::TORVZYNDashQtWebBrowser(TORVZYNDashCustomWebBrowser& AWebControl,
                                                 IORVZYNDashCustomWebBrowserEvents& AEvents, Dialogs* ADialogs)
    : FWebControl(AWebControl),
      FEvents(AEvents),
      FDialogs(ADialogs),
      FNavigation(AWebControl, AEvents, FEngineCalls, [this] { EngineStartFailed(); }),
      FDownloads(AEvents),
      FCacheFolder(DefaultCacheFolder()) {
  FFullCacheFolderName = FullDataFolderName(FCacheFolder, FCacheFolderName);
  // Observers taken before any engine exists report ended; CreateEngine renews the lifetime.
  FEngineLifetime.End();  // no engine yet
}

TORVZYNDashQtWebBrowser::~TORVZYNDashQtWebBrowser() {
  ReleaseEngine();
  // A claim must not outlive its backend: it would keep the folder from
  // ever being cleared again.
  CachedFolders::ReleaseAll(this);
}

QWidget* TORVZYNDashQtWebBrowser::HostWidget() const { return qobject_cast<QWidget*>(FWebControl.Parent()); }

void TORVZYNDashQtWebBrowser::ShowMessage(const QString& AText) const {
  if (FDialogs) FDialogs->Message(AText, mtInformation, {mbOK}, 0);
}

// ---- the data folder -------------------------------------------------------

void TORVZYNDashQtWebBrowser::SetCacheFolderName(const QString& AValue) {
  FCacheFolderName = AValue;
  FFullCacheFolderName = FullDataFolderName(FCacheFolder, FCacheFolderName);
}

void TORVZYNDashQtWebBrowser::SetCacheFolder(const QString& AValue) {
  FCacheFolder = AValue;
  FFullCacheFolderName = FullDataFolderName(FCacheFolder, FCacheFolderName);
}

void TORVZYNDashQtWebBrowser::DeleteDataFolder() {
  // Only another backend's claim on the same folder stops the deletion; a claim held by this
  // backend does not.
  if (CachedFolders::ClaimedByOther(FFullCacheFolderName, this)) return;
  orv::DeleteDataFolder(FFullCacheFolderName, FCacheFolder);
}

void TORVZYNDashQtWebBrowser::ClearCache() {
  DeleteDataFolder();
  // The claim comes after the deletion, so a later DeleteDataFolder from another backend skips
  // this folder.
  CachedFolders::Claim(FFullCacheFolderName, this);
}

// ---- engine start ----------------------------------------------------------

void TORVZYNDashQtWebBrowser::Initialize() {
  // A start already under way is not begun again; the flag is cleared when the queued ready report
  // runs or the engine is released.
  if (FIsInitializing) return;
  // A view that exists but has no parent here was detached by BeforeParentChange.
  if (FView) {
    // The engine survived a parent change: move it into the new host.
    if (QWidget* host = HostWidget(); host && host != FView->parentWidget()) {
      FView->setParent(host);
      FHost = host;
      host->installEventFilter(this);
    }
    UpdateBounds();
    UpdateVisibility();
    return;
  }
  if (!QtWebEngineLoaded()) {
    // The error event always fires, while the message shows only when dialogs were given.
    FEvents.DoError(TORVZYNDashQtWebBrowserEngineMissingError());
    ShowMessage(TORVZYNDashQtWebBrowserEngineMissingError().Message());
    return;
  }
  FIsInitializing = true;
  CreateEngine();
}

// The engine starts at once, so that its processes come up while the window
// is being shown; what the control hears of it (ready or failed) comes
// from the event loop, never inside the call that asked for the engine.
void TORVZYNDashQtWebBrowser::CreateEngine() {
  QWidget* host = HostWidget();
  if (!host) {
    QMetaObject::invokeMethod(
        this, [this] { EngineStartFailed(); }, Qt::QueuedConnection);
    return;
  }
  const QStringList arguments = FWebControl.Settings().AdditionalBrowserArguments();
  // Chromium reads these arguments only once per process, so they are appended to any flags
  // already in the environment. For example, existing "--a" plus an argument "--b" gives "--a
  // --b", and an empty environment gives "--b" once trimmed.
  if (!gEngineStarted && !arguments.isEmpty()) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const QString& argument : arguments) flags += ' ' + argument.toLocal8Bit();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
  }
  // This is set even when there are no arguments, so a later engine's arguments are never applied.
  gEngineStarted = true;

  const QString folder = QDir(FFullCacheFolderName).absolutePath();
  // The name is "orv-" plus the first 16 hex digits of the folder's SHA-1. The same folder always
  // maps to the same profile name, and different folders get different names.
  const QString storageName =
      QStringLiteral("orv-") +
      QString::fromLatin1(QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));

  FHost = host;
  // Queued reports that observe this lifetime are accepted from now on.
  FEngineLifetime.Renew();
  // The built-in host object comes with every engine; a registration of the
  // owner's under the same name replaces it.
  if (!FRemoteObject)
    FRemoteObject = std::make_shared<TORVZYNDashRemoteObject>([this](const QString& AMessage) {
      FNavigation.SetAddress(AMessage);
      TORVZYNDashCustomWebBrowserBeforeNavigateParams params{AMessage, false};
      QtEngineCalls::Scope call(FEngineCalls);
      FEvents.DoBeforeNavigate(params);
    });
  FChannel.Add(QStringLiteral("bridge"), FRemoteObject);
  FView = new QWebEngineView(host);
  auto* profile = new QWebEngineProfile(storageName);
  profile->setPersistentStoragePath(folder);
  profile->setCachePath(folder + QStringLiteral("/Cache"));
  if (!FUserAgent.isEmpty()) profile->setHttpUserAgent(FUserAgent);
  const QString language = FWebControl.Settings().Language();
  if (!language.isEmpty()) profile->setHttpAcceptLanguage(language);
  FPage = CreatePage(profile);
  // Once it is a child of the page, the profile is deleted with it.
  profile->setParent(FPage);
  FProfile = profile;
  FView->setPage(FPage);
  // Failed addresses get the backend's own page, not the engine's.
  FPage->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

  // The proxy script is injected at document creation into the page's own world, main frame only,
  // so it runs before the page's own scripts.
  QWebEngineScript proxy;
  proxy.setName(QStringLiteral("orv-host-objects"));
  proxy.setSourceCode(FChannel.ProxyScript());
  proxy.setInjectionPoint(QWebEngineScript::DocumentCreation);
  proxy.setWorldId(QWebEngineScript::MainWorld);
  proxy.setRunsOnSubFrames(false);
  FPage->scripts().insert(proxy);

  // The watch must hold the page before ShowReadyPage, which runs a script in it.
  FNavigation.Attach(FPage);
  connect(FPage, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { NewWindowRequested(request); });
  // Emitted whenever the main frame gets a new host, which is when Qt drops
  // the replies of the scripts the old one was running.
  connect(FPage, &QWebEnginePage::renderProcessPidChanged, this, [this] {
    QtEngineCalls::Scope call(FEngineCalls);
    FEvents.DoDocumentReplaced();
  });
  // Inside the engine-call scope, a handler that releases the engine during a download request
  // only schedules the view's deletion.
  connect(profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* request) {
    QtEngineCalls::Scope call(FEngineCalls);
    FDownloads.Requested(request);
  });

  // With this object as context, the shortcuts stop when the backend is destroyed.
  AddEngineShortcuts(
      *FView, this,
      {[this] { Reload(); }, [this] { GoBack(); }, [this] { GoForward(); }, [this] { ShowDebugConsole(); }});
  // This must follow AddEngineShortcuts, because it enables or disables the actions that call just
  // added.
  SettingsChanged();
  host->installEventFilter(this);
  UpdateBounds();
  UpdateVisibility();

  // The ready page shows until the first navigation replaces it, which
  // starts at once: nothing waits for the ready page to load.
  FNavigation.ShowReadyPage();
  // The first navigation starts right after the ready page, without waiting for it to load.
  if (!URL().isEmpty()) Navigate();
  UpdateVisibility();
  // Queued, so the control hears of the engine only from the event loop; a release in the meantime
  // ends the lifetime and drops the report.
  QMetaObject::invokeMethod(
      this,
      [this, engine = FEngineLifetime.Observe()] {
        if (engine.Ended()) return;
        FIsInitializing = false;
        FEvents.DoEngineInitialized();
      },
      Qt::QueuedConnection);
}

QtWebPage* TORVZYNDashQtWebBrowser::CreatePage(QWebEngineProfile* AProfile) {
  return new QtWebPage(
      AProfile, FView, FChannel.Marker(),
      [this](const QUrl& origin, QStringView request, QStringView notice) {
        return HandleHostObjectCall(origin, request, notice);
      },
      [this](const QUrl& url) { return FNavigation.NavigationStarting(url); },
      [this](QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message, int line,
             const QString& source) {
        using TLevel = TORVZYNDashWebBrowserConsoleMessage::TLevel;
        // Every level other than error and warning is reported as Info.
        const TLevel kind = level == QWebEnginePage::ErrorMessageLevel     ? TLevel::Error
                            : level == QWebEnginePage::WarningMessageLevel ? TLevel::Warning
                                                                           : TLevel::Info;
        QtEngineCalls::Scope call(FEngineCalls);
        FEvents.DoConsoleMessage({kind, message, source, line});
      });
}

void TORVZYNDashQtWebBrowser::EngineStartFailed() {
  // This runs from the event loop when there was no host, or from the navigation watch when the
  // renderer did not come up.
  ReleaseEngine();
  FIsInitializing = false;
  FEvents.DoError(TORVZYNDashQtWebBrowserInitializationError());
}

// ---- release ---------------------------------------------------------------

void TORVZYNDashQtWebBrowser::ReleaseEngine() {
  // Ending the lifetime first drops any queued report or script reply that arrives while
  // everything below comes down.
  FEngineLifetime.End();
  FNavigation.Release();
  // Downloads still running end as interrupted and their followers are told before the view goes.
  FDownloads.EngineReleased();
  // The extra windows share this engine's profile, so they close before the view, and the profile
  // with it, are deleted.
  FEngineWindows.CloseAll();
  if (FHost) FHost->removeEventFilter(this);
  if (FView) {
    // An engine that was still starting will never report back.
    FIsInitializing = false;
    disconnect(FPage, nullptr, this, nullptr);
    disconnect(FProfile, nullptr, this, nullptr);
    FView->hide();
    // Inside an engine call the view is still on the stack, for example when a download handler
    // releases the engine, so it is left to the event loop.
    if (FEngineCalls.Inside()) {
      FView->deleteLater();
    } else {
      delete FView.data();
    }
  }
  // After deleteLater the pointers would still name live objects, so they are cleared to make the
  // backend read as having no engine.
  FView.clear();
  FPage.clear();
  FProfile.clear();
}

void TORVZYNDashQtWebBrowser::DeInitialize() {
  ReleaseEngine();
  // The name of the owner's host object survives, as the current address
  // and the settings do.
  if (FWebControl.CanDestroyDispatch()) FChannel.Clear();
  if (FAutoClearCache) {
    DeleteDataFolder();
    CachedFolders::ReleaseLast(this);
  }
}

// ---- navigation and scripts ------------------------------------------------

void TORVZYNDashQtWebBrowser::Navigate(const QString& AURL) {
  // Without an engine, or with an empty address, this does nothing.
  if (FPage && !AURL.isEmpty()) FPage->load(QUrl(AURL));
}

void TORVZYNDashQtWebBrowser::LoadHTML(const QString& AHTML) {
  if (FPage) FPage->setHtml(AHTML);
}

void TORVZYNDashQtWebBrowser::GoForward() {
  if (FPage) FPage->triggerAction(QWebEnginePage::Forward);
}

void TORVZYNDashQtWebBrowser::GoBack() {
  if (FPage) FPage->triggerAction(QWebEnginePage::Back);
}

void TORVZYNDashQtWebBrowser::Reload() {
  if (FPage) FPage->triggerAction(QWebEnginePage::Reload);
}

void TORVZYNDashQtWebBrowser::StopLoading() {
  if (FPage) FPage->triggerAction(QWebEnginePage::Stop);
}

// Both read false while there is no engine.
bool TORVZYNDashQtWebBrowser::CanGoBack() const { return FPage && FPage->history()->canGoBack(); }

bool TORVZYNDashQtWebBrowser::CanGoForward() const { return FPage && FPage->history()->canGoForward(); }

void TORVZYNDashQtWebBrowser::ShowErrorPage(const QString& AURL, const QString& AReason) {
  if (FPage) FNavigation.ShowErrorPage(QUrl(AURL), AReason);
}

void TORVZYNDashQtWebBrowser::ExecuteJavaScript(const QString& AScript,
                                                TORVZYNDashWebBrowserJavaScriptCompleteEvent AResult) {
  // Without an engine the script is not run and AResult is never called.
  if (!FPage) return;
  // Nothing arrives once the engine has been released, even if the engine
  // still answers pending scripts while it goes away.
  FPage->runJavaScript(AScript, QWebEngineScript::MainWorld,
                       [this, engine = FEngineLifetime.Observe(), result = std::move(AResult)](const QVariant& value) {
                         if (engine.Ended()) return;
                         QtEngineCalls::Scope call(FEngineCalls);
                         // The value reaches the callback converted to JSON, and only if a
                         // callback was given.
                         if (result) result(VariantJson(value));
                       });
}

// Both pointers are null while there is no engine.
void* TORVZYNDashQtWebBrowser::NativeEnvironment() const { return FProfile.data(); }

void* TORVZYNDashQtWebBrowser::NativeBrowser() const { return FView.data(); }

// ---- engine windows --------------------------------------------------------

void TORVZYNDashQtWebBrowser::NewWindowRequested(QWebEngineNewWindowRequest& ARequest) {
  QtEngineCalls::Scope call(FEngineCalls);
  TORVZYNDashWebBrowserNewWindowRequestedParams params{ARequest.requestedUrl().toString(), false,
                                                       ARequest.isUserInitiated()};
  FEvents.DoNewWindowRequested(params);
  // A request the handlers marked handled, or one arriving without a profile or host, opens no
  // window.
  if (params.Handled || !FProfile || !FHost) return;
  // Not handled: the engine's own behaviour, a window of its own.
  FEngineWindows.Open(FHost, FProfile, {800, 600}, [&](QWebEnginePage& APage) { ARequest.openIn(&APage); });
}

void TORVZYNDashQtWebBrowser::ShowDebugConsole() {
  if (!FPage || !FWebControl.Settings().EnableShowDebugConsole() || !FHost) return;
  // The tools window made earlier is the parent of its page, so showing that window again reuses
  // it.
  if (QWebEnginePage* tools = FPage->devToolsPage()) {
    if (auto* window = qobject_cast<QWidget*>(tools->parent())) window->show();
    return;
  }
  FEngineWindows.Open(FHost, FProfile, {900, 600}, [this](QWebEnginePage& APage) { FPage->setDevToolsPage(&APage); });
}

// ---- host objects ----------------------------------------------------------

void TORVZYNDashQtWebBrowser::AddBridge(const QString& ABridgeName, std::shared_ptr<IHostObject> ABridgeObject) {
  // A bridge needs a running engine. Only the name of the last bridge added is remembered.
  if (!FView || ABridgeName.isEmpty() || !ABridgeObject) return;
  FChannel.Add(ABridgeName, std::move(ABridgeObject));
  FCustomBridge = ABridgeName;
}

void TORVZYNDashQtWebBrowser::RemoveBridge(const QString& ABridgeName) {
  if (ABridgeName.isEmpty()) return;
  FChannel.Remove(ABridgeName);
  // Removing any other name leaves the remembered one in place.
  if (ABridgeName == FCustomBridge) FCustomBridge.clear();
}

QString TORVZYNDashQtWebBrowser::HandleHostObjectCall(const QUrl& ASecurityOrigin, QStringView ARequest,
                                                      QStringView ANotice) {
  QtEngineCalls::Scope call(FEngineCalls);
  return FChannel.Handle(ASecurityOrigin, ARequest, ANotice);
}

// ---- settings --------------------------------------------------------------

void TORVZYNDashQtWebBrowser::SetUserAgent(const QString& AValue) {
  // The value is kept so the next engine's profile gets it as well.
  FUserAgent = AValue;
  if (FProfile) FProfile->setHttpUserAgent(AValue);
}

// While an engine runs, the profile's own value is the answer.
QString TORVZYNDashQtWebBrowser::UserAgent() const { return FProfile ? FProfile->httpUserAgent() : FUserAgent; }

void TORVZYNDashQtWebBrowser::SettingsChanged() {
  // Settings made without an engine are applied by CreateEngine when the next one starts.
  if (!FView) return;
  const TORVZYNDashWebBrowserSettings& settings = FWebControl.Settings();
  FView->setContextMenuPolicy(settings.EnableContextMenu() ? Qt::DefaultContextMenu : Qt::NoContextMenu);
  FPage->action(QWebEnginePage::InspectElement)->setVisible(settings.EnableShowDebugConsole());
  EnableEngineShortcuts(*FView, settings.EnableAcceleratorKeys(), settings.EnableShowDebugConsole());
  FView->setAcceptDrops(settings.AllowExternalDrop());
  // The view's focus proxy takes drops on its behalf, so it gets the same setting.
  if (QWidget* proxy = FView->focusProxy()) proxy->setAcceptDrops(settings.AllowExternalDrop());
}

// ---- bounds and visibility -------------------------------------------------

void TORVZYNDashQtWebBrowser::UpdateBounds() {
  if (!FView || !FHost) return;
  // The view's bounds come from the control, computed against the host's current size.
  FView->setGeometry(FWebControl.AlignedBounds(FHost->size()));
}

void TORVZYNDashQtWebBrowser::UpdateVisibility() {
  if (!FView) {
    // With no engine yet, a visible control with a host starts one on demand.
    if (FWebControl.Visible() && HostWidget()) Initialize();
    return;
  }
  FView->setVisible(FWebControl.Visible());
}

void TORVZYNDashQtWebBrowser::BeforeParentChange() {
  if (!FView) return;
  FView->hide();
  if (FHost) FHost->removeEventFilter(this);
  // The engine is kept without a parent; Initialize later moves it into the new host.
  FView->setParent(nullptr);
  FHost.clear();
}

bool TORVZYNDashQtWebBrowser::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FHost && AEvent->type() == QEvent::Resize) UpdateBounds();
  // Only the host's resizes are acted on, and every event still passes on to the base filter.
  return QObject::eventFilter(AWatched, AEvent);
}

}  // namespace orv
