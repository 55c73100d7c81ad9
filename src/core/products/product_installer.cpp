/*
 * Installs a downloaded product archive by extracting it into a folder beside itself, running its
 * setup.exe through the elevated runner with switches from SetupParameters, and scanning the
 * setup's log for a known error phrase. The outcome goes to the page's log and JSON callbacks and,
 * when the settings allow, to a desktop notification. The extraction folder is removed after every
 * attempt that gets past the first check. Failures before the setup runs go through
 * ReportInstallFailure, which prefers the download step's own error2.txt. Uninstalling runs the
 * recorded uninstaller the same way and reports success whatever it did.
 */
#include "core/products/product_installer.h"

#include "core/bridge/dashboard_page.h"
#include "core/products/setup_command_line.h"
#include "lib/text/text_trim.h"
#include "lib/utils.h"
#include "platform/elevated.h"
#include "platform/notifications.h"
#include "settings/dashboard_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <array>

namespace orv {

namespace {

// The setup must sit at the top of the extracted folder; runSetup treats an archive without it as
// a failed install.
const QString kSetupName = QStringLiteral("setup.exe");
const QString kErrorFileName = QStringLiteral("error2.txt");

// Phrases product setups write into their log when they fail, in order of
// precedence: the specific causes before the bare word.
const std::array<QString, 3> kInstallErrors{
    QStringLiteral("No active internet connection available"),
    QStringLiteral("Incompatible or no ORV ZYN Core installation found"),
    QStringLiteral("Error"),
};

}  // namespace

const QString TORVDashboardProductInstaller::NotificationName = QStringLiteral("ORVDashboard");
const QString TORVDashboardProductInstaller::NotificationTitle = QStringLiteral("ORV Dashboard Notification");

TORVDashboardProductInstaller::TORVDashboardProductInstaller(const TORVDashboardSettings& ASettings,
                                                             Elevated& AElevated, Notifications& ANotifications,
                                                             TORVDashboardPage& APage, const ZipLimits& ALimits)
    : FSettings(ASettings), FElevated(AElevated), FNotifications(ANotifications), FPage(APage), FLimits(ALimits) {}

void TORVDashboardProductInstaller::InstallProduct(const TORVDashboardDownload* ADownload) {
  // A null record reaches ReportInstallFailure, which returns at once, so nothing at all is logged
  // for it.
  if (!ADownload || !ADownload->FilePresent()) {
    ReportInstallFailure(ADownload);
    return;
  }
  // Example: "C:/dl/Foo_1.2.zip" gives "C:/dl/" + "Foo_1.2", a folder named after the archive
  // beside it.
  const QString extractionFolder = ADownload->FileDirectory() + ADownload->FileNameNoExt();
  if (!runSetup(*ADownload, extractionFolder)) ReportInstallFailure(ADownload);
  // Runs whether runSetup succeeded or not, so no extracted setup stays on disk; a failed removal
  // is ignored.
  RemoveExtractionFolder(extractionFolder);
}

bool TORVDashboardProductInstaller::runSetup(const TORVDashboardDownload& ADownload, const QString& AExtractionFolder) {
  // Files left by an interrupted earlier attempt must not mix with this
  // archive's: a stale setup.exe would run in place of a missing one.
  RemoveExtractionFolder(AExtractionFolder);
  // A damaged or non-zip file fails here, before the "Extracting" line is logged.
  if (!IsValidZipArchive(ADownload.FilePath())) return false;
  FPage.Log(QStringLiteral("Extracting Product: ") + ADownload.FileName());
  const ZipExtractResult extracted = ExtractZipArchive(ADownload.FilePath(), AExtractionFolder, FLimits);
  if (!extracted.ok()) {
    TORVZYNDashUtils::Log(
        QStringLiteral("Extracting %1 failed at %2: %3").arg(ADownload.FilePath(), extracted.entry, extracted.message));
    return false;
  }
  FPage.Log(QStringLiteral("Product ") + ADownload.FileName() + QStringLiteral(" finished extracting!"));

  const QString setupFolder = TORVZYNDashUtils::AddBackslash(AExtractionFolder);
  // Only the top level counts: a setup.exe nested in a subfolder is treated as missing.
  if (!QFileInfo(setupFolder + kSetupName).isFile()) return false;

  const QString productName = ADownload.ProductName().isEmpty() ? ADownload.FileNameNoExt() : ADownload.ProductName();
  // Registered downloads go below the registered install folder and the rest below the trial one.
  const QString installFolder =
      TORVZYNDashUtils::AddBackslash(ADownload.Registered() ? FSettings.ReadInstallDirReg()
                                                            : FSettings.ReadInstallDirTrial()) +
      productName;
  // A folder that could break out of its quotes on the setup's command
  // line is refused, never altered.
  const std::optional<QString> parameters = SetupParameters(installFolder, FSettings.ReadSilent());
  // A refused folder counts as a failed install, and the setup is never started.
  if (!parameters) return false;

  // A log of an earlier run must not speak for this one.
  const QString logFile = TORVZYNDashUtils::AddBackslash(FSettings.GetLogFolder()) + ADownload.ProductName() +
                          QLatin1Char('_') + ADownload.ProductVersion() + QStringLiteral(".log");
  if (QFileInfo::exists(logFile)) QFile::remove(logFile);

  FPage.Log(QStringLiteral("Installing ") + productName);
  // The outcome rests on the setup's log alone: setups report problems
  // there, and their exit codes are not consistent.
  RunElevated(setupFolder, kSetupName, *parameters);

  // No log after the run gives an empty error, so the install counts as clean.
  const QString error = QFileInfo::exists(logFile) ? ParseInstallLog(logFile) : QString();
  if (error.isEmpty())
    FPage.Log(productName + QStringLiteral(" finished installing!"));
  else
    FPage.Log(productName + QStringLiteral(" finished installing with errors!<BR>") + error);

  // Reached even when the log names an error; true only tells InstallProduct not to report a
  // failure.
  FPage.ProductInstallFinished(ADownload.GenerateJSON());
  ShowNotification(productName + QStringLiteral(" finished installing!"));
  return true;
}

void TORVDashboardProductInstaller::UninstallProduct(const TORVDashboardInstall* AInstall) {
  // Returns without any log line when the record, the uninstaller file or the install folder is
  // missing.
  if (!AInstall || !QFileInfo(AInstall->UninstallLink()).isFile() || !AInstall->PathExists()) return;
  FPage.Log(QStringLiteral("Uninstalling ") + AInstall->Name());

  const QFileInfo uninstaller(AInstall->UninstallLink());
  // The uninstaller runs from its own folder, and its exit code is discarded.
  RunElevated(TORVZYNDashUtils::AddBackslash(uninstaller.path()), uninstaller.fileName(),
              UninstallParameters(FSettings.ReadSilent()));

  const QString done = QStringLiteral("Uninstall ") + AInstall->Name() + QStringLiteral(" successful");
  FPage.Log(done);
  FPage.ProductUninstallFinished(AInstall->GenerateJSON());
  ShowNotification(done);
}

void TORVDashboardProductInstaller::ReportInstallFailure(const TORVDashboardDownload* ADownload) {
  if (!ADownload) return;
  // The download step may leave its own account of what went wrong.
  QFile errorFile(ADownload->FileDirectory() + kErrorFileName);
  // When the file opens, its trimmed text replaces the generic sentence entirely, even if that
  // text is empty.
  if (errorFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
    FPage.Log(TrimSpaceAndControl(QString::fromUtf8(errorFile.readAll())));
    return;
  }
  FPage.Log(QStringLiteral("There was an error downloading or installing %1").arg(ADownload->ProductName()));
}

QString TORVDashboardProductInstaller::ParseInstallLog(const QString& ALogFile) {
  QFile file(ALogFile);
  if (!file.exists()) return QString();
  // Logged whenever the file exists, even if it then cannot be opened.
  FPage.Log(QStringLiteral("Parsing log file"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
  QTextStream lines(&file);
  QString line;
  // Reading stops at the first line that carries a phrase. Example: "Error: No active internet
  // connection available" returns the connection phrase, because it is checked before the bare
  // "Error".
  while (lines.readLineInto(&line)) {
    const QString error = MatchInstallError(line);
    if (!error.isEmpty()) return error;
  }
  return QString();
}

QString TORVDashboardProductInstaller::MatchInstallError(const QString& ALine) {
  for (const QString& phrase : kInstallErrors)
    if (ALine.contains(phrase, Qt::CaseSensitive)) return phrase;
  return QString();
}

int TORVDashboardProductInstaller::RunElevated(const QString& AFolder, const QString& AFile,
                                               const QString& AParameters) {
  return FElevated.Run(AFolder, AFile, AParameters);
}

void TORVDashboardProductInstaller::ShowNotification(const QString& ABody) {
  // Only the desktop notification depends on this setting; the page log is written either way.
  if (FSettings.ReadInstallNotifications()) FNotifications.Show(NotificationName, NotificationTitle, ABody);
}

}  // namespace orv
