/*
 * Forwards each property, navigation and script call to an engine backend that the registered
 * platform service creates in the constructor, and turns the backend's Do* hooks into the public
 * events. With no service or no backend, every forwarding call does nothing, and getters return an
 * empty string, false or null; the exception is URL(), which returns the stored FURL. Each event
 * goes through Raise, which observes FLifetime, so a handler that destroys the control stops the
 * rest of the hook. When a renderer ends, the script queue is held and its running scripts fail.
 * FRecovery then either reloads the lost page or shows the error page, and a later navigation
 * completion lets the queue go on.
 */
#include "lib/browser/web_browser.h"

namespace orv {

// ---- construction ----------------------------------------------------------

TORVZYNDashCustomWebBrowser::TORVZYNDashCustomWebBrowser() {
  // Current() can return null, and the service lookup can return nothing; in either case FService
  // stays empty and no backend is ever created.
  if (auto* services = TORVZYNDashWebBrowserPlatformServices::Current()) {
    FService = services->GetPlatformService<IORVZYNDashWebBrowserService>(IORVZYNDashWebBrowserService::IID());
  }
  // The control passes itself as both arguments.
  if (FService) FWebBrowser = FService->CreateWebBrowser(*this, *this);
}

TORVZYNDashCustomWebBrowser::~TORVZYNDashCustomWebBrowser() {
  // Ending the lifetime first makes Raise return false for any hook the backend calls during
  // teardown, so no event reaches a handler from a half-destroyed control.
  FLifetime.End();
  // The queue's runner dereferences FWebBrowser, so the queue is emptied while the backend still
  // exists.
  FScripts.Clear();
  if (FService && FWebBrowser) FService->DestroyWebBrowser(FWebBrowser);
  // The engine goes before the download records it reports on.
  if (FWebBrowser) FWebBrowser->DeInitialize();
  FWebBrowser.reset();
  FDownloads.clear();
}

// ---- the control -----------------------------------------------------------

void TORVZYNDashCustomWebBrowser::SetParent(QObject* AParent) {
  // Called while FParent still holds the old host.
  if (FWebBrowser) FWebBrowser->BeforeParentChange();
  FParent = AParent;
  // A null parent only detaches. Because FParent is a QPointer, it also becomes null when the host
  // is destroyed.
  if (FParent) Initialize();
}

void TORVZYNDashCustomWebBrowser::SetBoundsRect(const QRect& AValue) {
  FBounds = AValue;
  if (FWebBrowser) FWebBrowser->UpdateBounds();
}

void TORVZYNDashCustomWebBrowser::SetControlAlignment(TORVZYNDashControlAlignment AValue) {
  FControlAlignment = AValue;
  if (FWebBrowser) FWebBrowser->UpdateBounds();
}

// A worked example with a parent of 800x600 and FBounds of 500x350: caBottom gives {0, 250, 800,
// 350}, and caRight gives {300, 0, 500, 600}. caNone returns FBounds as it is, position included.
QRect TORVZYNDashCustomWebBrowser::AlignedBounds(const QSize& AParentSize) const {
  const int pw = AParentSize.width();
  const int ph = AParentSize.height();
  switch (FControlAlignment) {
    case caTop: return {0, 0, pw, FBounds.height()};
    case caBottom: return {0, ph - FBounds.height(), pw, FBounds.height()};
    case caLeft: return {0, 0, FBounds.width(), ph};
    case caRight: return {pw - FBounds.width(), 0, FBounds.width(), ph};
    case caClient: return {0, 0, pw, ph};
    case caNone: break;
  }
  return FBounds;
}

void TORVZYNDashCustomWebBrowser::SetVisible(bool AValue) {
  FVisible = AValue;
  if (FWebBrowser) FWebBrowser->UpdateVisibility();
}

// ---- properties ------------------------------------------------------------

QString TORVZYNDashCustomWebBrowser::URL() const { return FWebBrowser ? FWebBrowser->URL() : FURL; }

void TORVZYNDashCustomWebBrowser::SetURL(const QString& AValue) {
  // The address is stored before the engine check, so URL() reports it even while there is no
  // backend.
  FURL = AValue;
  if (!FWebBrowser) return;
  FWebBrowser->SetURL(AValue);
  // An empty address only sets the backend's address; nothing is loaded.
  if (!AValue.isEmpty()) Navigate();
}

QString TORVZYNDashCustomWebBrowser::UserAgent() const { return FWebBrowser ? FWebBrowser->UserAgent() : QString(); }

void TORVZYNDashCustomWebBrowser::SetUserAgent(const QString& AValue) {
  if (FWebBrowser) FWebBrowser->SetUserAgent(AValue);
}

QString TORVZYNDashCustomWebBrowser::CacheFolder() const {
  return FWebBrowser ? FWebBrowser->CacheFolder() : QString();
}

void TORVZYNDashCustomWebBrowser::SetCacheFolder(const QString& AValue) {
  if (FWebBrowser) FWebBrowser->SetCacheFolder(AValue);
}

QString TORVZYNDashCustomWebBrowser::CacheFolderName() const {
  return FWebBrowser ? FWebBrowser->CacheFolderName() : QString();
}

void TORVZYNDashCustomWebBrowser::SetCacheFolderName(const QString& AValue) {
  if (FWebBrowser) FWebBrowser->SetCacheFolderName(AValue);
}

bool TORVZYNDashCustomWebBrowser::AutoClearCache() const { return FWebBrowser && FWebBrowser->AutoClearCache(); }

void TORVZYNDashCustomWebBrowser::SetAutoClearCache(bool AValue) {
  if (FWebBrowser) FWebBrowser->SetAutoClearCache(AValue);
}

QString TORVZYNDashCustomWebBrowser::HostObjectOrigin() const {
  return FWebBrowser ? FWebBrowser->HostObjectOrigin() : QString();
}

void TORVZYNDashCustomWebBrowser::SetHostObjectOrigin(const QString& AValue) {
  if (FWebBrowser) FWebBrowser->SetHostObjectOrigin(AValue);
}

// ---- life cycle ------------------------------------------------------------

void TORVZYNDashCustomWebBrowser::Initialize() {
  if (FWebBrowser) FWebBrowser->Initialize();
}

void TORVZYNDashCustomWebBrowser::DeInitialize() {
  // Clearing both flags lets the next DoEngineInitialized raise OnInitialized again.
  FInitialized = false;
  FInitializeEventCalled = false;
  FScripts.Clear();
  FRecovery.Reset();
  // Handlers registered through DownloadEvents() are dropped together with the engine they were
  // registered on.
  FDownloadStarting->Clear();
  if (FWebBrowser) FWebBrowser->DeInitialize();
}

void TORVZYNDashCustomWebBrowser::ClearCache() {
  if (FWebBrowser) FWebBrowser->ClearCache();
}

void TORVZYNDashCustomWebBrowser::DoEngineInitialized() {
  FInitialized = true;
  // OnInitialized is raised at most once per initialization. If no handler is assigned when the
  // engine becomes ready, the flag stays false, so a handler assigned later is raised by the next
  // DoEngineInitialized.
  if (OnInitialized && !FInitializeEventCalled) {
    FInitializeEventCalled = true;
    Raise(OnInitialized);
  }
}

// ---- navigation ------------------------------------------------------------

void TORVZYNDashCustomWebBrowser::Navigate(const QString& AURL) {
  if (FWebBrowser) FWebBrowser->Navigate(AURL);
}

void TORVZYNDashCustomWebBrowser::Navigate() {
  if (FWebBrowser) FWebBrowser->Navigate();
}

void TORVZYNDashCustomWebBrowser::LoadHTML(const QString& AHTML) {
  if (FWebBrowser) FWebBrowser->LoadHTML(AHTML);
}

void TORVZYNDashCustomWebBrowser::Reload() {
  if (FWebBrowser) FWebBrowser->Reload();
}

void TORVZYNDashCustomWebBrowser::StopLoading() {
  if (FWebBrowser) FWebBrowser->StopLoading();
}

void TORVZYNDashCustomWebBrowser::GoBack() {
  if (FWebBrowser) FWebBrowser->GoBack();
}

void TORVZYNDashCustomWebBrowser::GoForward() {
  if (FWebBrowser) FWebBrowser->GoForward();
}

bool TORVZYNDashCustomWebBrowser::CanGoBack() const { return FWebBrowser && FWebBrowser->CanGoBack(); }

bool TORVZYNDashCustomWebBrowser::CanGoForward() const { return FWebBrowser && FWebBrowser->CanGoForward(); }

void TORVZYNDashCustomWebBrowser::ShowDebugConsole() {
  if (FWebBrowser) FWebBrowser->ShowDebugConsole();
}

void* TORVZYNDashCustomWebBrowser::NativeEnvironment() const {
  return FWebBrowser ? FWebBrowser->NativeEnvironment() : nullptr;
}

void* TORVZYNDashCustomWebBrowser::NativeBrowser() const {
  return FWebBrowser ? FWebBrowser->NativeBrowser() : nullptr;
}

IDownloadEvents* TORVZYNDashCustomWebBrowser::DownloadEvents() const {
  // The download handler object is only handed out while the backend has a native browser.
  return NativeBrowser() ? FDownloadStarting.get() : nullptr;
}

// ---- scripts and the lost page ---------------------------------------------

void TORVZYNDashCustomWebBrowser::ExecuteJavaScript(const QString& AScript,
                                                    TORVZYNDashWebBrowserJavaScriptCompleteEvent ACompleteEvent,
                                                    bool AImmediate) {
  // Nothing runs before the engine is ready: the script is dropped.
  if (!FWebBrowser || !FInitialized) return;
  // FScripts decides when the script runs; its runner passes the script to the backend.
  FScripts.Add(AScript, std::move(ACompleteEvent), AImmediate);
}

void TORVZYNDashCustomWebBrowser::DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind AKind) {
  // Stops here if a handler of OnProcessFailed destroyed the control.
  if (!Raise(OnProcessFailed, AKind)) return;
  // The address is read before any script callback runs, so recovery gets the page that was lost.
  const QString url = URL();
  // Holding keeps queued scripts from starting in the lost page until DoNavigateComplete or
  // ShowErrorPageForLostPage resumes the queue.
  FScripts.Hold();
  const auto self = FLifetime.Observe();
  // Failing running scripts calls their completion handlers, and any of them may destroy the
  // control; the observed lifetime catches that.
  FScripts.FailRunning();
  if (self.Ended()) return;
  FRecovery.RendererEnded(url);
}

void TORVZYNDashCustomWebBrowser::ReloadLostPage(const QString& AURL) {
  // With no saved address, the current page is reloaded; otherwise the saved address is loaded.
  if (AURL.isEmpty()) {
    Reload();
  } else {
    Navigate(AURL);
  }
}

void TORVZYNDashCustomWebBrowser::ShowErrorPageForLostPage(const QString& AURL, const QString& AReason) {
  if (FWebBrowser) FWebBrowser->ShowErrorPage(AURL, AReason);
  // Nothing reports the error page's load: the scripts go on in it.
  FScripts.Resume();
}

void TORVZYNDashCustomWebBrowser::DoDocumentReplaced() { FScripts.DocumentReplaced(); }

void TORVZYNDashCustomWebBrowser::DoErrorPageOptions(const QString& AURL) {
  // The address is loaded whenever the control survives the handler, including when no handler is
  // assigned.
  if (Raise(OnErrorPageOptions)) Navigate(AURL);
}

void TORVZYNDashCustomWebBrowser::DoConsoleMessage(const TORVZYNDashWebBrowserConsoleMessage& AMessage) {
  // The message is logged whether or not a handler is assigned, unless the handler destroyed the
  // control.
  if (Raise(OnGetConsoleMessage, AMessage)) FConsoleLog.Write(AMessage);
}

// ---- bridges ---------------------------------------------------------------

void TORVZYNDashCustomWebBrowser::AddBridge(const QString& ABridgeName, std::shared_ptr<IHostObject> ABridgeObject) {
  if (!FWebBrowser) return;
  // Removing the name first is what makes a second registration replace the earlier object.
  FWebBrowser->RemoveBridge(ABridgeName);
  FWebBrowser->AddBridge(ABridgeName, std::move(ABridgeObject));
}

void TORVZYNDashCustomWebBrowser::RemoveBridge(const QString& ABridgeName) {
  if (FWebBrowser) FWebBrowser->RemoveBridge(ABridgeName);
}

// ---- events ----------------------------------------------------------------

void TORVZYNDashCustomWebBrowser::DoError(const TORVZYNDashWebBrowserError& AError) { Raise(OnError, AError); }

void TORVZYNDashCustomWebBrowser::DoBeforeNavigate(TORVZYNDashCustomWebBrowserBeforeNavigateParams& Params) {
  // Recovery is told before the handler runs, so it also sees a navigation that the handler
  // cancels.
  FRecovery.NavigationStarted();
  Raise(OnBeforeNavigate, Params);
}

void TORVZYNDashCustomWebBrowser::DoNavigateComplete(TORVZYNDashCustomWebBrowserNavigateCompleteParams& Params) {
  // Only a successful load counts as the page being back. The queue resumes after every
  // completion, failed or not, so held scripts go on in whatever document is now shown.
  if (Params.Success) FRecovery.PageLoaded();
  FScripts.Resume();
  Raise(OnNavigateComplete, Params);
}

void TORVZYNDashCustomWebBrowser::DoNewWindowRequested(TORVZYNDashWebBrowserNewWindowRequestedParams& Params) {
  Raise(OnNewWindowRequested, Params);
}

TORVZYNDashWebBrowserDownloadItem& TORVZYNDashCustomWebBrowser::AddDownload() {
  // Each item lives in its own allocation, so the returned reference stays valid as the vector
  // grows, until the destructor clears the list.
  FDownloads.push_back(std::make_unique<TORVZYNDashWebBrowserDownloadItem>());
  return *FDownloads.back();
}

void TORVZYNDashCustomWebBrowser::DoDownloadStarted(TORVZYNDashWebBrowserDownloadItem& ADownload, bool& ASilent,
                                                    bool& APause, bool& AResume, bool& ACancel) {
  Raise(OnDownloadStarted, ADownload, ASilent, APause, AResume, ACancel);
}

void TORVZYNDashCustomWebBrowser::DoDownloadStateChanged(TORVZYNDashWebBrowserDownloadItem& ADownload) {
  Raise(OnDownloadStateChanged, ADownload);
}

void TORVZYNDashCustomWebBrowser::DoDownloadBytesReceivedChanged(TORVZYNDashWebBrowserDownloadItem& ADownload) {
  Raise(OnDownloadBytesReceivedChanged, ADownload);
}

void TORVZYNDashCustomWebBrowser::DoDownloadStarting(const std::shared_ptr<IDownloadStarting>& AArgs) {
  // Passes the arguments to the handlers registered through DownloadEvents(); whatever they leave
  // in AArgs is what the backend acts on.
  FDownloadStarting->Raise(AArgs);
}

}  // namespace orv
