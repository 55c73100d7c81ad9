/*
 * A fake engine backend for the browser component: FakeService creates a FakeBackend for each
 * component and keeps the newest in `last`, so a test reaches the backend the component drives.
 * The backend logs navigation, bridge, cache and lifecycle calls as text in `calls`, keeps
 * property values in plain fields and queues scripts until the test calls Complete. Between
 * Initialize and DeInitialize it copies the component's settings into its own flags, at the start
 * and on each SettingsChanged, and only then returns a non-null NativeBrowser.
 */
#pragma once

// A browser engine that records what the browser component asks of it, for
// tests of the component and of the code that drives it.
#include "lib/browser/web_browser.h"
#include "lib/browser/web_browser_services.h"

#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace orv {

// Records what the component asks of its engine; the test plays the engine
// through `events` (reports readiness, navigations, downloads) and
// completes the scripts.
class FakeBackend : public IORVZYNDashCustomWebBrowser {
public:
  // A queued script and the callback that Complete hands its result to.
  struct Script {
    QString text;
    TORVZYNDashWebBrowserJavaScriptCompleteEvent result;
  };

  FakeBackend(TORVZYNDashCustomWebBrowser& AControl, IORVZYNDashCustomWebBrowserEvents& AEvents)
      : control(AControl), events(AEvents) {}

  // Held by reference: the backend must not outlive the control or the events it was made for.
  TORVZYNDashCustomWebBrowser& control;
  IORVZYNDashCustomWebBrowserEvents& events;
  QStringList calls;
  std::vector<Script> scripts;
  // Keyed by name; adding a name again replaces the object, while `calls` logs both additions.
  QMap<QString, std::shared_ptr<IHostObject>> bridges;
  QString url, userAgent, cacheFolder, cacheFolderName, origin;
  // The settings in force in the engine: taken from the control's store
  // when the engine starts and when the store changes.
  bool contextMenu = true, debugConsole = true, acceleratorKeys = true, externalDrop = true;
  // Stored only: ApplySettings never touches it.
  bool autoClearCache = true;
  bool engine = false;  // between Initialize and DeInitialize

  // A new engine starts with its own defaults.
  void ResetToEngineDefaults() { contextMenu = debugConsole = acceleratorKeys = externalDrop = true; }
  // The engine reports the completion of the oldest script still running.
  void Complete(const QString& result) {
    // Needs at least one queued script; results come back in the order the scripts were queued. A
    // script without a callback is still taken off the queue.
    Script s = std::move(scripts.front());
    scripts.erase(scripts.begin());
    if (s.result) s.result(result);
  }

  void SetUserAgent(const QString& v) override { userAgent = v; }
  QString UserAgent() const override { return userAgent; }
  void SetURL(const QString& v) override { url = v; }
  QString URL() const override { return url; }
  void SettingsChanged() override {
    // Without an engine nothing changes; the next Initialize reads the store instead.
    if (engine) ApplySettings();
  }
  void SetCacheFolderName(const QString& v) override { cacheFolderName = v; }
  QString CacheFolderName() const override { return cacheFolderName; }
  void SetAutoClearCache(bool v) override { autoClearCache = v; }
  bool AutoClearCache() const override { return autoClearCache; }
  void SetCacheFolder(const QString& v) override { cacheFolder = v; }
  QString CacheFolder() const override { return cacheFolder; }
  void SetHostObjectOrigin(const QString& v) override { origin = v; }
  QString HostObjectOrigin() const override { return origin; }

  void Navigate(const QString& u) override { calls << QStringLiteral("Navigate ") + u; }
  // Logs the current `url` field, so SetURL("a") then Navigate() records "Navigate() a".
  void Navigate() override { calls << QStringLiteral("Navigate() ") + url; }
  void LoadHTML(const QString&) override {}
  void GoForward() override {}
  void GoBack() override {}
  void Reload() override { calls << QStringLiteral("Reload"); }
  void StopLoading() override {}
  bool CanGoBack() const override { return false; }
  bool CanGoForward() const override { return false; }
  void ShowErrorPage(const QString& u, const QString& reason) override {
    calls << QStringLiteral("ShowErrorPage %1: %2").arg(u, reason);
  }
  void AddBridge(const QString& n, std::shared_ptr<IHostObject> o) override {
    calls << QStringLiteral("AddBridge ") + n;
    bridges[n] = std::move(o);
  }
  void RemoveBridge(const QString& n) override {
    calls << QStringLiteral("RemoveBridge ") + n;
    bridges.remove(n);
  }
  void UpdateBounds() override {}
  void UpdateVisibility() override {}
  void BeforeParentChange() override { calls << QStringLiteral("BeforeParentChange"); }
  void Initialize() override {
    calls << QStringLiteral("Initialize");
    engine = true;
    // The flags follow the store at once, whatever they held before.
    ApplySettings();
  }
  void DeInitialize() override {
    calls << QStringLiteral("DeInitialize");
    // Flags, bridges and queued scripts stay; ResetToEngineDefaults is a separate call.
    engine = false;
  }
  void ClearCache() override { calls << QStringLiteral("ClearCache"); }
  void ShowDebugConsole() override {}
  void ExecuteJavaScript(const QString& s, TORVZYNDashWebBrowserJavaScriptCompleteEvent r) override {
    // Nothing runs until the test calls Complete.
    scripts.push_back({s, std::move(r)});
  }
  void* NativeEnvironment() const override { return nullptr; }
  // The backend itself serves as the opaque non-null handle while the engine is on.
  void* NativeBrowser() const override { return engine ? const_cast<FakeBackend*>(this) : nullptr; }

private:
  void ApplySettings() {
    const TORVZYNDashWebBrowserSettings& settings = control.Settings();
    // Copies these four flags only; autoClearCache is left alone.
    contextMenu = settings.EnableContextMenu();
    debugConsole = settings.EnableShowDebugConsole();
    acceleratorKeys = settings.EnableAcceleratorKeys();
    externalDrop = settings.AllowExternalDrop();
  }
};

class FakeService : public TORVZYNDashWebBrowserFactoryService {
public:
  std::shared_ptr<FakeBackend> last;
  QStringList* log = nullptr;
  void DestroyWebBrowser(const std::shared_ptr<IORVZYNDashCustomWebBrowser>& b) override {
    // Logs into the test's list when one is set, so its order among other entries can be checked;
    // then the base class does the actual destruction.
    if (log) *log << QStringLiteral("DestroyWebBrowser");
    TORVZYNDashWebBrowserFactoryService::DestroyWebBrowser(b);
  }

protected:
  std::shared_ptr<IORVZYNDashCustomWebBrowser> DoCreateWebBrowser(TORVZYNDashCustomWebBrowser& AControl,
                                                                  IORVZYNDashCustomWebBrowserEvents& AEvents) override {
    // Each creation replaces `last`; an earlier backend lives only while something else still
    // holds it.
    last = std::make_shared<FakeBackend>(AControl, AEvents);
    return last;
  }
};

}  // namespace orv
