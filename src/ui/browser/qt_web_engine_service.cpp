/*
 * Registers a factory that makes a Qt WebEngine backend for each browser control. At registration
 * it also records whether the engine's helper process can be found and, if so, which Chromium
 * version the engine reports. That record is one function-local static, read by QtWebEngineLoaded
 * and QtWebEngineBrowserVersion and reset to its empty defaults by Unregister. Registration leaves
 * an already registered browser service in place, and adds nothing when no platform services
 * object is current.
 */
#include "ui/browser/qt_web_engine_service.h"

#include "lib/browser/web_browser_services.h"
#include "ui/browser/qt_web_browser.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

namespace orv {

namespace {

struct EngineInfo {
  bool Loaded = false;
  QString Version;
};

EngineInfo& Info() {
  static EngineInfo info;
  return info;
}

// The engine cannot start without its helper process; Qt would abort the
// program instead of reporting it.
bool EngineProcessPresent() {
  // When QTWEBENGINEPROCESS_PATH is set it is the only candidate. Otherwise Qt's library
  // executables folder is tried first, then the program's own folder. The first candidate that is
  // an executable file is enough.
  const QString configured = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
  QStringList candidates;
  if (!configured.isEmpty()) {
    candidates << configured;
  } else {
    candidates << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess")
               << QCoreApplication::applicationDirPath() + QStringLiteral("/QtWebEngineProcess");
  }
  for (const QString& path : candidates) {
    const QFileInfo file(path);
    if (file.isFile() && file.isExecutable()) return true;
  }
  return false;
}

class TORVZYNDashQtWebBrowserService : public TORVZYNDashWebBrowserFactoryService {
public:
  explicit TORVZYNDashQtWebBrowserService(Dialogs* ADialogs) : FDialogs(ADialogs) {}

protected:
  std::shared_ptr<IORVZYNDashCustomWebBrowser> DoCreateWebBrowser(TORVZYNDashCustomWebBrowser& AControl,
                                                                  IORVZYNDashCustomWebBrowserEvents& AEvents) override {
    // Each control gets a backend of its own, and all of them share the dialogs pointer given at
    // registration.
    return std::make_shared<TORVZYNDashQtWebBrowser>(AControl, AEvents, FDialogs);
  }

private:
  Dialogs* FDialogs;
};

}  // namespace

bool QtWebEngineLoaded() { return Info().Loaded; }
QString QtWebEngineBrowserVersion() { return Info().Version; }

void RegisterQtWebBrowserService(Dialogs* ADialogs) {
  Info().Loaded = EngineProcessPresent();
  // The Chromium version is queried only when the helper was found; otherwise the version stays
  // empty.
  Info().Version = Info().Loaded ? QString::fromLatin1(qWebEngineChromiumVersion()) : QString();
  auto* services = TORVZYNDashWebBrowserPlatformServices::Current();
  // The engine facts above are recorded even when another browser service is already registered
  // and this one is therefore not added.
  if (services && !services->SupportsPlatformService(IORVZYNDashWebBrowserService::IID())) {
    services->AddPlatformService(IORVZYNDashWebBrowserService::IID(),
                                 std::make_shared<TORVZYNDashQtWebBrowserService>(ADialogs));
  }
}

void UnregisterQtWebBrowserService() {
  if (auto* services = TORVZYNDashWebBrowserPlatformServices::Current())
    services->RemovePlatformService(IORVZYNDashWebBrowserService::IID());
  // Both facts go back to their defaults (not loaded, empty version), so a later Register checks
  // afresh.
  Info() = EngineInfo();
}

TORVZYNDashQtWebBrowserInitializationError::TORVZYNDashQtWebBrowserInitializationError()
    : TORVZYNDashWebBrowserError(
          QStringLiteral("Could not initialize Edge Chromium! Please check Edge Chromium installation and "
                         "verify correct version number."),
          QStringLiteral("INIT_ERROR")) {}

TORVZYNDashQtWebBrowserEngineMissingError::TORVZYNDashQtWebBrowserEngineMissingError()
    : TORVZYNDashWebBrowserError(
          QStringLiteral("Could not initialize Edge Chromium! Please check if QtWebEngineProcess is correctly "
                         "distributed and accessible."),
          QStringLiteral("DLL_ERROR")) {}

}  // namespace orv
