/*
 * Checks the dashboard product records. Each record's GenerateJSON text is compared character for
 * character and also parsed back. Download records split their archive path and look at the disk
 * on every call, and install records test their folder. The active-download list calls a record's
 * unregister handler when the record leaves the list, and the IDE record's Assign copies only some
 * fields. Every test builds its own records, so no state passes from one test to the next.
 */
#include "core/products/product_records.h"
#include "core/products/ide_record.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace orv {
namespace {

// One expected JSON text per record kind; what is streamed after a failed comparison, so the
// failing case is named in the output.
struct FormCase {
  const char* what;
  // The record is built inside the lambda, so each case gets a fresh object and setters such as
  // SetBytesReceived run before GenerateJSON.
  std::function<QString()> render;
  const char* expected;
};

// The layout is fixed down to the separators: keys come in a set order, with one space after each
// colon and comma. BytesReceived is written as a quoted string while TotalBytes stays a bare
// signed number. An active download's Name is only the last path segment, so "/d/X/X_1.2_REG.zip"
// gives "X_1.2_REG.zip".
TEST(ProductRecords, JsonFormsKeepTheirExactLayout) {
  const FormCase cases[] = {
      {"registered archive",
       [] { return TORVDashboardDownload("/d/X/X_1.2_REG.zip", "X", "1.2", true).GenerateJSON(); },
       R"({"Name": "X", "Version": "1.2", "Registered": true})"},
      {"trial archive", [] { return TORVDashboardDownload("/d/X/X_1.2_TRIAL.zip", "X", "1.2", false).GenerateJSON(); },
       R"({"Name": "X", "Version": "1.2", "Registered": false})"},
      {"install",
       [] {
         // Install records are filled through setters; the path is set but never appears in the
         // JSON, and Registered comes out false.
         TORVDashboardInstall install;
         install.SetName("Widget Pack");
         install.SetVersion("2.1");
         install.SetPath("/opt/wp/");
         return install.GenerateJSON();
       },
       R"({"Name": "Widget Pack", "Version": "2.1", "Registered": false})"},
      {"active download before any byte", [] { return TORVDashboardActiveDownload("", 0).GenerateJSON(); },
       R"({"Name": "", "BytesReceived": "0", "TotalBytes": 0})"},
      {"active download under way",
       [] {
         // Total 5000 and received 1234 appear exactly as given, with no percentage derived from
         // them.
         TORVDashboardActiveDownload download("/d/X/X_1.2_REG.zip", 5000);
         download.SetBytesReceived(1234);
         return download.GenerateJSON();
       },
       R"({"Name": "X_1.2_REG.zip", "BytesReceived": "1234", "TotalBytes": 5000})"},
      {"active download of unknown size keeps the signed value",
       [] { return TORVDashboardActiveDownload("/d/f.zip", -1).GenerateJSON(); },
       R"({"Name": "f.zip", "BytesReceived": "0", "TotalBytes": -1})"},
      {"registered product has no release date",
       [] { return TORVDashboardRegistered("ORV Ledger", "5.0", "17", "orv.ledger").GenerateJSON(); },
       R"({"Name": "ORV Ledger", "Version": "5.0", "ID": "17", "ORVID": "orv.ledger"})"},
      {"package-manager status",
       [] { return TORVKitwrightProductStatus("ORV Weave", "1.0.0", "orv.weave", "not installed").GenerateJSON(); },
       R"({"Name": "ORV Weave", "Version": "1.0.0", "ID": "orv.weave", "Status": "not installed"})"},
      {"quote, backslash and line break are escaped",
       [] { return TORVDashboardDownload("", "A \"B\" C:\\x\n", "1.0", true).GenerateJSON(); },
       R"({"Name": "A \"B\" C:\\x\n", "Version": "1.0", "Registered": true})"},
  };
  for (const FormCase& c : cases) EXPECT_EQ(c.render(), QString::fromUtf8(c.expected)) << c.what;
}

TEST(ProductRecords, EscapedFormsReadBackAsTheOriginalText) {
  const QString name = QStringLiteral("Pack \"Ä\" \\ \t\u0001 </script>");
  const TORVDashboardRegistered registered(name, "1", "2", "3");
  const auto tree = nlohmann::json::parse(registered.GenerateJSON().toStdString());
  EXPECT_EQ(QString::fromStdString(tree.at("Name").get<std::string>()), name);
}

// FileName, FileNameNoExt and FileDirectory are derived from the path alone, and the directory
// keeps a trailing slash. FilePresent is asked before and after the file is created, so it must
// check the disk on every call rather than once at construction.
TEST(ProductRecords, ArchivePathParts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("Widget Pack_2.1.0_REG.zip");
  const TORVDashboardDownload download(path, "Widget Pack", "2.1.0", true);
  EXPECT_EQ(download.FileName(), "Widget Pack_2.1.0_REG.zip");
  EXPECT_EQ(download.FileNameNoExt(), "Widget Pack_2.1.0_REG");
  EXPECT_EQ(download.FileDirectory(), dir.path() + "/");
  EXPECT_FALSE(download.FilePresent());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_TRUE(download.FilePresent());

  // A path with no folder and no dot keeps its name whole and yields an empty directory rather
  // than "/".
  const TORVDashboardDownload bare("noext", "", "", false);
  EXPECT_EQ(bare.FileNameNoExt(), "noext");
  EXPECT_EQ(bare.FileDirectory(), "");
}

// A default record has an empty path, which counts as absent; the same record answers afresh after
// each SetPath.
TEST(ProductRecords, InstallPathExistsOnlyForAFolder) {
  QTemporaryDir dir;
  TORVDashboardInstall install;
  EXPECT_FALSE(install.PathExists());
  install.SetPath(dir.path() + "/");
  EXPECT_TRUE(install.PathExists());
  install.SetPath(dir.path() + "/gone/");
  EXPECT_FALSE(install.PathExists());
}

// The list owns the records, and Add hands back a raw pointer for later lookup. Remove calls the
// handler once and returns true. A second Remove of the same pointer finds nothing and returns
// false without calling the handler again. Clear calls the handlers of the records that remain,
// raising the count from 1 to 2.
TEST(ProductRecords, RemovingAnActiveDownloadUnregistersItsHandlersOnce) {
  TORVDashboardActiveDownloadList list;
  int unregistered = 0;
  auto* kept = list.Add(std::make_unique<TORVDashboardActiveDownload>("/a.zip", 10));
  auto* removed = list.Add(std::make_unique<TORVDashboardActiveDownload>("/b.zip", 10));
  removed->SetUnregisterHandlers([&] { ++unregistered; });
  EXPECT_TRUE(list.Remove(removed));
  EXPECT_EQ(unregistered, 1);
  EXPECT_FALSE(list.Remove(removed));
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(&list[0], kept);

  kept->SetUnregisterHandlers([&] { ++unregistered; });
  list.Clear();
  EXPECT_EQ(unregistered, 2);
}

// Assign takes ID, Name and Installed from the source, while the target keeps its own
// KitwrightName and Selected. So "kept" and true survive even though the source holds "Delphi 11"
// and false.
TEST(ProductRecords, IdeAssignCopiesIdentityButNotTheUsersChoice) {
  TORVZYNIDE source;
  source.SetID("delphi11");
  source.SetName("Delphi 11 Alexandria");
  source.SetKitwrightName("Delphi 11");
  source.SetInstalled(true);
  source.SetSelected(false);

  TORVZYNIDE target;
  target.SetKitwrightName("kept");
  target.SetSelected(true);
  target.Assign(source);
  EXPECT_EQ(target.ID(), "delphi11");
  EXPECT_EQ(target.Name(), "Delphi 11 Alexandria");
  EXPECT_TRUE(target.Installed());
  EXPECT_EQ(target.KitwrightName(), "kept");
  EXPECT_TRUE(target.Selected());
}

}  // namespace
}  // namespace orv
