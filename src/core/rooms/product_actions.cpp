/*
 * Reads the page's product messages, which arrive as JSON custom data, and turns them into classic
 * installer calls or a package-manager batch. Each handler parses and checks its message at once.
 * It then looks the product up in the catalogue after a rescan, copies what it found, and posts
 * the work to the UI pipeline. Single installs, updates and uninstalls go to the installer.
 * MultiAction asks the user first, builds steps of both kinds, orders them and hands the batch to
 * the Kitwright coordinator.
 */
#include "core/rooms/product_actions.h"

#include "core/bridge/dashboard_page.h"
#include "core/bridge/page_action_fields.h"
#include "core/bridge/ui_pipeline.h"
#include "core/products/product_catalogue.h"
#include "core/rooms/kitwright_coordinator.h"
#include "lib/utils.h"
#include "platform/dialogs.h"
#include "platform/exception.h"

#include <QFileInfo>
#include <QLocale>

#include <deque>

namespace orv {

namespace {

// These are compared with the locale-uppercased event name, so "install" and "Install" both match.
const QString kInstall = QStringLiteral("INSTALL");
const QString kUninstall = QStringLiteral("UNINSTALL");

// The archive and install records a batch's steps point at, copied from
// the catalogue, which the page may rescan before the batch runs.
struct TBatchRecords {
  // Deques are used because emplace_back keeps earlier elements where they are, so pointers that
  // Keep handed out stay valid while later records are added.
  std::deque<TORVDashboardDownload> Downloads;
  std::deque<TORVDashboardInstall> Installs;

  // A null record gives a null pointer, so a step whose product was not found carries null in that
  // slot.
  TORVDashboardDownload* Keep(const TORVDashboardDownload* ADownload) {
    return ADownload ? &Downloads.emplace_back(*ADownload) : nullptr;
  }
  TORVDashboardInstall* Keep(const TORVDashboardInstall* AInstall) {
    return AInstall ? &Installs.emplace_back(*AInstall) : nullptr;
  }
};

// A null install, a missing install path or an uninstall link that names no existing file all give
// false.
bool hasUninstaller(const TORVDashboardInstall* AInstall) {
  return AInstall && AInstall->PathExists() && QFileInfo::exists(AInstall->UninstallLink());
}

// A copy, not a pointer into the list: the page may rescan the installs
// while the uninstaller runs, as the UI keeps processing its events.
std::optional<TORVDashboardInstall> installCopy(const TORVDashboardProductCatalogue& ACatalogue, const QString& AName) {
  const TORVDashboardInstall* found = ACatalogue.FindInstall(AName);
  return found ? std::optional<TORVDashboardInstall>(*found) : std::nullopt;
}

}  // namespace

TORVDashboardProductActions::TORVDashboardProductActions(TORVDashboardProductCatalogue& ACatalogue,
                                                         TORVDashboardProductInstaller& AInstaller,
                                                         TORVDashboardKitwrightCoordinator& AKitwright,
                                                         TORVDashboardPage& APage, UiPipeline& APipeline,
                                                         Dialogs& ADialogs)
    : FCatalogue(ACatalogue),
      FInstaller(AInstaller),
      FKitwright(AKitwright),
      FPage(APage),
      FPipeline(APipeline),
      FDialogs(ADialogs) {}

// The message is dropped without notice when the data does not parse, when EventName, Name or
// Version is empty, or when no download matches.
void TORVDashboardProductActions::InstallOrUpdate(const QString& ACustomData) {
  const auto data = TORVZYNDashUtils::ParseJSON(ACustomData);
  if (!data) return;
  const QString eventName = PageActionText(*data, "EventName");
  const QString name = PageActionText(*data, "Name");
  const QString version = PageActionText(*data, "Version");
  if (eventName.isEmpty() || name.isEmpty() || version.isEmpty()) return;

  FCatalogue.ScanDownloads();
  const TORVDashboardDownload* found = FCatalogue.FindDownload(name, version, PageActionRegistered(*data));
  if (!found) return;
  // A copy: a scan before the posted work runs rebuilds the list.
  auto download = std::make_shared<TORVDashboardDownload>(*found);
  // Any mode other than UPDATE or INSTALL makes the posted work do nothing.
  const QString mode = QLocale().toUpper(eventName);
  FPipeline.Post([this, download, mode, name] {
    if (mode == QLatin1String("UPDATE")) {
      // The installs are rescanned when the work runs. The current install is uninstalled first,
      // with null passed when there is none, and then the copied download is installed.
      FCatalogue.ScanInstalls();
      const auto install = installCopy(FCatalogue, name);
      FInstaller.UninstallProduct(install ? &*install : nullptr);
      FInstaller.InstallProduct(download.get());
    } else if (mode == QLatin1String("INSTALL")) {
      FInstaller.InstallProduct(download.get());
    }
  });
}

void TORVDashboardProductActions::Uninstall(const QString& ACustomData) {
  const auto data = TORVZYNDashUtils::ParseJSON(ACustomData);
  if (!data) return;
  // A message with no Name key throws. A Name whose text is empty is ignored.
  if (!TORVZYNDashUtils::GetJSONValue(&*data, QStringLiteral("Name")))
    throw Exception(QStringLiteral("Value 'Name' not found"));
  const QString name = PageActionText(*data, "Name");
  if (name.isEmpty()) return;
  FPipeline.Post([this, name] {
    FCatalogue.ScanInstalls();
    const auto install = installCopy(FCatalogue, name);
    if (install && install->PathExists()) FInstaller.UninstallProduct(&*install);
  });
}

void TORVDashboardProductActions::MultiAction(const QString& ACustomData) {
  const int answer = TORVZYNDashUtils::Message(
      FDialogs,
      QStringLiteral("The selected products will be installed/uninstalled for all selected IDEs on your "
                     "system, do you want to proceed?"),
      mtWarning, {mbYes, mbNo}, 0);
  // Only mrNo reports the abort to the page; any other answer goes on.
  if (answer == mrNo) {
    FPage.ProductInstallAbort();
    return;
  }
  const auto data = TORVZYNDashUtils::ParseJSON(ACustomData);
  // The steps must come as a JSON array; anything else ends the message here.
  if (!data || !data->is_array()) return;
  FCatalogue.ScanDownloads();
  FCatalogue.ScanInstalls();

  // The message's working state, alive until its deferred work has run.
  auto records = std::make_shared<TBatchRecords>();
  TORVDashboardActions steps;
  for (const nlohmann::ordered_json& item : *data) {
    const QString eventName = PageActionText(item, "EventName");
    const QString name = PageActionText(item, "Name");
    const QString version = PageActionText(item, "Version");
    const QString id = PageActionText(item, "KitwrightID");
    // Items that lack a field are skipped. Package-manager steps are kept even when their record
    // was not found. Classic steps need a download to install, or an existing uninstaller to
    // update or uninstall; otherwise they are dropped.
    if (eventName.isEmpty() || name.isEmpty() || version.isEmpty()) continue;
    const TORVDashboardDownload* download = FCatalogue.FindDownload(name, version, PageActionRegistered(item));
    const TORVDashboardInstall* install = FCatalogue.FindInstall(name);

    // Classic steps take part in the ordering; the coordinator carries out
    // only the steps with a package-manager identifier.
    const QString kind = QLocale().toUpper(eventName);
    using enum TORVDashboardActionMode;
    if (kind == QLatin1String("INSTALLKITWRIGHTPRODUCT"))
      steps.push_back({name, amInstall, records->Keep(download), nullptr, id});
    else if (kind == QLatin1String("UNINSTALLKITWRIGHTPRODUCT"))
      steps.push_back({name, amUninstall, nullptr, records->Keep(install), id});
    else if (kind == kInstall && download)
      steps.push_back({name, amInstall, records->Keep(download), nullptr, {}});
    else if (kind == QLatin1String("UPDATE") && download && hasUninstaller(install))
      steps.push_back({name, amUpdate, records->Keep(download), records->Keep(install), {}});
    else if (kind == kUninstall && hasUninstaller(install))
      steps.push_back({name, amUninstall, nullptr, records->Keep(install), {}});
  }

  const TORVDashboardActions batch = OrderActions(steps);
  if (batch.empty()) return;
  // Capturing records keeps the copies the steps point at alive until the batch has been handed
  // over.
  FPipeline.Post([this, batch, records] { FKitwright.RunKitwrightBatch(batch); });
}

}  // namespace orv
