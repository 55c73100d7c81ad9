/*
 * Checks that FullDataFolderName keeps any folder name as a direct child of the cache folder. It
 * also checks that DeleteDataFolder removes a folder tree, and that CachedFolders tracks claims on
 * folders keyed by owner pointers.
 */
#include "ui/browser/web_data_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace orv {
namespace {

TEST(WebDataFolder, NameStaysInsideTheCacheFolder) {
  EXPECT_EQ(FullDataFolderName(QStringLiteral("/opt/orv"), QStringLiteral("EdgeCache")),
            QStringLiteral("/opt/orv/EdgeCache"));
  EXPECT_EQ(FullDataFolderName(QStringLiteral("/opt/orv/"), QStringLiteral("EdgeCache")),
            QStringLiteral("/opt/orv/EdgeCache"));
  for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b"}) {
    const QString full = FullDataFolderName(QStringLiteral("/opt/orv/"), QString::fromLatin1(name));
    EXPECT_TRUE(full.startsWith(QStringLiteral("/opt/orv/"))) << name;
    // mid(9) skips "/opt/orv/", leaving only the name part, which must hold no slash and must not
    // end in "..".
    EXPECT_FALSE(full.mid(9).contains(QLatin1Char('/')) || full.endsWith(QLatin1String(".."))) << name;
  }
}

TEST(WebDataFolder, DeletesTheFolderAndRespectsClaims) {
  QTemporaryDir temp;
  const QString cache = temp.path() + QStringLiteral("/cache/");
  const QString folder = cache + QStringLiteral("EdgeCache");
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Cache/sub")));
  QFile file(folder + QStringLiteral("/Cache/sub/data"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
  file.close();
  file.setPermissions(QFile::ReadOwner);  // read-only entries go too

  // The file set read-only above must still be deleted. After that, the empty cache folder goes
  // too.
  EXPECT_TRUE(DeleteDataFolder(folder, cache));
  EXPECT_FALSE(QDir(cache).exists());  // the empty cache folder goes as well

  // The addresses of first and second serve only as two distinct owner keys.
  int first = 0, second = 0;
  CachedFolders::Claim(folder, &first);
  EXPECT_FALSE(CachedFolders::ClaimedByOther(folder, &first));
  // "./EdgeCache" names the same folder, so claims compare paths after cleaning them.
  EXPECT_TRUE(CachedFolders::ClaimedByOther(cache + QStringLiteral("./EdgeCache"), &second));
  CachedFolders::Claim(folder, &first);
  // After two claims by &first, ReleaseLast leaves the folder still claimed; only ReleaseAll drops
  // every claim.
  CachedFolders::ReleaseLast(&first);
  EXPECT_TRUE(CachedFolders::ClaimedByOther(folder, &second));
  CachedFolders::ReleaseAll(&first);
  EXPECT_FALSE(CachedFolders::ClaimedByOther(folder, &second));
}

}  // namespace
}  // namespace orv
