#pragma once

#include "core/products/product_installer.h"

#include <QString>

namespace orv {

class Dialogs;
class TORVDashboardKitwrightCoordinator;
class TORVDashboardPage;
class TORVDashboardProductCatalogue;
class UiPipeline;

// The page's product actions: installs, updates and uninstalls of single
// products by their classic setups, and batches of them, classic and
// package-manager ones. The messages are read at once; the work is posted
// to the UI pipeline, so the page's write to the bridge returns first, and
// is dropped when the pipeline closes. UI thread only.
class TORVDashboardProductActions {
public:
  TORVDashboardProductActions(TORVDashboardProductCatalogue& ACatalogue, TORVDashboardProductInstaller& AInstaller,
                              TORVDashboardKitwrightCoordinator& AKitwright, TORVDashboardPage& APage,
                              UiPipeline& APipeline, Dialogs& ADialogs);

  // The custom data of an "INSTALL" or "UPDATE" message; its own event
  // name says which.
  void InstallOrUpdate(const QString& ACustomData);
  void Uninstall(const QString& ACustomData);
  // A "MULTIACTION" message: the user is asked first, then the steps are
  // ordered and handed to the package-manager coordinator.
  void MultiAction(const QString& ACustomData);

private:
  TORVDashboardProductCatalogue& FCatalogue;
  TORVDashboardProductInstaller& FInstaller;
  TORVDashboardKitwrightCoordinator& FKitwright;
  TORVDashboardPage& FPage;
  UiPipeline& FPipeline;
  Dialogs& FDialogs;
};

}  // namespace orv
