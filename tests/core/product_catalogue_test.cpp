// Discovery of downloaded archives, classic installs, Delphi IDEs and the
// running IDE, on a temporary download folder and registry hive.
#include "core/products/product_catalogue.h"
#include "platform/system_processes.h"
#include "product_environment.h"
#include "support/file_open_counter.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/time.h>

namespace orv {
namespace {

// Answers false for every process name, so nothing the catalogue checks is seen as running,
// whatever runs on the test machine.
class NoProcesses final : public Processes {
public:
  bool IsRunning(const QString&) const override { return false; }
};

// Members are built in declaration order, so processes_ exists before catalogue_ takes it along
// with the environment's hive and settings.
class CatalogueTest : public test::ProductEnvironment {
protected:
  // The trailing slash lets a relative file name be appended directly, which is also the form the
  // expected FilePath values are built in.
  QString DownloadDir() const { return Dir("dl") + "/"; }

  // A product key below \Software\orvsoftware with the given string values.
  void AddProductKey(const QString& name, const QList<std::pair<QString, QString>>& values) {
    // Each value is written as a string under the product's own key, so one call stands for one
    // classic setup's registry entry.
    const auto key = hive_.OpenKey("\\Software\\orvsoftware\\" + name, true);
    for (const auto& [valueName, value] : values) key->WriteString(valueName, value);
  }
  // An install folder holding the uninstaller.
  QString InstalledFolder(const QString& relative) {
    // An install is only listed when its folder holds unins000.exe (the "No Uninstaller" key below
    // is dropped), so each install folder gets that file.
    WriteFile(Dir(relative) + "/unins000.exe");
    return Dir(relative);
  }

  NoProcesses processes_;
  TORVDashboardProductCatalogue catalogue_{hive_, settings_, processes_};
};

// One file name case: where the file is placed, whether the scan lists it, and the product,
// version and edition expected from it.
struct ArchiveName {
  const char* file;  // below the download folder
  // When false, the scan must drop the file and the remaining fields are not checked.
  bool listed;
  const char* product;
  const char* version;
  bool registered;
  bool present;  // the rebuilt path names the file itself
  // Lets the test framework name a failing case by its file instead of printing the struct's raw
  // bytes.
  friend void PrintTo(const ArchiveName& c, std::ostream* os) { *os << c.file; }
};

class ArchiveNameTest : public CatalogueTest, public ::testing::WithParamInterface<ArchiveName> {};

TEST_P(ArchiveNameTest, FollowsTheDownloadNamingScheme) {
  const ArchiveName& c = GetParam();
  // The file sits exactly where the case says, which may be the download folder itself or a deeper
  // folder.
  WriteFile(DownloadDir() + c.file);
  catalogue_.ScanDownloads();
  if (!c.listed) {
    EXPECT_TRUE(catalogue_.DownloadList().IsEmpty());
    return;
  }
  // Stops here on a wrong count so the indexing below never reads an empty list.
  ASSERT_EQ(catalogue_.DownloadList().Count(), 1u);
  const TORVDashboardDownload& download = catalogue_.DownloadList()[0];
  EXPECT_EQ(download.ProductName(), QString(c.product));
  EXPECT_EQ(download.ProductVersion(), QString(c.version));
  EXPECT_EQ(download.Registered(), c.registered);
  // Listed where the download puts it, whatever folder it was found in.
  const QString fileName = QFileInfo(QString(c.file)).fileName();
  // For example, "old/deeper/Widget Pack_1.2_TRIAL.zip" is listed as "<dl>/Widget Pack/Widget
  // Pack_1.2_TRIAL.zip". No file is there, so FilePresent is false for that case.
  EXPECT_EQ(download.FilePath(), DownloadDir() + c.product + "/" + fileName);
  EXPECT_EQ(download.FilePresent(), c.present);
}

// The name splits at its last two underscores, so "Widget Pack_1.2_1.3_REG.zip" gives product
// "Widget Pack_1.2". The version needs a dot ("12" is refused). The edition is REG or TRIAL in any
// case, followed by one .zip ending in any case. An empty product is accepted: "_1.0_REG.zip"
// rebuilds to "<dl>//_1.0_REG.zip", which names the file that exists.
INSTANTIATE_TEST_SUITE_P(
    Names, ArchiveNameTest,
    ::testing::Values(ArchiveName{"Widget Pack/Widget Pack_1.2.0_REG.zip", true, "Widget Pack", "1.2.0", true, true},
                      ArchiveName{"Widget Pack_1.2.0_REG.zip", true, "Widget Pack", "1.2.0", true, false},
                      ArchiveName{"old/deeper/Widget Pack_1.2_TRIAL.zip", true, "Widget Pack", "1.2", false, false},
                      ArchiveName{"Widget Pack/Widget Pack_1.2_reg.zip", true, "Widget Pack", "1.2", true, true},
                      ArchiveName{"Widget Pack/Widget Pack_1.2_Trial.zip", true, "Widget Pack", "1.2", false, true},
                      ArchiveName{"Widget Pack/Widget Pack_1.2_REG.ZIP", true, "Widget Pack", "1.2", true, true},
                      ArchiveName{"Ärger Pack/Ärger Pack_0.9.1_trial.zip", true, "Ärger Pack", "0.9.1", false, true},
                      ArchiveName{"_1.0_REG.zip", true, "", "1.0", true, true},
                      ArchiveName{"Widget_Pack/Widget_Pack_1.2_REG.zip", true, "Widget_Pack", "1.2", true, true},
                      ArchiveName{"a_b_c_2.0.1_trial.zip", true, "a_b_c", "2.0.1", false, false},
                      ArchiveName{"1.2_REG.zip", false, "", "", false, false},
                      ArchiveName{"Widget Pack_REG.zip", false, "", "", false, false},
                      ArchiveName{"Widget Pack_1.2_1.3_REG.zip", true, "Widget Pack_1.2", "1.3", true, false},
                      ArchiveName{"Widget Pack_12_REG.zip", false, "", "", false, false},
                      ArchiveName{"Widget Pack_1.2_BETA.zip", false, "", "", false, false},
                      ArchiveName{"Widget Pack_1.2_REG_.zip", false, "", "", false, false},
                      ArchiveName{"Widget Pack_1.2.zip", false, "", "", false, false},
                      ArchiveName{"Widget Pack_1.2_REG.tar.zip", false, "", "", false, false},
                      ArchiveName{"Widget Pack_1.2_REG.txt", false, "", "", false, false},
                      ArchiveName{"Widget Pack_1.2_REG", false, "", "", false, false},
                      // A product name that names a parent folder would lead the install
                      // and the extraction out of their folders.
                      ArchiveName{".._1.0_REG.zip", false, "", "", false, false},
                      ArchiveName{"._1.0_REG.zip", false, "", "", false, false}));

// The text file is not listed. A second scan does not double the list, and a scan after a product
// folder is deleted drops that product's archive.
TEST_F(CatalogueTest, ScanListsEveryArchiveAndRebuildsTheListEachTime) {
  WriteFile(DownloadDir() + "A/A_1.0_REG.zip");
  WriteFile(DownloadDir() + "B/B_2.0_TRIAL.zip");
  WriteFile(DownloadDir() + "B/notes.txt");
  catalogue_.ScanDownloads();
  EXPECT_EQ(catalogue_.DownloadList().Count(), 2u);
  catalogue_.ScanDownloads();
  EXPECT_EQ(catalogue_.DownloadList().Count(), 2u);

  QDir(Dir("dl/B")).removeRecursively();
  catalogue_.ScanDownloads();
  ASSERT_EQ(catalogue_.DownloadList().Count(), 1u);
  EXPECT_EQ(catalogue_.DownloadList()[0].ProductName(), "A");
}

// Pointing DOWNLOADDIR at a folder that does not exist clears the earlier result instead of
// keeping it.
TEST_F(CatalogueTest, MissingDownloadFolderGivesAnEmptyList) {
  WriteFile(DownloadDir() + "A/A_1.0_REG.zip");
  catalogue_.ScanDownloads();
  ASSERT_EQ(catalogue_.DownloadList().Count(), 1u);
  SetSetting("DOWNLOADDIR", Dir("nowhere"));
  catalogue_.ScanDownloads();
  EXPECT_TRUE(catalogue_.DownloadList().IsEmpty());
}

// The link makes dl/A/loop lead back to dl. A count of one shows the scan neither loops forever
// nor lists the same archive again through the link.
TEST_F(CatalogueTest, ScanEndsDespiteAFolderLinkedToItsParent) {
  WriteFile(DownloadDir() + "A/A_1.0_REG.zip");
  ASSERT_TRUE(QFile::link(Dir("dl"), Dir("dl/A/loop")));
  catalogue_.ScanDownloads();
  EXPECT_EQ(catalogue_.DownloadList().Count(), 1u);
}

// InstallDir is used when present and Path only when it is absent. "Both" is dropped because its
// InstallDir folder does not exist, and Path is not used as a fallback. Keys with no folder, with
// no uninstaller or with a non-string InstallDir are left out, and so is the settings key.
TEST_F(CatalogueTest, InstallsComeFromProductKeysWithTheirUninstaller) {
  const QString widget = InstalledFolder("p/Widget Pack");
  const QString viaPath = InstalledFolder("p/Old Pack");
  const QString core = InstalledFolder("p/Core");
  WriteFile(Dir("p/Bare/readme.txt"));
  AddProductKey("Widget Pack", {{"InstallDir", widget}, {"Version", "2.1"}});
  AddProductKey("Old Pack", {{"Path", viaPath + "/"}});
  AddProductKey("Both", {{"InstallDir", Dir("p/gone")}, {"Path", widget}});
  AddProductKey("Neither", {{"Version", "1.0"}});
  AddProductKey("No Uninstaller", {{"InstallDir", Dir("p/Bare")}});
  AddProductKey("ZYNCore", {{"InstallDir", core}, {"Version", "3.0"}});
  // Another setup's key with a value of an unexpected type is left out.
  hive_.OpenKey("\\Software\\orvsoftware\\Odd", true)->WriteInteger("InstallDir", 1);
  SetSetting("USERNAME", "someone");  // the settings key sits beside the products

  catalogue_.ScanInstalls();
  // Three installs are left, in the order their keys were added, not sorted by name.
  ASSERT_EQ(catalogue_.InstallList().Count(), 3u);
  const TORVDashboardInstall& first = catalogue_.InstallList()[0];
  EXPECT_EQ(first.Name(), "Widget Pack");
  EXPECT_EQ(first.Version(), "2.1");
  // Path ends in exactly one slash, whether or not the registry value already had one.
  EXPECT_EQ(first.Path(), widget + "/");
  EXPECT_EQ(first.UninstallLink(), widget + "/unins000.exe");
  const TORVDashboardInstall& second = catalogue_.InstallList()[1];
  EXPECT_EQ(second.Name(), "Old Pack");
  EXPECT_EQ(second.Version(), "");
  EXPECT_EQ(second.Path(), viaPath + "/");
  EXPECT_EQ(second.UninstallLink(), viaPath + "/unins000.exe");
  // The ZYNCore key is listed under its mapped display name.
  EXPECT_EQ(catalogue_.InstallList()[2].Name(), "ORV ZYN Core");
  EXPECT_EQ(catalogue_.InstallList()[2].Path(), core + "/");

  // Removing the whole product root leaves an empty list, so a scan replaces the earlier result.
  hive_.DeleteKey("\\Software\\orvsoftware");
  catalogue_.ScanInstalls();
  EXPECT_TRUE(catalogue_.InstallList().IsEmpty());
}

// Lookups compare names and versions without regard to letter case, including non-ASCII letters
// such as Ä and ä. The registered flag must match, the version must match in full, and installs
// are found by display name only.
TEST_F(CatalogueTest, FindsIgnoreLetterCaseButNotTheEdition) {
  WriteFile(DownloadDir() + "Widget Pack/Widget Pack_2.1-Beta_REG.zip");
  WriteFile(DownloadDir() + "Ärger Pack/Ärger Pack_1.0_TRIAL.zip");
  catalogue_.ScanDownloads();
  const TORVDashboardDownload* widget = catalogue_.FindDownload("WIDGET pack", "2.1-beta", true);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->ProductName(), "Widget Pack");
  EXPECT_EQ(catalogue_.FindDownload("Widget Pack", "2.1-Beta", false), nullptr);
  EXPECT_EQ(catalogue_.FindDownload("Widget Pack", "2.1", true), nullptr);
  EXPECT_NE(catalogue_.FindDownload("ärger pack", "1.0", false), nullptr);

  AddProductKey("Ärger Pack", {{"InstallDir", InstalledFolder("p/Ärger")}});
  AddProductKey("ZYNCanvas", {{"InstallDir", InstalledFolder("p/Canvas")}});
  catalogue_.ScanInstalls();
  const TORVDashboardInstall* arger = catalogue_.FindInstall("ärger pack");
  ASSERT_NE(arger, nullptr);
  EXPECT_EQ(arger->Name(), "Ärger Pack");
  ASSERT_NE(catalogue_.FindInstall("orv zyn canvas"), nullptr);
  EXPECT_EQ(catalogue_.FindInstall("ZYNCanvas"), nullptr);  // the page knows the display name
  EXPECT_EQ(catalogue_.FindInstall("Ärger"), nullptr);
}

// The list always has 19 rows, newest first, with nothing selected. Only the row for the 22.0 key
// is marked installed; the 13.0 key marks nothing.
TEST_F(CatalogueTest, IdeListHasEveryRowAndMarksOnlyTheInstalledIde) {
  hive_.OpenKey("\\Software\\Embarcadero\\BDS\\22.0\\Globals", true)->WriteString("x", "y");
  hive_.OpenKey("\\Software\\Embarcadero\\BDS\\13.0\\Globals", true);  // no IDE of ours
  TORVZYNIDEList ides;
  catalogue_.BuildIDEList(ides);

  ASSERT_EQ(ides.Count(), 19u);
  QStringList installed;
  for (const auto& ide : ides) {
    if (ide->Installed()) installed << ide->ID();
    EXPECT_FALSE(ide->Selected());
  }
  EXPECT_EQ(installed, QStringList{"delphi11"});
  EXPECT_EQ(ides[1].Name(), "Delphi 11 Alexandria");
  EXPECT_EQ(ides[1].KitwrightName(), "Delphi 11");
  EXPECT_EQ(ides[0].ID(), "delphi12");
  EXPECT_EQ(ides[15].ID(), "delphixe2010");
  EXPECT_EQ(ides[15].Name(), "Delphi 2010");
  EXPECT_EQ(ides[18].ID(), "delphi2007");
}

// The six registry names map to display names and back. The match is exact: other spellings,
// lower-case variants and the empty string pass through unchanged in both directions.
TEST(ProductNameMapTest, SixPairsMapBothWaysAndOtherNamesStay) {
  const std::pair<const char*, const char*> pairs[] = {
      {"ZYNCore", "ORV ZYN Core"},           {"ZYNCanvas", "ORV ZYN Canvas"}, {"ZYNFlow", "ORV ZYN Flow"},
      {"KeystoneCore", "ORV Keystone Core"}, {"Ledger", "ORV Ledger"},        {"Conduit", "ORV Conduit"}};
  for (const auto& [registryName, productName] : pairs) {
    EXPECT_EQ(TORVDashboardProductCatalogue::RegistryNameToProductName(registryName), productName);
    EXPECT_EQ(TORVDashboardProductCatalogue::ProductNameToRegistryName(productName), registryName);
  }
  for (const char* other : {"zyncore", "Widget Pack", "orv ledger", ""}) {
    EXPECT_EQ(TORVDashboardProductCatalogue::RegistryNameToProductName(other), other);
    EXPECT_EQ(TORVDashboardProductCatalogue::ProductNameToRegistryName(other), other);
  }
}

// A user with many classic products: listing them reads the settings file
// once, not once per value.
TEST_F(CatalogueTest, AThousandInstallsAreListedWithOneReadOfTheSettingsFile) {
  constexpr int kProducts = 1000;
  // All thousand keys are written through one Modify call on the tree, instead of a thousand
  // separate key opens.
  hive_.Modify([&](RegistryTree& tree) {
    for (int i = 0; i < kProducts; ++i) {
      const QString name = QStringLiteral("Product %1").arg(i);
      const QString folder = Dir("products/" + name);
      tree.make(*CurrentUserKeyPath("\\Software\\orvsoftware\\" + name))
          .setValue(RegistryValue::String(QStringLiteral("InstallDir"), folder));
    }
    return true;
  });
  for (int i = 0; i < kProducts; ++i) WriteFile(Dir(QStringLiteral("products/Product %1/unins000.exe").arg(i)));
  // utimes takes the access time and then the modification time; both are set ten seconds back
  // before the opens are counted.
  const timeval past[2] = {{::time(nullptr) - 10, 0}, {::time(nullptr) - 10, 0}};
  ASSERT_EQ(::utimes(QFile::encodeName(hive_.FileName()).constData(), past), 0);

  // Counts opens of the hive's file from here on. If watching is not possible, the assertion below
  // stops the test instead of passing with no count.
  test::FileOpenCounter opens(hive_.FileName());
  ASSERT_TRUE(opens.Watching());
  catalogue_.ScanInstalls();
  EXPECT_EQ(catalogue_.InstallList().Count(), std::size_t{kProducts});
  // At most one open for the whole scan, where one read per value would give thousands.
  EXPECT_LE(opens.Opens(), 1);
}

TEST_F(CatalogueTest, RunningIdeIsFoundWhateverTheCaseOfItsName) {
  // Uses the real process list, unlike the fixture's catalogue, so an actual child process can be
  // found.
  SystemProcesses processes;
  TORVDashboardProductCatalogue catalogue(hive_, settings_, processes);
  const QString ide = Dir("BDS.EXE");
  // A copy of sleep under an upper-case name, so the lower-case lookup below must match without
  // regard to letter case.
  ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), ide));
  QProcess process;
  process.start(ide, {"30"});
  ASSERT_TRUE(process.waitForStarted());
  EXPECT_TRUE(catalogue.IsProcessRunning("bds.exe"));
  // Kills the child at once, so the 30-second sleep does not outlive the test.
  process.kill();
  process.waitForFinished();
}

}  // namespace
}  // namespace orv
