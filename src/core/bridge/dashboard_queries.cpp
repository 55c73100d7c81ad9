#include "core/bridge/dashboard_queries.h"

#include "core/dashboard_status.h"
#include "core/products/product_catalogue.h"
#include "core/rooms/account_products.h"
#include "core/rooms/kitwright_coordinator.h"
#include "core/rooms/options_session.h"
#include "lib/text/text_escape.h"
#include "lib/text/text_file.h"
#include "lib/utils.h"
#include "settings/dashboard_settings.h"

#include <QDir>
#include <QUrl>

#include <utility>

namespace orv {

namespace {

const QString kKitwrightLog = QStringLiteral("Logs/orv.log.html");
// The most of the log's file one answer reads.
constexpr qint64 kKitwrightLogAnswerBytes = qint64(1) << 20;
const QString kActionNotFound = QStringLiteral("{\"action not found\"}");

QString boolText(bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); }

QString statusText(const TORVDashboardStatuses& AStatus) {
  const bool installing = AStatus.Has(sInstalling);
  const bool downloading = AStatus.Has(sDownloading);
  if (installing && downloading) return QStringLiteral("DownloadInstall");
  if (installing) return QStringLiteral("Install");
  if (downloading) return QStringLiteral("Download");
  return {};
}

// {"Products": [...]} around the JSON of each record of the list.
template <class TList>
QString productListAnswer(const TList& AList) {
  QStringList entries;
  for (const auto& entry : AList) entries << entry->GenerateJSON();
  return QStringLiteral("{\"Products\": [") + entries.join(QLatin1Char(',')) + QStringLiteral("]}");
}

// The package manager's log below its folder. Built from the folder, not by
// cutting "orv.exe" out of the program's path, which would also cut it out
// of folder names.
QString kitwrightLogFile(const TORVDashboardSettings& ASettings) {
  return ASettings.ReadKitwrightDir() + kKitwrightLog;
}

// A file URL of the package manager's log, absolute even when the package
// manager's folder is not set (then it is the current folder).
QString kitwrightLogURL(const TORVDashboardSettings& ASettings) {
  return QUrl::fromLocalFile(QDir::current().absoluteFilePath(kitwrightLogFile(ASettings)))
      .toString(QUrl::FullyEncoded);
}

// The newest part of the package manager's log: the log grows with every
// run, and the whole of it would soon outgrow what one answer can carry.
// Older lines are named by a first line saying where they are.
QString kitwrightLogText(const TORVDashboardSettings& ASettings) {
  const QString file = kitwrightLogFile(ASettings);
  TTextFileTail tail = ReadTextFileTail(file, kKitwrightLogAnswerBytes);
  if (!tail.Cut) return std::move(tail.Text);
  return QStringLiteral("<p>The log is longer; its older lines are in %1</p>\n")
             .arg(QDir::toNativeSeparators(file).toHtmlEscaped()) +
         tail.Text;
}

using TSources = TORVDashboardQuerySources;

// An answer that only reads may be given ahead (TORVDashboardQueries); the
// others open, start, ask or write something, and wait for the page's read.
enum TAhead : bool { AnsweredWhenRead = false, AnswersAhead = true };
// A list query forgets the action once answered.
enum TClears : bool { KeepsAction = false, ClearsAction = true };

}  // namespace

struct TORVDashboardQueries::TRoute {
  const char16_t* Name;
  QString (*Answer)(const TSources& S);
  TClears Clears;
  TAhead Ahead;
};

namespace {

using TRoute = TORVDashboardQueries::TRoute;

// Every query of the page, in the order a message's name is looked up.
const TRoute kRoutes[] = {
    {u"GETSTATUS", [](const TSources& S) { return statusText(S.Status); }, KeepsAction, AnswersAhead},
    {u"GETIDERUNNING",
     [](const TSources& S) { return boolText(S.Catalogue.IsProcessRunning(QStringLiteral("bds.exe"))); }, KeepsAction,
     AnswersAhead},
    {u"GETKITWRIGHTEXISTS", [](const TSources& S) { return boolText(S.Settings.KitwrightExists()); }, KeepsAction,
     AnswersAhead},
    {u"GETKITWRIGHTLOG",
     [](const TSources& S) {
       const QString url = kitwrightLogURL(S.Settings);
       TORVZYNDashUtils::OpenURL(S.DesktopShell, url);
       return url;
     },
     KeepsAction, AnsweredWhenRead},
    {u"GETKITWRIGHTLOGTEXT", [](const TSources& S) { return kitwrightLogText(S.Settings); }, KeepsAction, AnswersAhead},
    {u"GETKITWRIGHTDIR", [](const TSources& S) { return S.Settings.ReadKitwrightDir(); }, KeepsAction, AnswersAhead},
    {u"GETKITWRIGHTREADDELPHIVERSIONS",
     [](const TSources& S) {
       QStringList discarded;
       S.Kitwright.ReadDelphiVersions(discarded);
       return QString();
     },
     KeepsAction, AnsweredWhenRead},
    {u"GETKITWRIGHTWRITEDELPHIVERSIONS",
     [](const TSources& S) {
       S.Kitwright.WriteDelphiVersions({});
       return QString();
     },
     KeepsAction, AnsweredWhenRead},
    {u"GETDASHBOARDVERSION", [](const TSources& S) { return S.Version; }, KeepsAction, AnswersAhead},
    {u"GETPRODUCTNOTIFICATIONS", [](const TSources& S) { return boolText(S.Settings.ReadProductNotifications()); },
     KeepsAction, AnswersAhead},
    // A rescan changes only the catalogue's own list, which every action
    // scans again before it uses it: answering ahead changes nothing else.
    {u"GETINSTALLEDPRODUCTS",
     [](const TSources& S) {
       S.Catalogue.ScanInstalls();
       return productListAnswer(S.Catalogue.InstallList());
     },
     ClearsAction, AnswersAhead},
    {u"GETDOWNLOADEDPRODUCTS",
     [](const TSources& S) {
       S.Catalogue.ScanDownloads();
       return productListAnswer(S.Catalogue.DownloadList());
     },
     ClearsAction, AnswersAhead},
    {u"GETREGISTEREDPRODUCTS", [](const TSources& S) { return productListAnswer(S.Account.RefreshRegisteredList()); },
     ClearsAction, AnsweredWhenRead},
    // The rows of the last completed refresh; the one started here shows
    // in a later query.
    {u"GETKITWRIGHTPRODUCTSTATUS",
     [](const TSources& S) {
       S.Kitwright.StartKitwright();
       return productListAnswer(S.Kitwright.ProductStatusList());
     },
     ClearsAction, AnsweredWhenRead},
    {u"GETUSERCREDENTIALS",
     [](const TSources& S) {
       return QStringLiteral("{\"Username\": %1, \"Code\": %2}")
           .arg(JsonQuote(S.Settings.ReadUserName()), JsonQuote(S.Settings.ReadPassword()));
     },
     KeepsAction, AnswersAhead},
    {u"GETIDETHEME", [](const TSources& S) { return QStringLiteral("{\"IDETheme\": %1}").arg(JsonQuote(S.Theme)); },
     KeepsAction, AnswersAhead},
    // The dashboard runs in a window of its own, inside no IDE.
    {u"GETIDEVERSION", [](const TSources&) { return QStringLiteral("{\"IDE\": \"\"}"); }, KeepsAction, AnswersAhead},
    {u"GETOPTIONSDIALOG",
     [](const TSources& S) {
       S.Options.ShowOptionsDialog();
       return QStringLiteral("{}");
     },
     KeepsAction, AnsweredWhenRead},
};

const TRoute* findRoute(QStringView AName) {
  for (const TRoute& route : kRoutes)
    if (AName == QStringView(route.Name)) return &route;
  return nullptr;
}

}  // namespace

void TORVDashboardQueries::MessageArrived() {
  FQuerySent = false;
  FAnsweredAhead = nullptr;
}

bool TORVDashboardQueries::Remember(QStringView AEventName) {
  const TRoute* query = findRoute(AEventName);
  if (!query) return false;
  FQuery = query;
  FQuerySent = true;
  return true;
}

QString TORVDashboardQueries::Action() const { return FQuery ? QString::fromUtf16(FQuery->Name) : QString(); }

QString TORVDashboardQueries::Answer() {
  if (!FQuery) return kActionNotFound;
  QString answer = FQuery->Answer(FSources);
  if (FQuery->Clears) FQuery = nullptr;
  return answer;
}

std::optional<QString> TORVDashboardQueries::AnswerAhead() {
  FAnsweredAhead = nullptr;
  if (!std::exchange(FQuerySent, false) || !FQuery || !FQuery->Ahead) return std::nullopt;
  QString answer = FQuery->Answer(FSources);
  FAnsweredAhead = FQuery;
  return answer;
}

void TORVDashboardQueries::AheadTaken() {
  const TRoute* query = std::exchange(FAnsweredAhead, nullptr);
  if (query && query->Clears) FQuery = nullptr;
}

}  // namespace orv
