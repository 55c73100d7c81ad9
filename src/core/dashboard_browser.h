#pragma once

#include "core/bridge/dashboard_page.h"
#include "core/bridge/ui_pipeline.h"
#include "core/dashboard_ports.h"
#include "core/dashboard_status.h"
#include "core/products/ide_record.h"
#include "settings/dashboard_settings.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orv {

class TORVDashboardAccountProducts;
class TORVDashboardBridge;
class TORVDashboardDownloadTracker;
class TORVDashboardKitwrightCoordinator;
class TORVDashboardOptionsSession;
class TORVDashboardProductActions;
class TORVDashboardProductCatalogue;
class TORVDashboardProductInstaller;
class TORVDashboardQueries;
class TORVDashboardWebBrowser;

// The dashboard controller, one per main window: owns the browser control,
// the bridge the page talks to and the rooms that do the page's work (the
// queries, the product actions, the package manager, downloads, the
// account's products, the options dialog), and wires them. Its own work is
// the lifecycle (dashboard_browser.cpp) and the dispatch of the page's
// messages (dashboard_messages.cpp). Created and destroyed on the UI
// thread; ExecuteScript and Log may be called from any thread.
class TORVDashboardBrowser {
public:
  static const QString BridgeName;  // DashboardBridge

  // APlugin puts the engine's data below the temporary folder instead of
  // beside the program. ASiteURL is the vendor's web site, AApiURL its REST
  // API host (scheme, host, port each).
  TORVDashboardBrowser(bool APlugin, const TORVDashboardPorts& APorts, QString ASiteURL, const QString& AApiURL);
  ~TORVDashboardBrowser();
  TORVDashboardBrowser(const TORVDashboardBrowser&) = delete;
  TORVDashboardBrowser& operator=(const TORVDashboardBrowser&) = delete;

  void Log(const QString& AMessage) { FPage.Log(AMessage); }
  static QString GetVersion();
  QString GetIDETheme() const { return FActiveTheme; }
  void SetIDETheme(const QString& ATheme);
  void LaunchSearch(const QString& AQuery);
  bool IsRunning() const;
  TORVDashboardWebBrowser& WebBrowser() { return *FWebBrowser; }

  void ExecuteScript(const QString& AScript) { FPage.ExecuteScript(AScript); }
  // A message the page wrote to the bridge; the answer to the last query.
  void HandleMessage(const QString& AMessage);
  QString GetQueryAnswer();
  // The main window is being destroyed: page calls are dropped from now on.
  void OwnerDestroying() { FPage.OwnerDestroying(); }

  // The package manager's operations, on the UI thread.
  void ReadDelphiVersions(QStringList& AValues);
  void WriteDelphiVersions(const QStringList& AValues);
  QString GetKitwrightVersion();
  QString GetKitwrightProductName(const QString& AID) const;
  void OpenKitwrightConfig();

  QString DashboardURL() const;
  QString SearchURL(const QString& AQuery) const;
  // The folder the browser keeps its data in (a trailing delimiter), for
  // the program in AProgramFolder.
  static QString CacheFolderFor(bool APlugin);
  static QString CacheFolderFor(bool APlugin, const QString& AProgramFolder);

  const TORVDashboardSettings& Settings() const { return FSettings; }
  std::uint8_t Status() const { return FStatus.Value(); }
  TORVDashboardStatuses& Statuses() { return FStatus; }
  QString Action() const;
  const TORVZYNIDEList& IDEList() const { return idelist; }

  // The rooms.
  TORVDashboardQueries& Queries() const { return *FQueries; }
  TORVDashboardKitwrightCoordinator& Kitwright() const { return *FKitwrightCoordinator; }
  TORVDashboardDownloadTracker& Downloads() const { return *FDownloads; }
  TORVDashboardOptionsSession& OptionsSession() const { return *FOptionsSession; }

private:
  void DoBrowserInitialized();
  void HandleNewWindowRequested(const QString& AURL);
  void ReportDeferredError(const QString& AMessage);

  // First: the browser control outlives everything the controller frees.
  std::unique_ptr<TORVDashboardWebBrowser> FWebBrowser;
  TORVDashboardPorts FPorts;
  // Closed first in the destructor, dropping work queued for the UI thread.
  UiPipeline FPipeline;
  TORVDashboardPage FPage;
  QString FSiteURL;
  TORVDashboardSettings FSettings;
  TORVZYNIDEList idelist;
  QString FActiveTheme;
  TORVDashboardStatuses FStatus;
  std::shared_ptr<TORVDashboardBridge> FBridge;
  // FDownloadList and FInstallList.
  std::unique_ptr<TORVDashboardProductCatalogue> FCatalogue;
  std::unique_ptr<TORVDashboardProductInstaller> FInstaller;
  std::unique_ptr<TORVDashboardAccountProducts> FAccountProducts;
  std::unique_ptr<TORVDashboardKitwrightCoordinator> FKitwrightCoordinator;
  std::unique_ptr<TORVDashboardDownloadTracker> FDownloads;
  std::unique_ptr<TORVDashboardOptionsSession> FOptionsSession;
  std::unique_ptr<TORVDashboardProductActions> FProductActions;
  std::unique_ptr<TORVDashboardQueries> FQueries;
};

}  // namespace orv
