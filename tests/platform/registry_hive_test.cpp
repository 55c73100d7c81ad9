/*
 * Tests a registry kept in a text file: key paths, typed values, persistence across objects,
 * caching of the parsed file, locking between writers, file permissions, import and export, and
 * the default file location. Most tests build a hive on a file in a fresh temporary directory.
 * That file does not exist until the first write. Keys are opened from the hive and read or write
 * through it, and a second hive on the same file plays another object or another program. Writes
 * go through a lock file beside the hive file. The tests check that leftover locks do not block a
 * write and that a live lock does.
 */
#include "platform/registry_hive.h"
#include "platform/registry_format.h"
#include "support/error_of.h"
#include "support/file_open_counter.h"
#include "support/small_file_system.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace orv {
namespace {

// Canonical key path with a leading backslash; the tests expect other spellings, in other case or
// with a trailing backslash, to reach the same key.
const QString kSettings = QStringLiteral("\\Software\\orvsoftware\\ORV Dashboard");

// Each test gets its own temporary directory, removed with the fixture, and a hive whose file lies
// two directories below it.
class RegistryHiveTest : public ::testing::Test {
protected:
  // Returns an empty array when the file cannot be opened, so a missing file and an empty one
  // compare the same.
  QByteArray fileBytes() const {
    QFile file(hive.FileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Stands in for a hand edit or another program: it truncates and rewrites the existing file in
  // place. It first creates the hive's directories, which do not exist before the first write.
  void writeFile(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(hive.FileName()).absolutePath());
    QFile file(hive.FileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  // The same name the forked child in the dead-writer test locks with QLockFile.
  QString lockFileName() const { return hive.FileName() + QStringLiteral(".lock"); }
  // Milliseconds one write of a value takes, a wait for the lock included.
  qint64 timedWrite(const QString& name) {
    // The Modify callback returns true, which each use in these tests pairs with a change to save,
    // and the elapsed time includes any wait for the lock.
    QElapsedTimer timer;
    timer.start();
    EXPECT_NO_THROW(hive.Modify([&](RegistryTree& tree) {
      // Dereferenced without a check because kSettings is a well-formed path.
      tree.make(*CurrentUserKeyPath(kSettings)).setValue(RegistryValue::String(name, QStringLiteral("1")));
      return true;
    }));
    return timer.elapsed();
  }

  // Declared before hive so it is constructed first; hive's initializer calls dir.filePath.
  QTemporaryDir dir;
  RegistryHive hive{dir.filePath(QStringLiteral("config/orvsoftware/registry.reg"))};
};

TEST_F(RegistryHiveTest, MissingFileIsAnEmptyRegistryAndReadsDoNotCreateIt) {
  EXPECT_FALSE(hive.KeyExists(kSettings));
  EXPECT_EQ(hive.OpenKey(kSettings, false), nullptr);
  EXPECT_EQ(hive.OpenKeyReadOnly(kSettings), nullptr);
  EXPECT_FALSE(hive.DeleteKey(kSettings));
  EXPECT_FALSE(QFileInfo::exists(hive.FileName()));
}

TEST_F(RegistryHiveTest, OpenWithCreateMakesTheKeyAndItsParents) {
  const auto key = hive.OpenKey(kSettings, true);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Path(), kSettings);
  EXPECT_TRUE(hive.KeyExists(QStringLiteral("Software\\orvsoftware")));
  EXPECT_TRUE(hive.KeyExists(QStringLiteral("\\software\\ORVSOFTWARE\\orv dashboard\\")));
  EXPECT_TRUE(key->ValueNames().isEmpty());
  // A doubled backslash makes an empty path component, which is refused even with create.
  EXPECT_EQ(hive.OpenKey(QStringLiteral("\\Software\\\\x"), true), nullptr);
}

// The second value holds a backslash, quotes and a newline, and an empty name means the key's
// default value, so escaping in the file format is exercised.
TEST_F(RegistryHiveTest, ValuesRoundTripThroughTheFile) {
  const auto key = hive.OpenKey(kSettings, true);
  key->WriteString(QStringLiteral("USERNAME"), QStringLiteral("user@example.com"));
  key->WriteString(QStringLiteral("DOWNLOADDIR"), QStringLiteral("C:\\Temp\\\"x\"\nline"));
  key->WriteString(QString(), QStringLiteral("default"));
  key->WriteInteger(QStringLiteral("Count"), -2);
  key->WriteBool(QStringLiteral("SILENT"), true);
  key->WriteBool(QStringLiteral("PRODUCTNOTIFICATIONS"), false);

  // A separate object on the same file sees everything, case-insensitively.
  const auto other =
      RegistryHive(hive.FileName()).OpenKeyReadOnly(QStringLiteral("software\\ORVSOFTWARE\\orv dashboard"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->ReadString(QStringLiteral("username")), QStringLiteral("user@example.com"));
  EXPECT_EQ(other->ReadString(QStringLiteral("DownloadDir")), QStringLiteral("C:\\Temp\\\"x\"\nline"));
  EXPECT_EQ(other->ReadString(QString()), QStringLiteral("default"));
  EXPECT_EQ(other->ReadInteger(QStringLiteral("COUNT")), -2);
  EXPECT_EQ(other->ReadBool(QStringLiteral("silent")), true);
  EXPECT_EQ(other->ReadBool(QStringLiteral("ProductNotifications")), false);
  EXPECT_EQ(other->ReadString(QStringLiteral("Absent")), std::nullopt);
  EXPECT_EQ(other->ReadBool(QStringLiteral("Absent")), std::nullopt);
  EXPECT_TRUE(other->ValueExists(QStringLiteral("Silent")));
  EXPECT_FALSE(other->ValueExists(QStringLiteral("Absent")));

  // A rewrite in other case keeps the first spelling and the position.
  key->WriteString(QStringLiteral("username"), QStringLiteral("new"));
  // other was opened before this write and still sees it, and the first-written spelling
  // "USERNAME" keeps its place in the list.
  EXPECT_EQ(other->ValueNames(),
            (QStringList{QStringLiteral("USERNAME"), QStringLiteral("DOWNLOADDIR"), QString(), QStringLiteral("Count"),
                         QStringLiteral("SILENT"), QStringLiteral("PRODUCTNOTIFICATIONS")}));
  EXPECT_EQ(other->ReadString(QStringLiteral("USERNAME")), QStringLiteral("new"));
}

// Writing what is there already leaves the file as it is (the program
// records its version at every start).
TEST_F(RegistryHiveTest, AnUnchangedValueIsNotWrittenAgain) {
  const auto key = hive.OpenKey(kSettings, true);
  key->WriteString(QStringLiteral("Version"), QStringLiteral("1.0"));
  // A save that replaces the file gives it a new inode. A stat failure yields 0, which the
  // assertion below rules out for the first reading.
  const auto inode = [&] {
    struct stat info {};
    return ::stat(QFile::encodeName(hive.FileName()).constData(), &info) == 0 ? info.st_ino : 0;
  };
  const auto first = inode();
  ASSERT_NE(first, 0u);
  key->WriteString(QStringLiteral("Version"), QStringLiteral("1.0"));
  // Same inode after writing "1.0" again: nothing was saved.
  EXPECT_EQ(inode(), first);
  key->WriteString(QStringLiteral("Version"), QStringLiteral("1.1"));
  EXPECT_NE(inode(), first);
  EXPECT_EQ(key->ReadString(QStringLiteral("Version")), QStringLiteral("1.1"));
}

// On a full disk a save fails with the reason and the old file stays whole.
// Needs a small file system of its own (skipped where mounting is not
// allowed).
TEST(RegistryHiveFullDiskTest, ASaveThatCannotCompleteKeepsTheOldFile) {
  // Mounts a small dedicated file system; mounting can fail where the test lacks permission, hence
  // the skip.
  test::SmallFileSystem disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNotMounted();

  RegistryHive hive(disk.FilePath(QStringLiteral("registry.reg")));
  const auto key = hive.OpenKey(kSettings, true);
  key->WriteString(QStringLiteral("USERNAME"), QStringLiteral("user@example.com"));
  key->WriteString(QStringLiteral("PASSWORD"), QStringLiteral("CODE-1"));
  QFile file(hive.FileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  // After this, the disk has no room for a larger registry file.
  disk.Fill();

  // An 8 KiB value guarantees the new file is bigger than the old one and cannot fit.
  const QString big(8 * 1024, QLatin1Char('b'));
  // errorOf yields the thrown exception's class name and message.
  const auto error = test::errorOf([&] { key->WriteString(QStringLiteral("BIG"), big); });
  EXPECT_EQ(error.first, QStringLiteral("ERegistryWriteError"));
  EXPECT_TRUE(error.second.contains(QLatin1String("Cannot write the registry file"))) << error.second.toStdString();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  // Only the filler, the registry and its lock may remain, so any temporary file written for the
  // failed save must have been removed. The lock file itself is expected to outlive the write.
  EXPECT_EQ(
      QDir(disk.FilePath({})).entryList(QDir::Files | QDir::Hidden),
      (QStringList{QStringLiteral("filler"), QStringLiteral("registry.reg"), QStringLiteral("registry.reg.lock")}))
      << "no temporary file left";
  // The key still reads the old content after the failed save.
  EXPECT_EQ(key->ReadString(QStringLiteral("USERNAME")), QStringLiteral("user@example.com"));
}

TEST_F(RegistryHiveTest, ReadingAnotherTypeFailsWithTheValueName) {
  // One value of each stored type: a quoted string, a dword, binary hex and an expand-string in
  // hex(2) form.
  writeFile(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\orvsoftware\\ORV Dashboard]\n"
      "\"SILENT\"=\"1\"\n"
      "\"USERNAME\"=dword:00000001\n"
      "\"Blob\"=hex:01,02\n"
      "\"Expand\"=hex(2):25,00,58,00,25,00,00,00\n");
  const auto key = hive.OpenKeyReadOnly(kSettings);
  ASSERT_NE(key, nullptr);
  // Each pair is the name expected in the message and a read of the wrong type. The second entry
  // asks in lower case, so the message must echo the name as requested, not as stored.
  const std::pair<QString, std::function<void()>> reads[] = {
      {QStringLiteral("SILENT"), [&] { key->ReadBool(QStringLiteral("SILENT")); }},
      {QStringLiteral("silent"), [&] { key->ReadInteger(QStringLiteral("silent")); }},
      {QStringLiteral("USERNAME"), [&] { key->ReadString(QStringLiteral("USERNAME")); }},
      {QStringLiteral("Blob"), [&] { key->ReadString(QStringLiteral("Blob")); }},
      {QStringLiteral("Blob"), [&] { key->ReadBool(QStringLiteral("Blob")); }},
      {QStringLiteral("Expand"), [&] { key->ReadInteger(QStringLiteral("Expand")); }},
  };
  for (const auto& [name, read] : reads) {
    EXPECT_EQ(test::errorOf(read), test::Error(QStringLiteral("ERegistryException"),
                                               QStringLiteral("Invalid data type for '%1'").arg(name)));
  }
  // An expand-string value is readable as a string even though it fails as an integer.
  EXPECT_EQ(key->ReadString(QStringLiteral("Expand")), QStringLiteral("%X%"));
}

// Writes on a read-only key throw, but DeleteValue reports false instead of throwing.
TEST_F(RegistryHiveTest, ReadOnlyKeysRefuseWrites) {
  hive.OpenKey(kSettings, true)->WriteString(QStringLiteral("A"), QStringLiteral("1"));
  const auto key = hive.OpenKeyReadOnly(kSettings);
  EXPECT_THROW(key->WriteString(QStringLiteral("A"), QStringLiteral("2")), ERegistryException);
  EXPECT_THROW(key->WriteBool(QStringLiteral("B"), true), ERegistryException);
  EXPECT_FALSE(key->DeleteValue(QStringLiteral("A")));
  EXPECT_EQ(key->ReadString(QStringLiteral("A")), QStringLiteral("1"));
}

TEST_F(RegistryHiveTest, SubkeysAndDeletion) {
  // Subkey names are expected back in creation order.
  for (const char* name : {"Widget Pack", "Chart Kit", "ORV Dashboard"})
    hive.OpenKey(QStringLiteral("\\Software\\orvsoftware\\") + QLatin1String(name), true)
        ->WriteString(QStringLiteral("InstallDir"), QStringLiteral("/opt"));
  const auto vendor = hive.OpenKeyReadOnly(QStringLiteral("\\Software\\orvsoftware"));
  EXPECT_EQ(vendor->SubkeyNames(),
            (QStringList{QStringLiteral("Widget Pack"), QStringLiteral("Chart Kit"), QStringLiteral("ORV Dashboard")}));

  // Deletion matches case-insensitively. A second delete of the same key and a delete of an empty
  // path both report false.
  EXPECT_TRUE(hive.DeleteKey(QStringLiteral("\\software\\orvsoftware\\CHART KIT")));
  EXPECT_FALSE(hive.DeleteKey(QStringLiteral("\\Software\\orvsoftware\\Chart Kit")));
  EXPECT_FALSE(hive.DeleteKey(QString()));
  // vendor was opened before the delete and sees it without reopening.
  EXPECT_EQ(vendor->SubkeyNames().size(), 2);

  const auto widget = hive.OpenKey(QStringLiteral("\\Software\\orvsoftware\\Widget Pack"), false);
  EXPECT_TRUE(widget->DeleteValue(QStringLiteral("installdir")));
  EXPECT_FALSE(widget->DeleteValue(QStringLiteral("installdir")));
  // Deleting the top key removes everything below it. Keys opened earlier then see no subkeys, and
  // reading a value under a removed key gives nullopt instead of throwing.
  EXPECT_TRUE(hive.DeleteKey(QStringLiteral("\\Software")));
  EXPECT_TRUE(vendor->SubkeyNames().isEmpty());
  EXPECT_EQ(widget->ReadString(QStringLiteral("InstallDir")), std::nullopt);
}

TEST_F(RegistryHiveTest, ChangesByOthersAreSeenByOpenKeys) {
  const auto key = hive.OpenKey(kSettings, true);
  // The file is replaced behind the hive's back after the key was opened.
  writeFile(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\orvsoftware\\ORV Dashboard]\n"
      "\"USERNAME\"=\"edited by hand\"\n");
  EXPECT_EQ(key->ReadString(QStringLiteral("USERNAME")), QStringLiteral("edited by hand"));
}

// Reads use the parsed file while the file stays the same, and see every
// change: another writer's (another program on the same file), and an edit
// in place of the same size made at once, within one tick of the file
// system's clock.
TEST_F(RegistryHiveTest, ReadsParseTheFileOnlyWhenItChanged) {
  hive.OpenKey(kSettings, true)->WriteString(QStringLiteral("USERNAME"), QStringLiteral("first"));
  // Settled: written a while ago.
  const timeval past[2] = {{::time(nullptr) - 10, 0}, {::time(nullptr) - 10, 0}};
  ASSERT_EQ(::utimes(QFile::encodeName(hive.FileName()).constData(), past), 0);
  // Counts opens of the hive file; Watching is false where the counter cannot observe them.
  test::FileOpenCounter opens(hive.FileName());
  ASSERT_TRUE(opens.Watching());
  const auto key = hive.OpenKeyForReading(kSettings);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(key->ReadString(QStringLiteral("USERNAME")), QStringLiteral("first"));
  EXPECT_LE(opens.Opens(), 1);

  // A separate hive plays another program; its write must reach the key opened through the first
  // hive.
  RegistryHive otherProgram(hive.FileName());
  otherProgram.OpenKey(kSettings, false)->WriteString(QStringLiteral("USERNAME"), QStringLiteral("other"));
  EXPECT_EQ(key->ReadString(QStringLiteral("USERNAME")), QStringLiteral("other"));

  const QByteArray before = fileBytes();
  QByteArray edited = before;
  // Same-length replacement keeps the size, and writing right after the other program's save keeps
  // the modification time within the same tick. The hive must still notice the change.
  edited.replace("\"other\"", "\"OTHER\"");
  writeFile(edited);  // in place, same size, same tick
  EXPECT_EQ(key->ReadString(QStringLiteral("USERNAME")), QStringLiteral("OTHER"));
}

// The C++ escapes leave one lone backslash in the file's fourth line, which the parser is expected
// to reject.
TEST_F(RegistryHiveTest, MalformedFileIsReportedWithItsLineAndNeverOverwritten) {
  const QByteArray malformed =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\orvsoftware\\ORV Dashboard]\n"
      "\"USERNAME\"=\"a\"\n"
      "\"DOWNLOADDIR\"=\"C:\\Temp\"\n";
  // Creates the key in a valid file first, so the error below comes from re-reading the replaced
  // file.
  hive.OpenKey(kSettings, true);
  writeFile(malformed);
  // Only the prefix with file name and line number is checked; the reason after it is free.
  const QString expected = QStringLiteral("Malformed registry file '%1', line 4: ").arg(hive.FileName());
  const test::Error error = test::errorOf([&] { hive.OpenKey(kSettings, true); });
  EXPECT_EQ(error.first, QStringLiteral("ERegistryFormatError"));
  EXPECT_TRUE(error.second.startsWith(expected)) << qPrintable(error.second);
  EXPECT_THROW(hive.OpenKeyReadOnly(kSettings), ERegistryFormatError);
  EXPECT_THROW(hive.DeleteKey(kSettings), ERegistryFormatError);
  // Even a Modify whose callback changes nothing must fail, and the file bytes must stay exactly
  // as written.
  EXPECT_THROW(hive.Modify([](RegistryTree&) { return true; }), ERegistryFormatError);
  EXPECT_EQ(fileBytes(), malformed);
}

TEST_F(RegistryHiveTest, FileIsPrivateToTheUser) {
  // With umask 022 a new file would normally be 0644, so 0600 shows the hive sets the mode itself.
  const mode_t previous = ::umask(022);
  hive.OpenKey(kSettings, true)->WriteString(QStringLiteral("PASSWORD"), QStringLiteral("secret"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(hive.FileName()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A file that a user made readable is private again after the next write.
  ::chmod(QFile::encodeName(hive.FileName()).constData(), 0644);
  hive.OpenKey(kSettings, true)->WriteString(QStringLiteral("PASSWORD"), QStringLiteral("other"));
  ASSERT_EQ(::stat(QFile::encodeName(hive.FileName()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const QString exported = dir.filePath(QStringLiteral("export.reg"));
  // Exported files get the same private mode.
  hive.ExportTo(exported);
  ASSERT_EQ(::stat(QFile::encodeName(exported).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ::umask(previous);
}

TEST_F(RegistryHiveTest, UnwritableLocationMeansTheKeyCannotBeOpened) {
  // An empty regular file at the hive's path makes the blocked hive's parent directory impossible
  // to create.
  writeFile("");
  RegistryHive blocked(hive.FileName() + QStringLiteral("/below/registry.reg"));
  // With create, an unwritable location gives nullptr, while Modify throws.
  EXPECT_EQ(blocked.OpenKey(kSettings, true), nullptr);
  EXPECT_THROW(blocked.Modify([](RegistryTree&) { return true; }), ERegistryException);
}

TEST_F(RegistryHiveTest, ImportAppliesAllOrNothing) {
  hive.OpenKey(kSettings, true)->WriteString(QStringLiteral("Old"), QStringLiteral("1"));
  const QString import = dir.filePath(QStringLiteral("import.reg"));
  auto writeImport = [&](const QByteArray& bytes) {
    QFile file(import);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  };
  // A good value comes before a bad line in a later section. The format error must leave even the
  // good value unapplied.
  writeImport(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\orvsoftware\\ORV Dashboard]\n"
      "\"New\"=\"2\"\n"
      "[HKEY_CURRENT_USER\\Software\\orvsoftware\\ORV Dashboard]\n"
      "\"Old\"=nonsense\n");
  EXPECT_THROW(hive.ImportFrom(import), ERegistryFormatError);
  const auto key = hive.OpenKeyReadOnly(kSettings);
  EXPECT_FALSE(key->ValueExists(QStringLiteral("New")));

  // "Old"=- removes the value, so only New remains after this import.
  writeImport(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\orvsoftware\\ORV Dashboard]\n"
      "\"New\"=\"2\"\n"
      "\"Old\"=-\n");
  hive.ImportFrom(import);
  // key was opened before the import and sees its result.
  EXPECT_EQ(key->ValueNames(), QStringList{QStringLiteral("New")});
}

// Settings are written from the UI thread and from worker threads.
TEST_F(RegistryHiveTest, ThreadsWritingAtOnceLoseNothing) {
  // Two threads, each with its own hive on the same file, write 150 distinct names apiece. All 300
  // must survive, so neither read-modify-write may overwrite the other's.
  constexpr int kPerThread = 150;
  auto writer = [this](QChar prefix) {
    RegistryHive own(hive.FileName());
    for (int i = 0; i < kPerThread; ++i) own.OpenKey(kSettings, true)->WriteInteger(prefix + QString::number(i), i);
  };
  std::thread first(writer, QLatin1Char('a'));
  std::thread second(writer, QLatin1Char('b'));
  first.join();
  second.join();
  EXPECT_EQ(hive.OpenKeyReadOnly(kSettings)->ValueNames().size(), 2 * kPerThread);
}

TEST_F(RegistryHiveTest, LockLeftByADeadWriterDoesNotBlock) {
  QDir().mkpath(QFileInfo(hive.FileName()).absolutePath());
  // The child process takes the lock and ends with _exit, which skips QLockFile's destructor, so
  // the lock file stays behind with a dead owner.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A writer that dies holding the lock.
    QLockFile lock(lockFileName());
    ::_exit(lock.tryLock(0) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit status 0 means the child really held the lock.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(QFileInfo::exists(lockFileName()));

  QElapsedTimer timer;
  timer.start();
  const auto key = hive.OpenKey(kSettings, true);
  ASSERT_NE(key, nullptr);
  key->WriteString(QStringLiteral("A"), QStringLiteral("1"));
  // The write must finish within 5 seconds despite the leftover lock.
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(key->ReadString(QStringLiteral("A")), QStringLiteral("1"));
}

// Files a lock file scheme can leave behind when a writer is killed while
// creating one, before the owner's id is in it, or when a crash loses their
// data; only their age would tell that they are stale. None of them may
// hold up a write (on the UI thread, at start-up) for long.
TEST_F(RegistryHiveTest, LeftoverLockFilesDoNotHoldUpWrites) {
  // Each case creates its files and then times one write. Each write uses a new value name, so the
  // final count equals the number of cases.
  const struct {
    const char* what;
    std::vector<std::pair<QString, QByteArray>> files;  // suffix to the hive's name, content
  } leftovers[] = {
      {"empty lock", {{QStringLiteral(".lock"), QByteArray()}}},
      {"zeroed lock", {{QStringLiteral(".lock"), QByteArray(64, '\0')}}},
      {"empty lock and empty lock of its clean-up",
       {{QStringLiteral(".lock"), QByteArray()}, {QStringLiteral(".lock.rmlock"), QByteArray()}}},
  };
  // Creates the directory and an empty hive file for the lock files to sit beside; an empty file
  // must read as an empty registry.
  writeFile("");
  for (const auto& [what, files] : leftovers) {
    for (const auto& [suffix, content] : files) {
      QFile file(hive.FileName() + suffix);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(content);
    }
    // The case's description doubles as the value name written.
    EXPECT_LT(timedWrite(QString::fromLatin1(what)), 5000) << what;
  }
  const auto key = hive.OpenKeyReadOnly(kSettings);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ValueNames().size(), std::size(leftovers));
}

// A live writer's lock is respected however old it looks.
TEST_F(RegistryHiveTest, LiveLockIsRespectedHoweverOld) {
  // locked tells the test the holder is inside Modify with the lock taken; release lets the holder
  // finish.
  std::promise<void> locked;
  std::promise<void> release;
  auto holder = std::async(std::launch::async, [&] {
    hive.Modify([&](RegistryTree& tree) {
      // Backdating the lock file by an hour makes it look stale by age while its owner is alive.
      const timeval anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      EXPECT_EQ(::utimes(QFile::encodeName(lockFileName()).constData(), anHourAgo), 0);
      locked.set_value();
      release.get_future().wait();
      tree.make(*CurrentUserKeyPath(kSettings)).setValue(RegistryValue::String(QStringLiteral("First"), {}));
      return true;
    });
  });
  // From here until release, the holder is guaranteed to hold the lock.
  locked.get_future().wait();

  // Uses the same hive object from a second thread, so the wait is on the lock and not on anything
  // the holder's object holds.
  auto waiter = std::async(std::launch::async, [this] { return timedWrite(QStringLiteral("Second")); });
  // Nothing to wait for but the absence of the write: give it a few hundred
  // attempts at the lock.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  // No file yet: neither the holder nor the waiter has saved.
  EXPECT_FALSE(QFileInfo::exists(hive.FileName()));
  release.set_value();
  holder.get();
  waiter.get();
  const auto key = hive.OpenKeyReadOnly(kSettings);
  ASSERT_NE(key, nullptr);
  // "First" before "Second" shows the waiter wrote only after the holder released the lock.
  EXPECT_EQ(key->ValueNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
}

TEST(RegistryHiveLocation, EnvironmentChoosesTheFile) {
  // qgetenv returns a null array for an unset variable, which the end of the test uses to unset
  // instead of leaving it set to empty.
  const QByteArray savedFile = qgetenv("ORV_REGISTRY_FILE");
  const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("ORV_REGISTRY_FILE", "/somewhere/hive.reg");
  // ORV_REGISTRY_FILE, when set, is used as the file name as it stands.
  EXPECT_EQ(RegistryHive::DefaultFileName(), QStringLiteral("/somewhere/hive.reg"));
  qunsetenv("ORV_REGISTRY_FILE");
  qputenv("XDG_CONFIG_HOME", "/config");
  // Without it, the file lies under XDG_CONFIG_HOME in a fixed subpath.
  EXPECT_EQ(RegistryHive::DefaultFileName(), QStringLiteral("/config/orvsoftware/registry.reg"));
  qputenv("ORV_REGISTRY_FILE", savedFile);
  qputenv("XDG_CONFIG_HOME", savedConfig);
  if (savedFile.isNull()) qunsetenv("ORV_REGISTRY_FILE");
  if (savedConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orv
