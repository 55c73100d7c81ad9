#include "platform/registry_hive.h"

#include "platform/file_lock.h"
#include "platform/registry_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace orv {

namespace {

// Writers hold the lock for a few milliseconds; a lock held longer than this
// belongs to a process that hangs.
constexpr int kLockTimeoutMs = 20000;

[[noreturn]] void throwInvalidType(const QString& name) {
  throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

[[noreturn]] void throwSetFailed(const QString& name) {
  throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
}

// The hive's cross-process lock on "<file>.lock".
class HiveLock {
public:
  explicit HiveLock(const QString& hiveFile) : lock_(hiveFile + QStringLiteral(".lock"), kLockTimeoutMs) {
    if (lock_.Result() == FileLock::Outcome::Busy)
      throw ERegistryException(QStringLiteral("The registry file '%1' stays locked by another process").arg(hiveFile));
    if (lock_.Result() != FileLock::Outcome::Held)
      throw ERegistryException(QStringLiteral("Cannot lock the registry file '%1'").arg(hiveFile));
  }

private:
  FileLock lock_;
};

void openForReading(QFile& file) {
  if (!file.open(QIODevice::ReadOnly))
    throw ERegistryException(QStringLiteral("Cannot read the file '%1': %2").arg(file.fileName(), file.errorString()));
}

QByteArray readFile(const QString& fileName) {
  QFile file(fileName);
  openForReading(file);
  return file.readAll();
}

// Which file a name stands for, and in which state. Every change of the
// hive replaces the file (another inode); an editor that writes in place
// changes its size or modification time.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  static FileStamp Of(const struct stat& status) {
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
  }
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

// A file changed less than this before it was read may change again
// without another stamp: file systems stamp times from a coarse clock (a
// few milliseconds, a second or more on some), so a second write of the
// same size in the same tick looks like the first.
constexpr qint64 kSettleNs = 1'000'000'000;

qint64 nanoseconds(const timespec& time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

FileStamp stampOf(const QString& fileName) {
  struct stat status {};
  if (::stat(QFile::encodeName(fileName).constData(), &status) != 0) return {};
  return FileStamp::Of(status);
}

void copyInto(const RegistryTreeKey& from, RegistryTreeKey& to) {
  for (const RegistryValue& value : from.values()) to.setValue(value);
  for (const auto& subkey : from.subkeys()) copyInto(*subkey, to.addSubkey(subkey->name()));
}

// The old file stays until the new one is whole on disk. Unbuffered, so a
// full disk fails the write itself (a buffered QSaveFile's commit reports
// success when its last flush failed); synced before the rename, so a
// failure the file system reports late fails here too.
void save(const QString& fileName, const QByteArray& bytes) {
  QSaveFile file(fileName);
  // QSaveFile creates its file with the umask's permissions.
  bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(bytes) == bytes.size();
  QString error = file.errorString();
  if (ok && ::fsync(file.handle()) != 0) {
    ok = false;
    error = QString::fromLocal8Bit(strerror(errno));
  }
  if (ok) {
    ok = file.commit();
    error = file.errorString();
  } else {
    file.cancelWriting();
  }
  if (!ok) throw ERegistryWriteError(QStringLiteral("Cannot write the registry file '%1': %2").arg(fileName, error));
}

class HiveKey final : public RegistryKey {
public:
  HiveKey(RegistryHive hive, QString path, QStringList treePath, bool readOnly)
      : hive_(std::move(hive)), path_(std::move(path)), treePath_(std::move(treePath)), readOnly_(readOnly) {}

  QString Path() const override { return path_; }

  bool ValueExists(const QString& name) const override {
    const auto tree = hive_.Snapshot();
    return value(*tree, name) != nullptr;
  }

  std::optional<QString> ReadString(const QString& name) const override {
    const auto tree = hive_.Snapshot();
    const RegistryValue* found = value(*tree, name);
    if (!found) return std::nullopt;
    if (found->type == kRegSz) return found->text;
    if (found->type == kRegExpandSz) return RegistryUtf16Text(RegistryHexBytes(found->raw).value_or(QByteArray()));
    throwInvalidType(name);
  }

  std::optional<qint32> ReadInteger(const QString& name) const override {
    const auto tree = hive_.Snapshot();
    const RegistryValue* found = value(*tree, name);
    if (!found) return std::nullopt;
    if (found->type != kRegDword) throwInvalidType(name);
    return static_cast<qint32>(found->number);
  }

  std::optional<bool> ReadBool(const QString& name) const override {
    const auto number = ReadInteger(name);
    if (!number) return std::nullopt;
    return *number != 0;
  }

  void WriteString(const QString& name, const QString& text) override { write(RegistryValue::String(name, text)); }

  void WriteInteger(const QString& name, qint32 number) override {
    write(RegistryValue::Dword(name, static_cast<quint32>(number)));
  }

  void WriteBool(const QString& name, bool flag) override { write(RegistryValue::Dword(name, flag ? 1 : 0)); }

  bool DeleteValue(const QString& name) override {
    if (readOnly_) return false;
    bool removed = false;
    hive_.Modify([&](RegistryTree& tree) {
      RegistryTreeKey* key = tree.find(treePath_);
      removed = key && key->removeValue(name);
      return removed;
    });
    return removed;
  }

  QStringList SubkeyNames() const override {
    const auto tree = hive_.Snapshot();
    QStringList names;
    if (const RegistryTreeKey* key = tree->find(treePath_)) {
      for (const auto& subkey : key->subkeys()) names.append(subkey->name());
    }
    return names;
  }

  QStringList ValueNames() const override {
    const auto tree = hive_.Snapshot();
    QStringList names;
    if (const RegistryTreeKey* key = tree->find(treePath_)) {
      for (const RegistryValue& v : key->values()) names.append(v.name);
    }
    return names;
  }

private:
  const RegistryValue* value(const RegistryTree& tree, const QString& name) const {
    const RegistryTreeKey* key = tree.find(treePath_);
    return key ? key->value(name) : nullptr;
  }

  void write(const RegistryValue& value) {
    if (readOnly_ || !IsStorableName(value.name)) throwSetFailed(value.name);
    hive_.Modify([&](RegistryTree& tree) {
      // What is there already is not written again: a start that records
      // an unchanged value leaves the file alone.
      if (const RegistryTreeKey* key = tree.find(treePath_))
        if (const RegistryValue* old = key->value(value.name); old && *old == value) return false;
      tree.make(treePath_).setValue(value);
      return true;
    });
  }

  RegistryHive hive_;
  QString path_;
  QStringList treePath_;
  bool readOnly_;
};

}  // namespace

std::optional<QStringList> CurrentUserKeyPath(const QString& path) {
  auto names = SplitKeyPath(path);
  if (names) names->prepend(QStringLiteral("HKEY_CURRENT_USER"));
  return names;
}

// The last parse of the file and the state of the file it was made from.
struct RegistryHive::ParsedFile {
  std::mutex mutex;
  FileStamp stamp;
  // The file had not changed for a while when it was read (kSettleNs).
  bool settled = false;
  std::shared_ptr<const RegistryTree> tree;
};

RegistryHive::RegistryHive(QString fileName)
    : fileName_(std::move(fileName)), parsed_(std::make_shared<ParsedFile>()) {}

QString RegistryHive::DefaultFileName() {
  const QString file = qEnvironmentVariable("ORV_REGISTRY_FILE");
  if (!file.isEmpty()) return file;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/orvsoftware/registry.reg");
}

RegistryTree RegistryHive::Load() const {
  RegistryTree tree;
  if (QFileInfo::exists(fileName_)) ApplyRegistryFile(ParseRegistryFile(readFile(fileName_), fileName_), tree);
  return tree;
}

std::shared_ptr<const RegistryTree> RegistryHive::Snapshot() const {
  const FileStamp now = stampOf(fileName_);
  const std::lock_guard lock(parsed_->mutex);
  if (parsed_->tree && parsed_->settled && parsed_->stamp == now) return parsed_->tree;
  timespec readAt{};
  ::clock_gettime(CLOCK_REALTIME, &readAt);
  auto tree = std::make_shared<RegistryTree>();
  FileStamp parsedStamp;
  if (now.exists) {
    // The stamp of the file actually read, taken before reading it: the
    // file may have been replaced since the look above, or be written to
    // while it is read.
    QFile file(fileName_);
    openForReading(file);
    struct stat status {};
    if (::fstat(file.handle(), &status) == 0) parsedStamp = FileStamp::Of(status);
    ApplyRegistryFile(ParseRegistryFile(file.readAll(), fileName_), *tree);
  }
  parsed_->stamp = parsedStamp;
  parsed_->settled = !parsedStamp.exists || nanoseconds(parsedStamp.modified) + kSettleNs <= nanoseconds(readAt);
  parsed_->tree = std::move(tree);
  return parsed_->tree;
}

void RegistryHive::Modify(const std::function<bool(RegistryTree&)>& change) {
  const QString folder = QFileInfo(fileName_).absolutePath();
  if (!QDir().mkpath(folder)) throw ERegistryException(QStringLiteral("Cannot create the folder '%1'").arg(folder));
  const HiveLock lock(fileName_);
  RegistryTree tree = Load();
  if (change(tree)) save(fileName_, FormatRegistryFile(tree));
}

void RegistryHive::ExportTo(const QString& exportFile, const QStringList& treePath) const {
  const RegistryTree tree = Load();
  const RegistryTreeKey* key = tree.find(treePath);
  if (!key)
    throw ERegistryException(QStringLiteral("The key '%1' does not exist").arg(treePath.join(QLatin1Char('\\'))));
  RegistryTree exported;
  copyInto(*key, exported.make(treePath));
  save(exportFile, FormatRegistryFile(exported));
}

void RegistryHive::ImportFrom(const QString& importFile) {
  const auto sections = ParseRegistryFile(readFile(importFile), importFile);
  Modify([&](RegistryTree& tree) {
    ApplyRegistryFile(sections, tree);
    return true;
  });
}

std::unique_ptr<RegistryKey> RegistryHive::open(const QString& path, Missing missing, bool readOnly) {
  const auto treePath = CurrentUserKeyPath(path);
  if (!treePath) return nullptr;
  try {
    if (!Snapshot()->find(*treePath) && missing != Missing::ReadsEmpty) {
      if (missing == Missing::Fails) return nullptr;
      Modify([&](RegistryTree& tree) {
        if (tree.find(*treePath)) return false;
        tree.make(*treePath);
        return true;
      });
    }
  } catch (const ERegistryFormatError&) {
    throw;
  } catch (const ERegistryException&) {
    return nullptr;  // unreadable or unwritable: the key cannot be opened
  }
  return std::make_unique<HiveKey>(*this, path, *treePath, readOnly);
}

std::unique_ptr<RegistryKey> RegistryHive::OpenKey(const QString& path, bool create) {
  return open(path, create ? Missing::IsCreated : Missing::Fails, false);
}

std::unique_ptr<RegistryKey> RegistryHive::OpenKeyReadOnly(const QString& path) {
  return open(path, Missing::Fails, true);
}

std::unique_ptr<RegistryKey> RegistryHive::OpenKeyForReading(const QString& path) {
  return open(path, Missing::ReadsEmpty, true);
}

bool RegistryHive::KeyExists(const QString& path) { return OpenKeyReadOnly(path) != nullptr; }

bool RegistryHive::DeleteKey(const QString& path) {
  const auto treePath = CurrentUserKeyPath(path);
  if (!treePath || treePath->size() < 2) return false;
  bool removed = false;
  Modify([&](RegistryTree& tree) {
    removed = tree.remove(*treePath);
    return removed;
  });
  return removed;
}

}  // namespace orv
