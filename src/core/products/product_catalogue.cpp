/*
 * Reports what the machine holds for the dashboard. ScanDownloads walks the configured download
 * folder for product archives. ScanInstalls reads the product keys below ProductsKey and keeps
 * only those whose folder still holds the uninstaller. Each scan replaces its list as a whole, so
 * the pointers returned by FindDownload and FindInstall last only until the next scan of that
 * list. BuildIDEList turns IDETable into IDE records by testing each row's registry key, and two
 * static maps translate between older registry key names and display names.
 */
#include "core/products/product_catalogue.h"

#include "lib/utils.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "settings/dashboard_settings.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace orv {

namespace {

// (registry name, display name). Older setups named their keys before the
// products got their display names.
constexpr std::array<std::pair<const char*, const char*>, 6> kProductNames{{
    {"ZYNCore", "ORV ZYN Core"},
    {"ZYNCanvas", "ORV ZYN Canvas"},
    {"ZYNFlow", "ORV ZYN Flow"},
    {"KeystoneCore", "ORV Keystone Core"},
    {"Ledger", "ORV Ledger"},
    {"Conduit", "ORV Conduit"},
}};

// scanFolder compares this suffix without regard to case, so ".ZIP" and ".Zip" count as well.
const QString kArchiveSuffix = QStringLiteral(".zip");

// Unicode upper case, the same whatever the user's locale (a Turkish
// locale would turn "trial" into "TRİAL" and miss the edition tag).
QString upper(const QString& text) { return text.toUpper(); }

}  // namespace

const QString TORVDashboardProductCatalogue::ProductsKey = QStringLiteral("\\Software\\orvsoftware");
const QString TORVDashboardProductCatalogue::UninstallerName = QStringLiteral("unins000.exe");

// Columns: ID, package-manager name, display name, registry key. BuildIDEList keeps this row
// order, newest first.
const std::array<TORVDashboardIDERow, 19> TORVDashboardProductCatalogue::IDETable{{
    {"delphi12", "Delphi 12", "Delphi 12 Athens", "\\Software\\Embarcadero\\BDS\\23.0\\Globals"},
    {"delphi11", "Delphi 11", "Delphi 11 Alexandria", "\\Software\\Embarcadero\\BDS\\22.0\\Globals"},
    {"delphisydney", "Delphi Sydney", "Delphi 10.4 Sydney", "\\Software\\Embarcadero\\BDS\\21.0\\Globals"},
    {"delphirio", "Delphi Rio", "Delphi 10.3 Rio", "\\Software\\Embarcadero\\BDS\\20.0\\Globals"},
    {"delphitokyo", "Delphi Tokyo", "Delphi 10.2 Tokyo", "\\Software\\Embarcadero\\BDS\\19.0\\Globals"},
    {"delphiberlin", "Delphi Berlin", "Delphi 10.1 Berlin", "\\Software\\Embarcadero\\BDS\\18.0\\Globals"},
    {"delphiseattle", "Delphi Seattle", "Delphi 10 Seattle", "\\Software\\Embarcadero\\BDS\\17.0\\Globals"},
    {"delphixe8", "Delphi XE8", "Delphi XE8", "\\Software\\Embarcadero\\BDS\\16.0\\Globals"},
    {"delphixe7", "Delphi XE7", "Delphi XE7", "\\Software\\Embarcadero\\BDS\\15.0\\Globals"},
    {"delphixe6", "Delphi XE6", "Delphi XE6", "\\Software\\Embarcadero\\BDS\\14.0\\Globals"},
    {"delphixe5", "Delphi XE5", "Delphi XE5", "\\Software\\Embarcadero\\BDS\\12.0\\Globals"},
    {"delphixe4", "Delphi XE4", "Delphi XE4", "\\Software\\Embarcadero\\BDS\\11.0\\Globals"},
    {"delphixe3", "Delphi XE3", "Delphi XE3", "\\Software\\Embarcadero\\BDS\\10.0\\Globals"},
    {"delphixe2", "Delphi XE2", "Delphi XE2", "\\Software\\Embarcadero\\BDS\\9.0\\Globals"},
    {"delphixe", "Delphi XE", "Delphi XE", "\\Software\\Embarcadero\\BDS\\8.0\\Globals"},
    // The package manager's selection stores these three IDs as they are.
    {"delphixe2010", "Delphi 2010", "Delphi 2010", "\\Software\\Embarcadero\\BDS\\7.0\\Globals"},
    {"delphixe2009", "Delphi 2009", "Delphi 2009", "\\Software\\Embarcadero\\BDS\\6.0\\Globals"},
    {"delphixe2008", "Delphi 2008", "Delphi 2008", "\\Software\\Embarcadero\\BDS\\5.0\\Globals"},
    {"delphi2007", "Delphi 2007", "Delphi 2007", "\\Software\\Embarcadero\\BDS\\4.0\\Globals"},
}};

TORVDashboardProductCatalogue::TORVDashboardProductCatalogue(Registry& ARegistry,
                                                             const TORVDashboardSettings& ASettings,
                                                             const Processes& AProcesses)
    : FRegistry(ARegistry), FSettings(ASettings), FProcesses(AProcesses) {}

// An empty setting or a folder that is not there gives an empty list, not an error.
TORVDashboardDownloadList TORVDashboardProductCatalogue::ScannedDownloads() const {
  TORVDashboardDownloadList downloads;
  const QString downloadDir = FSettings.ReadDownloadDir();
  // The setting is passed both as the folder to walk and as the base of each rebuilt path, which
  // is joined to the product name with no delimiter added.
  if (!downloadDir.isEmpty() && QFileInfo(downloadDir).isDir()) scanFolder(downloadDir, downloadDir, downloads);
  return downloads;
}

// Depth first in the order the file system lists the entries. Linked
// folders are not entered: a link back to a parent would never end.
void TORVDashboardProductCatalogue::scanFolder(const QString& AFolder, const QString& ADownloadDir,
                                               TORVDashboardDownloadList& AList) const {
  // Hidden and system entries are included. No sort is applied, so the list follows the file
  // system's order.
  QDirIterator entries(AFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  while (entries.hasNext()) {
    entries.next();
    const QFileInfo info = entries.fileInfo();
    // A linked folder goes to the archive test instead, so a link whose name ends in ".zip" is
    // still listed.
    if (!info.isSymLink() && info.isDir())
      scanFolder(info.filePath(), ADownloadDir, AList);
    else if (info.fileName().endsWith(kArchiveSuffix, Qt::CaseInsensitive))
      addDownload(info.fileName(), ADownloadDir, AList);
  }
}

// "<product>_<version>_<edition>.zip": version and edition are the last
// two fields, so a product name may hold "_" itself.
void TORVDashboardProductCatalogue::addDownload(const QString& AFileName, const QString& ADownloadDir,
                                                TORVDashboardDownloadList& AList) const {
  // Everything before the last dot. For "ORV Ledger_2.1_reg.zip" this is "ORV Ledger_2.1_reg".
  const QString base = AFileName.left(AFileName.lastIndexOf(QLatin1Char('.')));
  // In the example, editionAt is 14. The guard on the next line stops a search starting at -1 when
  // "_" is the first character, because that search would start from the end and find editionAt
  // again.
  const qsizetype editionAt = base.lastIndexOf(QLatin1Char('_'));
  // (lastIndexOf counts a negative start from the end.)
  const qsizetype versionAt = editionAt > 0 ? base.lastIndexOf(QLatin1Char('_'), editionAt - 1) : -1;
  // A name with fewer than two "_" is not an archive of this form. In the example, versionAt is
  // 10.
  if (versionAt < 0) return;
  // In the example this is mid(11, 3), which gives "2.1".
  const QString version = base.mid(versionAt + 1, editionAt - versionAt - 1);
  // A version must contain at least one dot, so "ORV Ledger_final_reg.zip" is skipped.
  if (!version.contains(QLatin1Char('.'))) return;
  const QString edition = upper(base.mid(editionAt + 1));
  // The edition is upper-cased first, so "reg" and "Trial" are accepted.
  if (edition != QLatin1String("REG") && edition != QLatin1String("TRIAL")) return;
  // The product name becomes a folder of the rebuilt path and of the
  // install folder: "." or ".." would point at a parent instead.
  const QString productName = base.left(versionAt);
  if (productName == QLatin1String(".") || productName == QLatin1String("..")) return;

  // The path is built from the name, not taken from where the scan found the file. In the example
  // it becomes "<dir>ORV Ledger\ORV Ledger_2.1_reg.zip".
  const QString path = ADownloadDir + productName + TORVZYNDashUtils::PathDelimiter + AFileName;
  // The last argument is true for a REG archive and false for a TRIAL one.
  AList.Add(std::make_unique<TORVDashboardDownload>(path, productName, version, edition == QLatin1String("REG")));
}

TORVDashboardInstallList TORVDashboardProductCatalogue::ScannedInstalls() const {
  TORVDashboardInstallList installs;
  // When the products key does not exist, the list stays empty.
  const auto products = FRegistry.OpenKeyReadOnly(ProductsKey);
  if (!products) return installs;
  for (const QString& name : products->SubkeyNames()) {
    // The keys are written by product setups, not by us: one with values
    // of unexpected types is left out like any other unusable key.
    try {
      // If one key throws, only that key is skipped and the remaining keys are still read.
      addInstall(name, installs);
    } catch (const ERegistryException& e) {
      TORVZYNDashUtils::Log(QStringLiteral("Skipping product key %1: %2").arg(name, QString::fromUtf8(e.what())));
    }
  }
  return installs;
}

void TORVDashboardProductCatalogue::addInstall(const QString& AKeyName, TORVDashboardInstallList& AList) const {
  // A subkey that cannot be opened is skipped without a log entry.
  const auto key = FRegistry.OpenKeyReadOnly(ProductsKey + QLatin1Char('\\') + AKeyName);
  if (!key) return;
  QString folder;
  // InstallDir wins over Path. When neither value is present, the folder stays empty.
  if (const auto installDir = key->ReadString(QStringLiteral("InstallDir")))
    folder = *installDir;
  else if (const auto path = key->ReadString(QStringLiteral("Path")))
    folder = *path;
  // With a trailing backslash in place, the uninstaller's name can be appended directly.
  folder = TORVZYNDashUtils::AddBackslash(folder);
  const QString uninstaller = folder + UninstallerName;
  // A product is kept only when its folder exists and holds unins000.exe.
  if (folder.isEmpty() || !QFileInfo(folder).isDir() || !QFileInfo(uninstaller).isFile()) return;

  auto install = std::make_unique<TORVDashboardInstall>();
  // Older key names get display names, so "Ledger" becomes "ORV Ledger". An unknown key keeps its
  // own name.
  install->SetName(RegistryNameToProductName(AKeyName));
  // A missing Version value gives an empty version.
  install->SetVersion(key->ReadString(QStringLiteral("Version")).value_or(QString()));
  install->SetPath(folder);
  install->SetUninstallLink(uninstaller);
  AList.Add(std::move(install));
}

TORVDashboardDownload* TORVDashboardProductCatalogue::FindDownload(const QString& AProductName,
                                                                   const QString& AProductVersion,
                                                                   bool ARegistered) const {
  // Both sides are upper-cased, while the edition must match exactly. The first match in scan
  // order wins, so a duplicate archive is never returned.
  const QString name = upper(AProductName);
  const QString version = upper(AProductVersion);
  for (const auto& download : FDownloadList)
    if (upper(download->ProductName()) == name && upper(download->ProductVersion()) == version &&
        download->Registered() == ARegistered)
      return download.get();
  return nullptr;
}

// Matching uses the mapped display name, so FindInstall("orv ledger") finds the key "Ledger".
TORVDashboardInstall* TORVDashboardProductCatalogue::FindInstall(const QString& AName) const {
  const QString name = upper(AName);
  for (const auto& install : FInstallList)
    if (upper(install->Name()) == name) return install.get();
  return nullptr;
}

void TORVDashboardProductCatalogue::BuildIDEList(TORVZYNIDEList& AList) const {
  for (const TORVDashboardIDERow& row : IDETable) {
    auto ide = std::make_unique<TORVZYNIDE>();
    ide->SetID(QLatin1String(row.ID));
    ide->SetKitwrightName(QLatin1String(row.KitwrightName));
    ide->SetName(QLatin1String(row.Name));
    // Only the presence of the key is tested, not any value inside it.
    ide->SetInstalled(FRegistry.KeyExists(QLatin1String(row.RegistryKey)));
    AList.Add(std::move(ide));
  }
}

bool TORVDashboardProductCatalogue::IsProcessRunning(const QString& AExeName) const {
  return FProcesses.IsRunning(AExeName);
}

// A linear scan with an exact, case-sensitive match. "ZYNFlow" gives "ORV ZYN Flow", while
// "zynflow" comes back unchanged.
QString TORVDashboardProductCatalogue::RegistryNameToProductName(const QString& AName) {
  for (const auto& [registryName, productName] : kProductNames)
    if (AName == QLatin1String(registryName)) return QLatin1String(productName);
  return AName;
}

// This is the reverse of the map above, so a name outside the table survives a round trip
// unchanged.
QString TORVDashboardProductCatalogue::ProductNameToRegistryName(const QString& AName) {
  for (const auto& [registryName, productName] : kProductNames)
    if (AName == QLatin1String(productName)) return QLatin1String(registryName);
  return AName;
}

}  // namespace orv
