/*
 * Drives TORVDashboardBrowser through the fixture's ports: messages sent as the page would send
 * them, reads of the bridge property, and the scripts, dialogs, shell opens and elevated runs they
 * cause. A message is framed, decoded, dispatched on its upper-cased event name, and either
 * remembered as a query for the next read or started as an action whose work runs later on the UI
 * thread. The tests cover engine setup, search URLs, the engine data folder, answers ahead of
 * reads, status flags, log reading, window requests and how failures reach the user.
 */
#include "dashboard_fixture.h"
#include "platform/exception.h"
#include "product_archive.h"
#include "support/error_of.h"
#include "support/small_file_system.h"

#include <QDir>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::Event;
using test::kSite;
using test::Message;

using DashboardBrowserTest = test::DashboardFixture;

TEST_F(DashboardBrowserTest, StartsTheEngineWithTheBridgeAndTheDashboardPage) {
  // The start stores the dashboard's version in the settings; the page URL and the origin both
  // derive from kSite, and the context menu, console, external drops and cache clearing are all
  // off.
  EXPECT_EQ(hive_.OpenKeyReadOnly(TORVDashboardSettings::SettingsKey)->ReadString(QStringLiteral("DASHBOARDVERSION")),
            QStringLiteral("1.2.1.0"));
  EXPECT_EQ(backend_->url, kSite + QStringLiteral("/site/dashboard"));
  EXPECT_EQ(backend_->origin, kSite);
  EXPECT_FALSE(backend_->contextMenu);
  EXPECT_FALSE(backend_->debugConsole);
  EXPECT_FALSE(backend_->externalDrop);
  EXPECT_FALSE(backend_->autoClearCache);

  // A new engine gets the same bridge object again.
  dashboard_->WebBrowser().DeInitialize();
  dashboard_->WebBrowser().Initialize();
  backend_->events.DoEngineInitialized();
  EXPECT_EQ(service_->last->bridges.value(QStringLiteral("DashboardBridge")), bridge_);
}

// A search is the dashboard page with the query, whatever characters it
// holds, as one parameter the page reads back unchanged.
TEST_F(DashboardBrowserTest, ASearchNavigatesToTheDashboardWithTheEncodedQuery) {
  // Spaces become %20 rather than +, reserved characters are percent-encoded, non-ASCII text goes
  // as UTF-8 bytes, and an empty query still gives an empty q parameter.
  const struct {
    const char* query;
    const char* url;
  } cases[] = {
      {"grid", "/site/dashboard/?q=grid"},
      {"a b&c=d#e", "/site/dashboard/?q=a%20b%26c%3Dd%23e"},
      {"Größe ✓", "/site/dashboard/?q=Gr%C3%B6%C3%9Fe%20%E2%9C%93"},
      {"", "/site/dashboard/?q="},
  };
  for (const auto& c : cases) {
    const QString expected = kSite + QLatin1String(c.url);
    // SearchURL and LaunchSearch agree: the launch navigates to exactly the built URL and makes no
    // other engine call.
    EXPECT_EQ(dashboard_->SearchURL(QString::fromUtf8(c.query)), expected) << c.query;
    backend_->calls.clear();
    dashboard_->LaunchSearch(QString::fromUtf8(c.query));
    EXPECT_EQ(backend_->calls, QStringList{QStringLiteral("Navigate ") + expected}) << c.query;
  }
}

// The engine keeps its data beside a program the user owns outside the
// system's folders, in the user's cache folder for an installed one, and
// below the temporary folder for the IDE's plug-in.
TEST_F(DashboardBrowserTest, TheEngineDataFolderFollowsWhereTheProgramLives) {
  // ownCopy is made by the test, so it belongs to the user running it; /usr/bin is a system
  // folder.
  const QString ownCopy = Dir(QStringLiteral("unpacked"));
  ASSERT_TRUE(QDir().mkpath(ownCopy));
  const QString userCache =
      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/orvsoftware/");
  // Outside the plug-in, an own folder gets the data beside the program with a trailing slash and
  // a system folder gets the orvsoftware folder in the user cache; for the plug-in both folders
  // give IDEPlugin under the temporary folder.
  EXPECT_EQ(TORVDashboardBrowser::CacheFolderFor(false, ownCopy), ownCopy + QLatin1Char('/'));
  EXPECT_EQ(TORVDashboardBrowser::CacheFolderFor(false, QStringLiteral("/usr/bin")), userCache);
  EXPECT_EQ(TORVDashboardBrowser::CacheFolderFor(true, ownCopy), QDir::tempPath() + QStringLiteral("/IDEPlugin"));
  EXPECT_EQ(TORVDashboardBrowser::CacheFolderFor(true, QStringLiteral("/usr/bin")),
            QDir::tempPath() + QStringLiteral("/IDEPlugin"));
}

TEST_F(DashboardBrowserTest, MessagesAreFramedDecodedAndDispatchedOnTheirUpperCasedName) {
  struct Case {
    QString message;
    QString action;         // FAction afterwards
    QString productAction;  // FProductAction afterwards
    QStringList pageCalls;
  };
  // A DOWNLOAD custom data holding non-ASCII text, which must be kept and logged as given.
  const QString download = QStringLiteral("{\"EventName\":\"DOWNLOAD\",\"Name\":\"Ä b\",\"Version\":\"1.0\"}");
  // Rows: a lower-case name is upper-cased before dispatch; lower-case keys and extra members
  // still reach GETIDETHEME; a $type member is ignored; a Download action keeps its custom data as
  // the product action and leaves Action empty; an unknown name is logged but sets nothing; a
  // leading space or an altered prefix is not taken as a message, so nothing is logged.
  const Case cases[] = {
      {Event(QStringLiteral("getstatus")), QStringLiteral("GETSTATUS"), {}, {LogScript(QStringLiteral("''"))}},
      {Message(QStringLiteral("{\"eventname\":\"GETIDETHEME\",\"CustomData\":\"x\",\"ID\":7}")),
       QStringLiteral("GETIDETHEME"),
       {},
       {LogScript(QStringLiteral("''"))}},
      {Message(QStringLiteral("{\"$type\":\"X\",\"EVENTNAME\":\"GETKITWRIGHTDIR\"}"), QStringLiteral("[]")),
       QStringLiteral("GETKITWRIGHTDIR"),
       {},
       {LogScript(QStringLiteral("'[]'"))}},
      {Message(QStringLiteral("{\"EventName\":\"Download\"}"), download),
       {},
       download,
       {LogScript(QStringLiteral(
           "'{\\\"EventName\\\":\\\"DOWNLOAD\\\",\\\"Name\\\":\\\"Ä b\\\",\\\"Version\\\":\\\"1.0\\\"}'"))}},
      {Event(QStringLiteral("NOSUCHEVENT")), {}, {}, {LogScript(QStringLiteral("''"))}},
      {QStringLiteral(" ") + Event(QStringLiteral("GETSTATUS")), {}, {}, {}},
      {QStringLiteral("jsevent:/") + Event(QStringLiteral("GETSTATUS")).mid(10), {}, {}, {}},
  };
  for (const Case& c : cases) {
    // A fresh dashboard per row, so Action and ProductAction reflect only that row's message.
    StartDashboard();
    Send(c.message);
    EXPECT_EQ(dashboard_->Action(), c.action) << c.message.toStdString();
    EXPECT_EQ(dashboard_->Downloads().ProductAction(), c.productAction) << c.message.toStdString();
    EXPECT_EQ(PageCalls(), c.pageCalls) << c.message.toStdString();
  }
}

TEST_F(DashboardBrowserTest, AMalformedMessageFailsWithTheReadersMessageAndChangesNothing) {
  const QString announced = QStringLiteral("{\"Name\":\"A\"}");
  // A DOWNLOAD and then a GETSTATUS set a known state, and PageCalls empties the log, so each
  // failing message can be shown to change none of it.
  Send(Message(QStringLiteral("{\"EventName\":\"DOWNLOAD\"}"), announced));
  Send(Event(QStringLiteral("GETSTATUS")));
  PageCalls();
  struct Case {
    QString json;
    test::Error error;
  };
  // Each reader exception keeps its type and message on its way out of Send: a top-level string, a
  // boolean event name, and a text that ends after a colon.
  const Case cases[] = {
      {QStringLiteral("\"GETSTATUS\""),
       {QStringLiteral("EObjectOrArrayExpected"), QStringLiteral("Object or array expected as top-level value")}},
      {QStringLiteral("{\"EventName\":true}"),
       {QStringLiteral("EInvalidStateException"), QStringLiteral("Invalid Json parser state. Expected state: 8")}},
      {QStringLiteral("{\"EventName\":"),
       {QStringLiteral("EEndOfInputReached"), QStringLiteral("End of JSON input reached.")}},
  };
  for (const Case& c : cases) {
    // errorOf captures what Send throws as a type name and message, compared with the row's pair.
    EXPECT_EQ(test::errorOf([&] { Send(Message(c.json, QStringLiteral("custom"))); }), c.error) << c.json.toStdString();
    EXPECT_EQ(dashboard_->Action(), QStringLiteral("GETSTATUS"));
    EXPECT_EQ(dashboard_->Downloads().ProductAction(), announced);
    EXPECT_EQ(PageCalls(), QStringList()) << "nothing is logged";
  }
}

// Every name of the protocol, in its order, with what it must do: queries
// are remembered and answered on the read (list queries only once),
// actions leave the query alone and do their own work.
TEST_F(DashboardBrowserTest, EveryEventNameTakesItsOwnRoute) {
  // The scene for the action rows: a log file, a zipped package P 1.0 holding setup.exe, and an
  // installed P whose registry key points at a folder with its uninstaller.
  WriteFile(Dir(QStringLiteral("Downloads/Logs/orv.log.html")), "log");
  ASSERT_TRUE(QDir().mkpath(Dir(QStringLiteral("dl/P"))));
  ASSERT_FALSE(tools::WriteZip(Dir(QStringLiteral("dl/P/P_1.0_REG.zip")).toStdString(), {{"setup.exe", "#!"}}));
  WriteFile(Dir(QStringLiteral("products/P/unins000.exe")));
  hive_.OpenKey(QStringLiteral("\\Software\\orvsoftware\\P"), true)
      ->WriteString(QStringLiteral("InstallDir"), Dir(QStringLiteral("products/P")));
  const QString notFound = QStringLiteral("{\"action not found\"}");
  const QString install = QStringLiteral("{\"EventName\":\"INSTALL\",\"Name\":\"P\",\"Version\":\"1.0\"}");
  const QString update = QStringLiteral("{\"EventName\":\"UPDATE\",\"Name\":\"P\",\"Version\":\"1.0\"}");

  struct Case {
    const char* event;
    QString customData;
    bool query;
    bool answeredOnce;        // a second read finds no query
    QStringList programsRun;  // by the deferred work
    bool productAction;       // the custom data is kept for the download
    bool asks;                // the batch question
  };
  const QStringList setup{QStringLiteral("setup.exe")};
  const QStringList uninstaller{QStringLiteral("unins000.exe")};
  // An update runs the uninstaller then setup, an install only setup, and queries run no program
  // at all.
  const Case cases[] = {
      {"GETINSTALLEDPRODUCTS", {}, true, true, {}, false, false},
      {"GETSTATUS", {}, true, false, {}, false, false},
      {"GETIDERUNNING", {}, true, false, {}, false, false},
      {"GETKITWRIGHTEXISTS", {}, true, false, {}, false, false},
      {"GETKITWRIGHTDIR", {}, true, false, {}, false, false},
      {"GETKITWRIGHTLOG", {}, true, false, {}, false, false},
      {"GETKITWRIGHTLOGTEXT", {}, true, false, {}, false, false},
      {"GETPRODUCTNOTIFICATIONS", {}, true, false, {}, false, false},
      {"GETKITWRIGHTREADDELPHIVERSIONS", {}, true, false, {}, false, false},
      {"GETKITWRIGHTWRITEDELPHIVERSIONS", {}, true, false, {}, false, false},
      {"GETDOWNLOADEDPRODUCTS", {}, true, true, {}, false, false},
      {"GETREGISTEREDPRODUCTS", {}, true, true, {}, false, false},
      {"GETOPTIONSDIALOG", {}, true, false, {}, false, false},
      {"GETKITWRIGHTPRODUCTSTATUS", {}, true, true, {}, false, false},
      {"GETUSERCREDENTIALS", {}, true, false, {}, false, false},
      {"GETIDEVERSION", {}, true, false, {}, false, false},
      {"GETIDETHEME", {}, true, false, {}, false, false},
      {"GETDASHBOARDVERSION", {}, true, false, {}, false, false},
      {"DOWNLOAD", QStringLiteral("{\"Name\":\"A\"}"), false, false, {}, true, false},
      {"DOWNLOAD-UPDATE", QStringLiteral("{\"Name\":\"B\"}"), false, false, {}, true, false},
      {"MULTIACTION", QStringLiteral("[]"), false, false, {}, false, true},
      {"INSTALL", install, false, false, setup, false, false},
      {"UPDATE", update, false, false, uninstaller + setup, false, false},
      // The custom data's own event name says what is done.
      {"INSTALL", update, false, false, uninstaller + setup, false, false},
      {"UPDATE", install, false, false, setup, false, false},
      {"UNINSTALL", QStringLiteral("{\"Name\":\"P\"}"), false, false, uninstaller, false, false},
  };
  // Declining the batch question makes MULTIACTION stop after asking, with nothing run.
  dialogs_.answer = mrNo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    StartDashboard();
    // A GETSTATUS first gives a query that action rows must leave in place and query rows replace.
    Send(Event(QStringLiteral("GETSTATUS")));
    // Runs and questions from the start are cleared so only the row's message counts.
    elevated_.runs.clear();
    dialogs_.asked.clear();
    const QString event = QString::fromLatin1(c.event);
    Send(Message(QStringLiteral("{\"EventName\":\"%1\"}").arg(event), c.customData));
    // Pump runs the deferred work the message queued, such as installs.
    ui_.Pump();

    EXPECT_EQ(dashboard_->Action(), c.query ? event : QStringLiteral("GETSTATUS"));
    EXPECT_EQ(dashboard_->Downloads().ProductAction(), c.productAction ? c.customData : QString());
    EXPECT_EQ(dialogs_.asked.size(), c.asks ? 1 : 0);
    QStringList programs;
    // The second |-separated field of each recorded run is the program's name.
    for (const QString& run : elevated_.runs) programs << run.section(QLatin1Char('|'), 1, 1);
    EXPECT_EQ(programs, c.programsRun);
    // A query whose work fails (no package manager here) fails again.
    const auto read = [&]() -> QString {
      try {
        return Read();
      } catch (const Exception& e) {
        return QStringLiteral("failed: ") + e.message();
      }
    };
    // Two reads: a list query leaves notFound for the second, any other query gives the same
    // answer, or the same failure, again.
    const QString first = read();
    const QString second = read();
    if (c.query) {
      EXPECT_EQ(second, c.answeredOnce ? notFound : first);
    }
  }
}

TEST_F(DashboardBrowserTest, QueriesAnswerWithTheirExactTexts) {
  // Before any message, a read finds no query.
  EXPECT_EQ(Read(), QStringLiteral("{\"action not found\"}"));
  EXPECT_EQ(Ask(QStringLiteral("GETDASHBOARDVERSION")), QStringLiteral("1.2.1.0"));
  EXPECT_EQ(Ask(QStringLiteral("GETIDEVERSION")), QStringLiteral("{\"IDE\": \"\"}"));
  EXPECT_EQ(Ask(QStringLiteral("GETIDETHEME")), QStringLiteral("{\"IDETheme\": \"Light\"}"));
  EXPECT_EQ(Ask(QStringLiteral("GETPRODUCTNOTIFICATIONS")), QStringLiteral("True"));
  // With no package manager folder set, the downloads folder is answered, with a trailing slash.
  EXPECT_EQ(Ask(QStringLiteral("GETKITWRIGHTDIR")), folders_.Downloads() + QStringLiteral("/"));
  EXPECT_EQ(Ask(QStringLiteral("GETKITWRIGHTEXISTS")), QStringLiteral("False"));
  EXPECT_EQ(Ask(QStringLiteral("GETIDERUNNING")), QStringLiteral("False"));
  // Adding the running process turns the repeated GETIDERUNNING read to True, so the answer is
  // computed at each read, not when the message came.
  processes_.running << QStringLiteral("BDS.EXE");
  EXPECT_EQ(Read(), QStringLiteral("True"));  // a second read repeats the query

  EXPECT_EQ(Ask(QStringLiteral("GETINSTALLEDPRODUCTS")), QStringLiteral("{\"Products\": []}"));
  EXPECT_EQ(Read(), QStringLiteral("{\"action not found\"}"));

  // One zip inside a product folder and one directly in dl: name, version and registration all
  // come from the file name, REG meaning registered.
  WriteFile(Dir(QStringLiteral("dl/Widget Pack/Widget Pack_1.2.0_REG.zip")));
  WriteFile(Dir(QStringLiteral("dl/Other_2.0_TRIAL.zip")));
  // The folder's enumeration order decides the order of the entries.
  const QString widget = QStringLiteral("{\"Name\": \"Widget Pack\", \"Version\": \"1.2.0\", \"Registered\": true}");
  const QString other = QStringLiteral("{\"Name\": \"Other\", \"Version\": \"2.0\", \"Registered\": false}");
  const QString answer = Ask(QStringLiteral("GETDOWNLOADEDPRODUCTS"));
  EXPECT_TRUE(answer == QStringLiteral("{\"Products\": [") + widget + "," + other + "]}" ||
              answer == QStringLiteral("{\"Products\": [") + other + "," + widget + "]}")
      << answer.toStdString();
}

// The write of a query message may bring the page its answer at once
// (readAhead), when computing it only reads: the same answer the read
// gives. Queries that open, start, ask or write something answer only when
// the page reads, and nothing is answered ahead after other messages.
TEST_F(DashboardBrowserTest, QueriesThatOnlyReadAreAnsweredAheadAsTheirReadAnswers) {
  WriteFile(Dir(QStringLiteral("products/P/unins000.exe")));
  hive_.OpenKey(QStringLiteral("\\Software\\orvsoftware\\P"), true)
      ->WriteString(QStringLiteral("InstallDir"), Dir(QStringLiteral("products/P")));
  WriteFile(Dir(QStringLiteral("dl/P/P_1.0_REG.zip")));
  SetSetting(QStringLiteral("USERNAME"), QStringLiteral("a@b.example"));
  // Queries whose answers only read state, so the page may take them when it writes the message.
  const QStringList answeredAhead = {QStringLiteral("GETSTATUS"),
                                     QStringLiteral("GETIDERUNNING"),
                                     QStringLiteral("GETKITWRIGHTEXISTS"),
                                     QStringLiteral("GETKITWRIGHTDIR"),
                                     QStringLiteral("GETDASHBOARDVERSION"),
                                     QStringLiteral("GETPRODUCTNOTIFICATIONS"),
                                     QStringLiteral("GETINSTALLEDPRODUCTS"),
                                     QStringLiteral("GETDOWNLOADEDPRODUCTS"),
                                     QStringLiteral("GETUSERCREDENTIALS"),
                                     QStringLiteral("GETIDETHEME"),
                                     QStringLiteral("GETIDEVERSION")};
  const QStringList answeredWhenRead = {QStringLiteral("GETKITWRIGHTLOG"),
                                        QStringLiteral("GETKITWRIGHTREADDELPHIVERSIONS"),
                                        QStringLiteral("GETKITWRIGHTWRITEDELPHIVERSIONS"),
                                        QStringLiteral("GETREGISTEREDPRODUCTS"),
                                        QStringLiteral("GETKITWRIGHTPRODUCTSTATUS"),
                                        QStringLiteral("GETOPTIONSDIALOG")};
  const QString property = TORVDashboardBridge::PropertyName;
  for (const QString& query : answeredAhead) {
    Send(Event(query));
    // readAhead computes the answer without doing the read, so Action still names the query, and
    // the page's own Read then gives the same text.
    const std::optional<QString> ahead = bridge_->readAhead(property);
    ASSERT_TRUE(ahead) << query.toStdString();
    EXPECT_EQ(dashboard_->Action(), query);  // nothing of the read yet
    EXPECT_EQ(*ahead, Read()) << query.toStdString();
    // Both lists must name the set-up product P, showing the answers ahead were computed from the
    // files and registry, not left empty.
    if (query == QLatin1String("GETINSTALLEDPRODUCTS") || query == QLatin1String("GETDOWNLOADEDPRODUCTS")) {
      EXPECT_TRUE(ahead->contains(QStringLiteral("\"P\""))) << query.toStdString();
    }
  }
  for (const QString& query : answeredWhenRead) {
    Send(Event(query));
    // No answer ahead; the checks after the loop show none of these opened a file or asked a
    // question on the write.
    EXPECT_FALSE(bridge_->readAhead(property)) << query.toStdString();
  }
  EXPECT_TRUE(shell_.opened.isEmpty());
  EXPECT_TRUE(dialogs_.asked.isEmpty());

  Send(Event(QStringLiteral("GETSTATUS")));
  Send(Message(QStringLiteral("{\"EventName\":\"NOSUCHEVENT\"}")));
  EXPECT_FALSE(bridge_->readAhead(property));
  // A read that fails ahead fails in the page's own read too.
  Send(Event(QStringLiteral("GETKITWRIGHTLOGTEXT")));
  // With no log file written in this test, the log text cannot be read.
  EXPECT_THROW(bridge_->readAhead(property), Exception);
  EXPECT_THROW(Read(), Exception);
}

// What the read does beyond answering (a list query forgets its name)
// happens once when the page says it used the answer ahead, and never when
// it did not: then its own read works as it always did.
TEST_F(DashboardBrowserTest, AnAnswerAheadTakesTheReadsEffectOnlyWhenUsed) {
  const QString property = TORVDashboardBridge::PropertyName;
  const QString notFound = QStringLiteral("{\"action not found\"}");
  const QString empty = QStringLiteral("{\"Products\": []}");

  Send(Event(QStringLiteral("GETINSTALLEDPRODUCTS")));
  // Taking the answer ahead applies the list query's read effect: its name is forgotten, as the
  // next line shows.
  EXPECT_EQ(bridge_->readAhead(property), std::optional<QString>(empty));
  bridge_->aheadReadTaken(property);
  EXPECT_EQ(dashboard_->Action(), QString());
  Send(Event(QStringLiteral("GETINSTALLEDPRODUCTS")));
  ASSERT_TRUE(bridge_->readAhead(property));
  Send(Event(QStringLiteral("GETSTATUS")));
  bridge_->aheadReadTaken(property);  // stale: a message came since
  EXPECT_EQ(dashboard_->Action(), QStringLiteral("GETSTATUS"));
  // GETSTATUS is kept and reads as the empty status.
  EXPECT_EQ(Read(), QString());

  Send(Event(QStringLiteral("GETDOWNLOADEDPRODUCTS")));
  ASSERT_TRUE(bridge_->readAhead(property));
  EXPECT_EQ(Read(), empty);  // not used: the read is the page's own
  EXPECT_EQ(Read(), notFound);

  Send(Event(QStringLiteral("GETIDEVERSION")));
  // Taking the same answer twice does no harm: a non-list query has nothing to forget.
  ASSERT_TRUE(bridge_->readAhead(property));
  bridge_->aheadReadTaken(property);
  bridge_->aheadReadTaken(property);
  EXPECT_EQ(dashboard_->Action(), QStringLiteral("GETIDEVERSION"));  // kept, as by its read
  EXPECT_EQ(Read(), QStringLiteral("{\"IDE\": \"\"}"));
}

TEST_F(DashboardBrowserTest, StatusNamesDownloadsAndInstallsButNotPackageManagerRuns) {
  struct Case {
    std::initializer_list<TORVDashboardStatus> flags;
    const char* answer;
  };
  // Download and Install are named in that order with no separator; sRunning adds no name, yet
  // IsRunning is true whenever any flag is set.
  const Case cases[] = {
      {{}, ""},
      {{sRunning}, ""},
      {{sDownloading}, "Download"},
      {{sInstalling, sRunning}, "Install"},
      {{sInstalling, sDownloading}, "DownloadInstall"},
  };
  for (const Case& c : cases) {
    // All three flags are cleared first so each row starts from none.
    for (auto flag : {sDownloading, sInstalling, sRunning}) dashboard_->Statuses().Exclude(flag);
    for (auto flag : c.flags) dashboard_->Statuses().Include(flag);
    EXPECT_EQ(Ask(QStringLiteral("GETSTATUS")), QLatin1String(c.answer));
    EXPECT_EQ(dashboard_->IsRunning(), c.flags.size() > 0);
  }
}

TEST_F(DashboardBrowserTest, CredentialsAnswerIsValidJsonWhateverTheStoredTexts) {
  SetSetting(QStringLiteral("USERNAME"), QStringLiteral("a@b.example"));
  SetSetting(QStringLiteral("PASSWORD"), QStringLiteral("co\"de\\1"));
  const QString answer = Ask(QStringLiteral("GETUSERCREDENTIALS"));
  // The stored code holds a quote and a backslash; the answer escapes both, and QJsonDocument
  // parses it back to the stored text.
  EXPECT_EQ(answer, QStringLiteral("{\"Username\": \"a@b.example\", \"Code\": \"co\\\"de\\\\1\"}"));
  const QJsonDocument parsed = QJsonDocument::fromJson(answer.toUtf8());
  EXPECT_EQ(parsed[QStringLiteral("Code")].toString(), QStringLiteral("co\"de\\1"));
}

TEST_F(DashboardBrowserTest, PackageManagerLogIsOpenedAsAFileUrlAndReadInItsEncoding) {
  // A folder name holding the program's name stays whole.
  SetSetting(QStringLiteral("KITWRIGHTDIR"), Dir(QStringLiteral("orv.exe-tools/Kit wright")));
  const QString logFile = Dir(QStringLiteral("orv.exe-tools/Kit wright/Logs/orv.log.html"));
  const QString url = Ask(QStringLiteral("GETKITWRIGHTLOG"));
  // The space is percent-encoded in the file URL, and that same URL is handed to the shell to
  // open.
  EXPECT_EQ(url, QUrl::fromLocalFile(logFile).toString(QUrl::FullyEncoded));
  EXPECT_TRUE(url.startsWith(QStringLiteral("file:///"))) << url.toStdString();
  EXPECT_TRUE(url.contains(QStringLiteral("Kit%20wright"))) << url.toStdString();
  EXPECT_EQ(shell_.opened, QStringList{url});

  // The text query fails while no log exists; it is not a list query, so after each write below
  // the same query is simply read again.
  Send(Event(QStringLiteral("GETKITWRIGHTLOGTEXT")));
  EXPECT_THROW(Read(), Exception);
  // UTF-16LE with its byte-order mark, then UTF-8 with its mark: both decode to the text without
  // the mark.
  QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
  WriteFile(logFile, utf16(QStringLiteral("<p>Größe ✓</p>")));
  EXPECT_EQ(Read(), QStringLiteral("<p>Größe ✓</p>"));
  WriteFile(logFile, QByteArray("\xEF\xBB\xBFplain \xC3\xA9"));
  EXPECT_EQ(Read(), QStringLiteral("plain é"));
}

// The log grows with every run; the answer stays within a bound (1 MiB of
// the file) and says where the older lines are.
TEST_F(DashboardBrowserTest, ALongPackageManagerLogAnswersWithItsNewestLines) {
  // An ampersand in the folder shows that the notice HTML-escapes the path.
  SetSetting(QStringLiteral("KITWRIGHTDIR"), Dir(QStringLiteral("kit & co")));
  const QString logFile = Dir(QStringLiteral("kit & co/Logs/orv.log.html"));
  QByteArray log;
  // About 3 MiB of short runs, so the cut falls well inside the file.
  for (int run = 0; log.size() < 3 * 1024 * 1024; ++run)
    log += "<h3>orv install</h3>\n<pre>run " + QByteArray::number(run) + "</pre>\n";
  WriteFile(logFile, log);

  Send(Event(QStringLiteral("GETKITWRIGHTLOGTEXT")));
  const QString answer = Read();
  const QString notice = QStringLiteral("<p>The log is longer; its older lines are in %1</p>\n")
                             .arg(QString(logFile).replace(QLatin1Char('&'), QLatin1String("&amp;")));
  ASSERT_TRUE(answer.startsWith(notice)) << answer.left(200).toStdString();
  // The tail must be whole lines: the byte before it is a newline, and it fits in 1 MiB yet falls
  // short of it by under 100 bytes.
  const QByteArray newest = answer.mid(notice.size()).toUtf8();
  EXPECT_TRUE(log.endsWith(newest));
  EXPECT_EQ(log.at(log.size() - newest.size() - 1), '\n');
  EXPECT_LE(newest.size(), 1024 * 1024);
  EXPECT_GT(newest.size(), 1024 * 1024 - 100);
}

TEST_F(DashboardBrowserTest, PageCallsRunLaterOnTheUiThreadAndStopWithTheWindow) {
  dashboard_->ExecuteScript(QStringLiteral("a();"));
  EXPECT_TRUE(backend_->scripts.empty());  // never inside the caller
  dashboard_->SetIDETheme(QStringLiteral("Dark"));
  // Both queued calls run in order; SetIDETheme calls the page and also changes what GETIDETHEME
  // answers.
  EXPECT_EQ(PageCalls(),
            (QStringList{QStringLiteral("a();"), QStringLiteral("setActiveTheme({\"IDETheme\": \"Dark\"});")}));
  EXPECT_EQ(Ask(QStringLiteral("GETIDETHEME")), QStringLiteral("{\"IDETheme\": \"Dark\"}"));
  PageCalls();

  dashboard_->Log(QStringLiteral("it's \"q\" \\ </script>\nnext"));
  // The log text goes in single quotes with quote, double quote, backslash, </ and newline
  // escaped, so it cannot end the string or the script block.
  EXPECT_EQ(PageCalls(), QStringList{LogScript(QStringLiteral("'it\\'s \\\"q\\\" \\\\ <\\/script>\\nnext'"))});

  // Once the owner is being destroyed, plain scripts are dropped but log lines still reach the
  // page.
  dashboard_->OwnerDestroying();
  dashboard_->ExecuteScript(QStringLiteral("dropped();"));
  dashboard_->Log(QStringLiteral("kept"));
  EXPECT_EQ(PageCalls(), QStringList{LogScript(QStringLiteral("'kept'"))});

  dashboard_->ExecuteScript(QStringLiteral("late();"));
  // A call queued before the controller goes away must find it gone when the queue runs.
  dashboard_.reset();
  ui_.Pump();  // the queued call finds no controller and does nothing
}

TEST_F(DashboardBrowserTest, NewWindowsOpenInTheDefaultBrowserForWebAndMailAddressesOnly) {
  // http and https in any case, and mailto, go to the shell; other schemes, file and javascript
  // among them, and an empty address do not.
  const struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://example.com/x", true},      {"http://example.com/", true},       {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:support@example.com", true}, {"orvtest-scheme://run?x=1", false}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},       {"ftp://example.com/", false},       {"", false},
  };
  for (const auto& c : cases) {
    shell_.opened.clear();
    TORVZYNDashWebBrowserNewWindowRequestedParams params{QString::fromLatin1(c.url), false, false};
    backend_->events.DoNewWindowRequested(params);
    EXPECT_TRUE(params.Handled) << c.url;  // never a window of the engine's own
    EXPECT_EQ(shell_.opened, c.opened ? QStringList{QString::fromLatin1(c.url)} : QStringList()) << c.url;
  }
}

// The page refreshes its product list while an uninstaller runs: the
// rescan must not pull the record from under the uninstall.
TEST_F(DashboardBrowserTest, UninstallKeepsItsRecordWhileThePageRescans) {
  WriteFile(Dir(QStringLiteral("products/P/unins000.exe")));
  hive_.OpenKey(QStringLiteral("\\Software\\orvsoftware\\P"), true)
      ->WriteString(QStringLiteral("InstallDir"), Dir(QStringLiteral("products/P")));
  QString refreshed;
  // While the uninstaller runs, its registry key is deleted and a GETINSTALLEDPRODUCTS query is
  // served through the UI queue, as the page would ask it.
  elevated_.whileRunning = [&] {
    hive_.DeleteKey(QStringLiteral("\\Software\\orvsoftware\\P"));  // as the real uninstaller does
    ui_.post([&] { refreshed = Ask(QStringLiteral("GETINSTALLEDPRODUCTS")); });
    ui_.processPendingEvents();
  };
  Send(Message(QStringLiteral("{\"EventName\":\"UNINSTALL\"}"), QStringLiteral("{\"Name\":\"P\"}")));
  ui_.Pump();

  // The rescan already sees P gone, yet the uninstall still finishes and reports P by name.
  EXPECT_EQ(refreshed, QStringLiteral("{\"Products\": []}"));
  const QStringList calls = PageCalls();
  // The message's log line, Uninstalling, the refresh's empty log line, the success line, then
  // ProductUninstallFinished naming P.
  ASSERT_EQ(calls.size(), 5) << calls.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(calls[1], LogScript(QStringLiteral("'Uninstalling P'")));
  EXPECT_EQ(calls[2], LogScript(QStringLiteral("''")));  // the page's refresh
  EXPECT_EQ(calls[3], LogScript(QStringLiteral("'Uninstall P successful'")));
  EXPECT_TRUE(calls[4].startsWith(QStringLiteral("ProductUninstallFinished({\"Name\": \"P\", ")))
      << calls[3].toStdString();
}

// Deferred work runs outside the page's call; its errors go to the page's
// log instead of the event loop.
TEST_F(DashboardBrowserTest, DeferredWorkThatFailsIsReportedInThePage) {
  Send(Message(QStringLiteral("{\"EventName\":\"UNINSTALL\"}"), QStringLiteral("{\"Name\":\"P\"}")));
  // The user breaks the settings file before the work runs.
  WriteFile(hive_.FileName(), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"X\"=bad\n");
  const QStringList calls = PageCalls();
  // The first call logs the message; the second carries the failure with the registry reader's
  // message.
  ASSERT_EQ(calls.size(), 2);
  EXPECT_TRUE(calls[1].contains(QStringLiteral("The action failed: Malformed registry file")))
      << calls[1].toStdString();
}

// A new version starting on a full disk cannot store itself: the user
// hears of it once, after the start, and the settings file stays whole.
TEST_F(DashboardBrowserTest, ASettingsFileThatCannotBeWrittenIsToldOnceAfterTheStart) {
  test::SmallFileSystem disk;
  // Needs a small file system the test can mount and fill; where one cannot be mounted the test is
  // skipped.
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNotMounted();
  RegistryHive full(disk.FilePath(QStringLiteral("registry.reg")));
  const auto key = full.OpenKey(TORVDashboardSettings::SettingsKey, true);
  // An older version than the one the start stores, so the new dashboard has to write the file.
  key->WriteString(QStringLiteral("DASHBOARDVERSION"), QStringLiteral("0.0.1"));
  key->WriteString(QStringLiteral("USERNAME"), QStringLiteral("user@example.com"));
  const QByteArray before = ReadFile(full.FileName());
  // Filling the disk after the file is saved makes the next write fail.
  disk.Fill();

  dashboard_.reset();
  // Built directly so the hive on the full disk is used instead of the fixture's.
  TORVDashboardBrowser dashboard(
      false,
      TORVDashboardPorts{full, folders_, ui_, dialogs_, shell_, notifications_, processes_, elevated_, *optionsPort_},
      kSite, test::kNoApi);
  EXPECT_TRUE(dialogs_.asked.isEmpty()) << "not while the window is being made";
  ui_.Pump();
  // One dialog with the write error and the warning, raised only once the queue runs.
  ASSERT_EQ(dialogs_.asked.size(), 1);
  EXPECT_TRUE(
      dialogs_.asked[0].startsWith(QStringLiteral("Cannot write the registry file '%1': ").arg(full.FileName())))
      << dialogs_.asked[0].toStdString();
  EXPECT_TRUE(dialogs_.asked[0].endsWith(
      QStringLiteral("ORV Dashboard cannot save its settings; changes made now may be lost.")));
  // The file keeps its earlier bytes, so the failed write left no partial file.
  EXPECT_EQ(ReadFile(full.FileName()), before);
}

TEST_F(DashboardBrowserTest, DeclinedBatchAbortsWithoutReadingItsData) {
  // Declining stops the batch before its custom data is parsed, so the invalid JSON raises no
  // error; the data is still logged and the page is told the install was aborted.
  dialogs_.answer = mrNo;
  Send(Message(QStringLiteral("{\"EventName\":\"MULTIACTION\"}"), QStringLiteral("not json")));
  EXPECT_EQ(dialogs_.asked,
            QStringList{QStringLiteral("The selected products will be installed/uninstalled for all selected IDEs "
                                       "on your system, do you want to proceed?")});
  EXPECT_EQ(PageCalls(),
            (QStringList{LogScript(QStringLiteral("'not json'")), QStringLiteral("ProductInstallAbort();")}));
}

TEST_F(DashboardBrowserTest, UninstallNeedsANameMember) {
  // Custom data without Name throws with the reader's message.
  try {
    Send(Message(QStringLiteral("{\"EventName\":\"UNINSTALL\"}"), QStringLiteral("{}")));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Value 'Name' not found"));
  }
  // An empty Name raises no error, but nothing is run.
  Send(Message(QStringLiteral("{\"EventName\":\"UNINSTALL\"}"), QStringLiteral("{\"Name\": \"\"}")));
  ui_.Pump();
  EXPECT_TRUE(elevated_.runs.isEmpty());
}

TEST_F(DashboardBrowserTest, InstallOfAMissingArchiveDoesNothing) {
  // No archive for Nope exists in the downloads, so nothing is run and no error is raised.
  Send(Message(QStringLiteral("{\"EventName\":\"INSTALL\"}"),
               QStringLiteral("{\"EventName\":\"INSTALL\",\"Name\":\"Nope\",\"Version\":\"1.0\"}")));
  ui_.Pump();
  EXPECT_TRUE(elevated_.runs.isEmpty());
}

}  // namespace
}  // namespace orv
