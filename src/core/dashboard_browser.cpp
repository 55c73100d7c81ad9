#include "core/dashboard_browser.h"

#include "core/bridge/dashboard_bridge.h"
#include "core/bridge/dashboard_queries.h"
#include "core/products/product_catalogue.h"
#include "core/products/product_installer.h"
#include "core/rooms/account_products.h"
#include "core/rooms/download_tracker.h"
#include "core/rooms/kitwright_coordinator.h"
#include "core/rooms/options_session.h"
#include "core/rooms/product_actions.h"
#include "lib/browser/web_browser.h"
#include "lib/utils.h"
#include "platform/exception.h"
#include "platform/program_folder.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QUrl>

namespace orv {

const QString TORVDashboardBrowser::BridgeName = QStringLiteral("DashboardBridge");

namespace {

// The version the dashboard reports, whatever the executable says.
constexpr int kVersion[] = {1, 2, 1, 0};

}  // namespace

TORVDashboardBrowser::TORVDashboardBrowser(bool APlugin, const TORVDashboardPorts& APorts, QString ASiteURL,
                                           const QString& AApiURL)
    : FWebBrowser(std::make_unique<TORVDashboardWebBrowser>()),
      FPorts(APorts),
      FPipeline(APorts.ui),
      FPage(FPipeline, [browser = FWebBrowser.get()](const QString& AScript) { browser->ExecuteJavaScript(AScript); }),
      FSiteURL(std::move(ASiteURL)),
      FSettings(APorts.registry, APorts.folders),
      FActiveTheme(QStringLiteral("Light")),
      FBridge(std::make_shared<TORVDashboardBridge>()),
      FCatalogue(std::make_unique<TORVDashboardProductCatalogue>(APorts.registry, FSettings, APorts.processes)),
      FInstaller(
          std::make_unique<TORVDashboardProductInstaller>(FSettings, APorts.elevated, APorts.notifications, FPage)),
      FAccountProducts(std::make_unique<TORVDashboardAccountProducts>(FSettings, APorts.ui, AApiURL)) {
  FPipeline.SetOnError([this](const std::exception& AError) {
    const auto* own = dynamic_cast<const Exception*>(&AError);
    ReportDeferredError(own ? own->message() : QString::fromUtf8(AError.what()));
  });
  // A settings file that cannot be read or written must not keep the
  // window from opening. The application tells the user about a file it
  // cannot read; a file it cannot write (a full disk) is told here, once
  // the window is up, since every setting changed in this run may be lost.
  try {
    FSettings.WriteDashboardVersion(GetVersion());
  } catch (const ERegistryWriteError& e) {
    TORVZYNDashUtils::Log(QStringLiteral("Cannot store the dashboard's version: ") + e.message());
    FPipeline.Post([this, reason = e.message()] {
      TORVZYNDashUtils::Message(
          FPorts.dialogs,
          reason + QStringLiteral("\n\nORV Dashboard cannot save its settings; changes made now may be lost."),
          mtWarning, {mbOK}, 0);
    });
  } catch (const ERegistryException& e) {
    TORVZYNDashUtils::Log(QStringLiteral("Cannot store the dashboard's version: ") + e.message());
  }

  FBridge->FDashboardBrowser = this;

  FWebBrowser->SetAutoClearCache(false);
  FWebBrowser->Settings().SetAllowExternalDrop(false);
  FWebBrowser->Settings().SetEnableContextMenu(false);
  FWebBrowser->Settings().SetEnableShowDebugConsole(false);
  FWebBrowser->SetCacheFolder(CacheFolderFor(APlugin));
  FWebBrowser->SetHostObjectOrigin(FSiteURL);
  FWebBrowser->OnInitialized = [this](TORVZYNDashCustomWebBrowser&) { DoBrowserInitialized(); };
  FWebBrowser->OnNewWindowRequested = [this](TORVZYNDashCustomWebBrowser&,
                                             TORVZYNDashWebBrowserNewWindowRequestedParams& Params) {
    // Never a window of the engine's own.
    Params.Handled = true;
    HandleNewWindowRequested(Params.URL);
  };

  FKitwrightCoordinator = std::make_unique<TORVDashboardKitwrightCoordinator>(FSettings, FStatus, FPipeline, FPage);
  FDownloads = std::make_unique<TORVDashboardDownloadTracker>(
      FSettings, FPage, APorts.shell, FStatus, [this](const QString& AMessage) { ReportDeferredError(AMessage); });
  FOptionsSession = std::make_unique<TORVDashboardOptionsSession>(
      APorts.optionsDialogs, FSettings, *FKitwrightCoordinator, idelist, [this] { FWebBrowser->Reload(); });
  FProductActions = std::make_unique<TORVDashboardProductActions>(*FCatalogue, *FInstaller, *FKitwrightCoordinator,
                                                                  FPage, FPipeline, APorts.dialogs);
  FQueries = std::make_unique<TORVDashboardQueries>(
      TORVDashboardQuerySources{FSettings, FStatus, *FCatalogue, *FAccountProducts, *FKitwrightCoordinator,
                                *FOptionsSession, APorts.shell, GetVersion(), FActiveTheme});

  try {
    FCatalogue->BuildIDEList(idelist);
  } catch (const ERegistryException& e) {
    idelist.Clear();
    TORVZYNDashUtils::Log(QStringLiteral("Cannot read the Delphi IDEs: ") + e.message());
  }
}

TORVDashboardBrowser::~TORVDashboardBrowser() {
  // Work still queued for the UI thread is dropped, and the handlers of a
  // command still running post nothing any more.
  FPipeline.Close();
  FQueries.reset();
  FProductActions.reset();
  // Cancels a running command and waits for it, before anything its
  // handlers touch goes.
  FOptionsSession.reset();
  FKitwrightCoordinator.reset();
  FAccountProducts.reset();
  idelist.Clear();
  FDownloads->RemoveDownloadHandler(FWebBrowser->DownloadEvents());
  // Cancels the downloads still running.
  FDownloads.reset();
  // The engine may still hold the bridge; it must not reach us any more.
  FBridge->FDashboardBrowser = nullptr;
  FWebBrowser->OnInitialized = nullptr;
  FWebBrowser->OnNewWindowRequested = nullptr;
}

QString TORVDashboardBrowser::GetVersion() {
  QStringList parts;
  for (int part : kVersion) parts << QString::number(part);
  return parts.join(QLatin1Char('.'));
}

void TORVDashboardBrowser::SetIDETheme(const QString& ATheme) {
  FActiveTheme = ATheme;
  FPage.SetActiveTheme(ATheme);
}

void TORVDashboardBrowser::LaunchSearch(const QString& AQuery) { FWebBrowser->Navigate(SearchURL(AQuery)); }

void TORVDashboardBrowser::ReadDelphiVersions(QStringList& AValues) {
  FKitwrightCoordinator->ReadDelphiVersions(AValues);
}

void TORVDashboardBrowser::WriteDelphiVersions(const QStringList& AValues) {
  FKitwrightCoordinator->WriteDelphiVersions(AValues);
}

QString TORVDashboardBrowser::GetKitwrightVersion() { return FKitwrightCoordinator->GetKitwrightVersion(); }

QString TORVDashboardBrowser::GetKitwrightProductName(const QString& AID) const {
  return FKitwrightCoordinator->GetKitwrightProductName(AID);
}

void TORVDashboardBrowser::OpenKitwrightConfig() { FKitwrightCoordinator->OpenKitwrightConfig(); }

bool TORVDashboardBrowser::IsRunning() const { return Status() != 0 || FKitwrightCoordinator->IsRunning(); }

QString TORVDashboardBrowser::DashboardURL() const { return FSiteURL + QStringLiteral("/site/dashboard"); }

QString TORVDashboardBrowser::SearchURL(const QString& AQuery) const {
  return FSiteURL + QStringLiteral("/site/dashboard/?q=") + TORVZYNDashUtils::URLEncode(AQuery);
}

QString TORVDashboardBrowser::CacheFolderFor(bool APlugin) {
  return CacheFolderFor(APlugin, QCoreApplication::applicationDirPath());
}

QString TORVDashboardBrowser::CacheFolderFor(bool APlugin, const QString& AProgramFolder) {
  if (APlugin) return TORVZYNDashUtils::AddBackslash(TORVZYNDashUtils::GetTempPath()) + QStringLiteral("IDEPlugin");
  // Beside the program as on Windows, but only for a copy the user owns
  // outside the system's folders: an installed program, even run as root,
  // keeps its data in the user's cache folder.
  if (DataBesideProgram(ProgramFolderFactsOf(AProgramFolder))) return TORVZYNDashUtils::AddBackslash(AProgramFolder);
  return TORVZYNDashUtils::AddBackslash(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)) +
         QStringLiteral("orvsoftware") + TORVZYNDashUtils::PathDelimiter;
}

void TORVDashboardBrowser::DoBrowserInitialized() {
  FDownloads->RegisterDownloadHandler(FWebBrowser->DownloadEvents());
  FWebBrowser->AddBridge(BridgeName, FBridge);
  FWebBrowser->SetURL(DashboardURL());
}

void TORVDashboardBrowser::HandleNewWindowRequested(const QString& AURL) {
  // Only web and mail addresses go to the desktop: any other scheme would
  // start whatever program claims it, on a request a script can make alone.
  static const QStringList allowedSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};
  if (allowedSchemes.contains(QUrl(AURL).scheme(), Qt::CaseInsensitive))
    TORVZYNDashUtils::OpenURL(FPorts.shell, AURL);
  else
    TORVZYNDashUtils::Log(QStringLiteral("Refused to open a new window for ") + AURL);
}

// The page's log is the only channel the page has for failed actions.
void TORVDashboardBrowser::ReportDeferredError(const QString& AMessage) {
  TORVZYNDashUtils::Log(QStringLiteral("Product action failed: ") + AMessage);
  Log(QStringLiteral("The action failed: ") + AMessage);
}

}  // namespace orv
