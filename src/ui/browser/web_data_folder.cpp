/*
 * Builds the engine data folder path from a cache folder and a name, keeps a process-wide list of
 * which instance has claimed which folder, and deletes a data folder with retries. Claims are
 * compared in canonical absolute form, so two spellings of one folder match. An instance may hold
 * several claims, duplicates included.
 */
#include "ui/browser/web_data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <vector>

namespace orv {

namespace {

struct CachedFolderItem {
  QString FFolder;
  const void* FInstance;
};

std::vector<CachedFolderItem>& Claims() {
  static std::vector<CachedFolderItem> claims;
  return claims;
}

// Relative paths resolve against the current directory, and "." and ".." segments are folded, e.g.
// "a/../b/x" becomes "<current>/b/x".
QString Canonical(const QString& folder) { return QDir::cleanPath(QDir(folder).absolutePath()); }

bool IsPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

}  // namespace

QString FullDataFolderName(const QString& ACacheFolder, const QString& ACacheFolderName) {
  QString folder = ACacheFolder;
  // Example: ("C:/data", "Web") gives "C:/data/Web". An empty cache folder leaves just the name, a
  // relative path.
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  if (IsPlainName(ACacheFolderName)) return folder + ACacheFolderName;
  // completeBaseName drops only the last suffix, e.g. "tool.v2.exe" gives "tool.v2". "EdgeCache"
  // is used only when even that is empty.
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return folder + (program.isEmpty() ? QStringLiteral("EdgeCache") : program);
}

namespace CachedFolders {

void Claim(const QString& AFolder, const void* AInstance) { Claims().push_back({Canonical(AFolder), AInstance}); }

bool ClaimedByOther(const QString& AFolder, const void* AInstance) {
  const QString folder = Canonical(AFolder);
  return std::any_of(Claims().begin(), Claims().end(), [&](const CachedFolderItem& item) {
    return item.FInstance != AInstance && item.FFolder == folder;
  });
}

void ReleaseLast(const void* AInstance) {
  auto& claims = Claims();
  auto it = std::find_if(claims.rbegin(), claims.rend(),
                         [&](const CachedFolderItem& item) { return item.FInstance == AInstance; });
  // base() of a reverse iterator points one past its element, so std::next first shifts it onto
  // the found claim. Only the newest claim of the instance is erased.
  if (it != claims.rend()) claims.erase(std::next(it).base());
}

void ReleaseAll(const void* AInstance) {
  std::erase_if(Claims(), [&](const CachedFolderItem& item) { return item.FInstance == AInstance; });
}

}  // namespace CachedFolders

bool DeleteDataFolder(const QString& AFolder, const QString& ACacheFolder) {
  QDir folder(AFolder);
  // The loop stops once the folder is gone or after 50 attempts, about 50 ms of sleeping at most.
  // A failed attempt may still have deleted part of the contents.
  for (int attempt = 0; attempt < 50 && folder.exists(); ++attempt) {
    if (folder.removeRecursively()) break;
    QThread::msleep(1);
  }
  // rmdir removes only an empty folder, so the cache folder stays while other data folders remain
  // in it. Its result does not affect the return value.
  if (!ACacheFolder.isEmpty()) QDir().rmdir(ACacheFolder);
  return !folder.exists();
}

}  // namespace orv
