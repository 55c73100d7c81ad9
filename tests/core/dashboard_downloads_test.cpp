// Download tracking: the page announces a download, the engine starts it,
// and the controller names the file, follows it and tells the page.
#include "dashboard_fixture.h"
#include "lib/text/text_escape.h"
#include "support/fake_downloads.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::Message;

// Sets the default locale for one test.
class LocaleScope {
public:
  explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
  // The destructor hands back the locale that saved_ captured, and does so in reverse order of
  // construction. With two scopes in one function, the inner one restores the outer one's locale,
  // and the outer one then restores the locale that was in force before either.
  ~LocaleScope() { QLocale::setDefault(saved_); }

private:
  // This is default-constructed before the constructor body runs, so it holds the default locale
  // from before setDefault replaces it.
  QLocale saved_;
};

// Keeps both fake objects of one started download. The test drives the transfer through operation
// (Receive, Enter) and reads the controller's decisions from args (resultFilePath, handled,
// cancelled).
struct EngineDownload {
  std::shared_ptr<FakeDownloadOperation> operation;
  std::shared_ptr<FakeDownloadStarting> args;
};

class DashboardDownloadsTest : public test::DashboardFixture {
protected:
  // The trailing slash lets expected paths be built by appending a file name or a relative
  // "Name/file" target.
  QString DownloadDir() const { return Dir(QStringLiteral("dl")) + QLatin1Char('/'); }

  // The page's announcement, as the page sends it before the transfer.
  void Announce(const QString& action) {
    Send(Message(QStringLiteral("{\"EventName\":\"DOWNLOAD\"}"), action));
    // The announcement's own page calls are read and dropped here, so that the next PageCalls() in
    // a test holds only what the download itself caused.
    PageCalls();
  }

  // The engine starts a download it would save as proposedName in its own
  // folder.
  EngineDownload Start(const QString& proposedName = QStringLiteral("Widget Pack_2.1.zip"), qint64 total = -1) {
    auto operation = std::make_shared<FakeDownloadOperation>();
    operation->totalBytes = total;
    // The proposed name sits under an "engine/" folder, so the engine's default location is
    // visibly different from DownloadDir() in every expectation.
    auto args = std::make_shared<FakeDownloadStarting>(operation, Dir(QStringLiteral("engine/")) + proposedName);
    backend_->events.DoDownloadStarting(args);
    return {operation, args};
  }

  // Builds the page call that logs text, quoted the same way the controller is expected to quote
  // it.
  static QString Logged(const QString& text) { return LogScript(JsStringLiteral(text)); }
};

// Sizes of 1024 and above divide by 1024 per unit and drop the remainder before printing two zero
// decimals. For example, 1536/1024 = 1.5 shows as "1.00 KB", and 1048575/1024 = 1023.99 shows as
// "1023.00 KB". Negative sizes print as an empty text.
TEST(FormatByteSize, WholeUnitsWithZeroDecimalsInTheUsersLocale) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {-5, ""},
      {-1, ""},
      {0, "0 Bytes"},
      {1023, "1023 Bytes"},
      {1024, "1.00 KB"},
      {1536, "1.00 KB"},
      {1048575, "1023.00 KB"},
      {1048576, "1.00 MB"},
      {3221225472, "3.00 GB"},
      {std::int64_t(1) << 40, "1.00 TB"},
      // Past the last unit the count grows in TB.
      {std::int64_t(1) << 50, "1024.00 TB"},
      {std::numeric_limits<std::int64_t>::max(), "8388607.00 TB"},
  };
  // The US English locale puts a point before the decimals, as every case in the table expects.
  const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
  for (const Case& c : cases)
    EXPECT_EQ(TORVDashboardDownloadTracker::FormatByteSize(c.bytes), QLatin1String(c.text)) << c.bytes;

  // Under German the decimal mark becomes a comma. The 1023 case shows that no thousands separator
  // is inserted.
  const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(TORVDashboardDownloadTracker::FormatByteSize(1536), QStringLiteral("1,00 KB"));
  EXPECT_EQ(TORVDashboardDownloadTracker::FormatByteSize(1048575), QStringLiteral("1023,00 KB"))
      << "no group separator";
}

// Where a download goes and whether the page takes it over, by what the
// page announced before it.
TEST_F(DashboardDownloadsTest, TheAnnouncementNamesTheFileBelowTheDownloadFolder) {
  struct Case {
    // A null action and an empty one are different cases: the loop only announces when the action
    // is not null.
    QString action;  // null: nothing announced
    QString proposed;
    // A null target is expected as an empty resultFilePath. Any other target is appended to
    // DownloadDir().
    QString target;  // relative to the download folder; null: the engine's own location (empty path)
    bool handled;
    QString refusal;  // the log line's reason when the product's names are refused
  };
  // A product name becomes a subfolder, and the file inside it is Name_Version_REG plus the
  // extension taken from the engine's proposed name.
  const QString kept = QStringLiteral("Widget Pack/Widget Pack_2.1_REG.zip");
  const QString unannounced = QStringLiteral("Widget Pack_2.1.zip");
  // Wraps the given members in an object whose EventName is DOWNLOAD, the event name most cases
  // use.
  const auto action = [](const QString& members) -> QString {
    return QStringLiteral("{\"EventName\":\"DOWNLOAD\",") + members + QLatin1Char('}');
  };
  const QString path = QStringLiteral("it contains a path separator");
  // The table shows the naming rules case by case. Registered false gives _TRIAL, while true or
  // absent gives _REG. The event name "download-update" counts like DOWNLOAD. "x.tar.gz" keeps
  // only ".gz", and "archive" gets no extension. A missing Name or Version, another event,
  // non-JSON text or an array all leave the path empty and handled false. With no announcement at
  // all, the engine's name is used in the download folder.
  const Case cases[] = {
      {action(QStringLiteral("\"Name\":\"Widget Pack\",\"Version\":\"2.1\",\"Registered\":true")),
       unannounced,
       kept,
       true,
       {}},
      {action(QStringLiteral("\"Name\":\"Widget Pack\",\"Version\":\"2.1\",\"Registered\":false")),
       unannounced,
       QStringLiteral("Widget Pack/Widget Pack_2.1_TRIAL.zip"),
       true,
       {}},
      {action(QStringLiteral("\"Name\":\"Widget Pack\",\"Version\":\"2.1\"")), unannounced, kept, true, {}},
      {QStringLiteral("{\"EventName\":\"download-update\",\"Name\":\"Widget Pack\",\"Version\":\"2.1\"}"),
       unannounced,
       kept,
       true,
       {}},
      {action(QStringLiteral("\"Name\":\"Ä b\",\"Version\":\"2.1\"")),
       QStringLiteral("x.tar.gz"),
       QStringLiteral("Ä b/Ä b_2.1_REG.gz"),
       true,
       {}},
      {action(QStringLiteral("\"Name\":\"Widget Pack\",\"Version\":\"2.1\"")),
       QStringLiteral("archive"),
       QStringLiteral("Widget Pack/Widget Pack_2.1_REG"),
       true,
       {}},
      // A version written as a number keeps its spelling.
      {action(QStringLiteral("\"Name\":\"Widget Pack\",\"Version\":2.10")),
       unannounced,
       QStringLiteral("Widget Pack/Widget Pack_2.10_REG.zip"),
       true,
       {}},
      // A colon elsewhere than after a leading letter names no drive.
      {action(QStringLiteral("\"Name\":\"1:W\",\"Version\":\"2.1:b\"")),
       unannounced,
       QStringLiteral("1:W/1:W_2.1:b_REG.zip"),
       true,
       {}},
      {action(QStringLiteral("\"Name\":\"Widget Pack\"")), unannounced, {}, false, {}},
      {action(QStringLiteral("\"Version\":\"2.1\"")), unannounced, {}, false, {}},
      {QStringLiteral("{\"EventName\":\"INSTALL\",\"Name\":\"Widget Pack\",\"Version\":\"2.1\"}"),
       unannounced,
       {},
       false,
       {}},
      {QStringLiteral("not json"), unannounced, {}, false, {}},
      {QStringLiteral("[1]"), unannounced, {}, false, {}},
      {{}, unannounced, unannounced, false, {}},
      // Names that would leave the download folder: the engine's own name
      // in the download folder instead.
      {action(QStringLiteral("\"Name\":\"..\",\"Version\":\"2.1\"")), unannounced, unannounced, false,
       QStringLiteral("it names a folder instead of a file")},
      {action(QStringLiteral("\"Name\":\".\",\"Version\":\"2.1\"")), unannounced, unannounced, false,
       QStringLiteral("it names a folder instead of a file")},
      {action(QStringLiteral("\"Name\":\"Widget Pack\",\"Version\":\"..\"")), unannounced, unannounced, false,
       QStringLiteral("it names a folder instead of a file")},
      {action(QStringLiteral("\"Name\":\"../../etc\",\"Version\":\"2.1\"")), unannounced, unannounced, false, path},
      {action(QStringLiteral("\"Name\":\"/tmp/x\",\"Version\":\"2.1\"")), unannounced, unannounced, false, path},
      {action(QStringLiteral("\"Name\":\"a\\\\b\",\"Version\":\"2.1\"")), unannounced, unannounced, false, path},
      {action(QStringLiteral("\"Name\":\"Widget Pack\",\"Version\":\"2.1/../../x\"")), unannounced, unannounced, false,
       path},
      {action(QStringLiteral("\"Name\":\"C:evil\",\"Version\":\"2.1\"")), unannounced, unannounced, false,
       QStringLiteral("it starts with a drive")},
      {action(QStringLiteral("\"Name\":\"Widget Pack\",\"Version\":\"z:\"")), unannounced, unannounced, false,
       QStringLiteral("it starts with a drive")},
      {action(QStringLiteral("\"Name\":\"a\\u0000b\",\"Version\":\"2.1\"")), unannounced, unannounced, false,
       QStringLiteral("it contains a NUL character")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.toStdString());
    // Each case gets a fresh dashboard, so no announcement or tracked download carries over from
    // the case before.
    StartDashboard();
    if (!c.action.isNull()) Announce(c.action);
    const EngineDownload download = Start(c.proposed);
    const QString expected = c.target.isNull() ? QString() : DownloadDir() + c.target;
    EXPECT_EQ(download.args->resultFilePath, expected) << c.action.toStdString();
    EXPECT_EQ(download.args->handled, c.handled) << c.action.toStdString();
    // Whether the announcement was used or not, it is cleared once a download starts.
    EXPECT_TRUE(dashboard_->Downloads().ProductAction().isEmpty()) << "the announcement is used up";
    ASSERT_EQ(dashboard_->Downloads().ActiveDownloads().Count(), 1u) << "every download is tracked";
    // A refused announcement is forgotten, as if there had been none.
    const bool unannouncedTreatment = c.action.isNull() || !c.refusal.isEmpty();
    // An announcement that was neither used for naming nor refused (for example "not json") is
    // still stored on the record as its action.
    EXPECT_EQ(dashboard_->Downloads().ActiveDownloads()[0].Action(), unannouncedTreatment ? QString() : c.action);
    // Only a refused name or version writes a log line. Silently ignored announcements add no page
    // calls.
    const QStringList logged =
        c.refusal.isEmpty()
            ? QStringList()
            : QStringList{Logged(QStringLiteral("The download is not named after the product: its name or version "
                                                "is refused, as ") +
                                 c.refusal + QLatin1Char('.'))};
    EXPECT_EQ(PageCalls(), logged) << c.action.toStdString();
  }
}

// A download not named after a product never replaces a file the user has
// in the download folder.
TEST_F(DashboardDownloadsTest, ADownloadWithoutAProductNameTakesAFreeName) {
  WriteFile(DownloadDir() + QStringLiteral("Widget Pack_2.1.zip"), "mine");
  WriteFile(DownloadDir() + QStringLiteral("Widget Pack_2.1 (1).zip"), "mine too");
  WriteFile(DownloadDir() + QStringLiteral("notes"), "no extension");
  const struct {
    QString action;  // null: nothing announced
    QString proposed;
    QString target;
  } cases[] = {
      {{}, QStringLiteral("Widget Pack_2.1.zip"), QStringLiteral("Widget Pack_2.1 (2).zip")},
      {QStringLiteral("{\"EventName\":\"DOWNLOAD\",\"Name\":\"..\",\"Version\":\"2.1\"}"),
       QStringLiteral("Widget Pack_2.1.zip"), QStringLiteral("Widget Pack_2.1 (2).zip")},
      {{}, QStringLiteral("notes"), QStringLiteral("notes (1)")},
      {{}, QStringLiteral("new.zip"), QStringLiteral("new.zip")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed.toStdString());
    StartDashboard();
    if (!c.action.isNull()) Announce(c.action);
    EXPECT_EQ(Start(c.proposed).args->resultFilePath, DownloadDir() + c.target);
  }
  // The user's file keeps its content after all four downloads.
  EXPECT_EQ(ReadFile(DownloadDir() + QStringLiteral("Widget Pack_2.1.zip")), "mine");
}

// The announced download is saved under the page's product name with the page's size. Its progress
// is reported with the page's object plus counts, and the page's text is returned unchanged when
// it finishes.
TEST_F(DashboardDownloadsTest, AnAnnouncedDownloadReportsItsProgressAndHandsThePageItsActionBack) {
  const QString action = QStringLiteral(
      "{\"EventName\":\"DOWNLOAD\",\"Name\":\"Grüße\",\"Version\":\"2.1\",\"TotalBytes\":5000,\"Note\":\"a\\nb\"}");
  Announce(action);
  const EngineDownload download = Start(QStringLiteral("g.zip"), 4000);
  download.operation->Enter(DownloadState::InProgress);
  // The dashboard reports "Download" as its status while a transfer runs.
  EXPECT_EQ(Ask(QStringLiteral("GETSTATUS")), QStringLiteral("Download"));
  download.operation->Receive(1536, 4000);

  // The page's size wins over the engine's, and the counts come after the
  // page's own members even where it has one of that name.
  EXPECT_EQ(PageCalls(),
            (QStringList{Logged(QStringLiteral("Grüße_2.1_REG.zip in progress !")), LogScript(QStringLiteral("''")),
                         Logged(QStringLiteral("Grüße_2.1_REG.zip [1.00 KB / 4.00 KB]")),
                         QStringLiteral("DownloadProgress({\"EventName\":\"DOWNLOAD\",\"Name\":\"Gr\\u00fc\\u00dfe\","
                                        "\"Version\":\"2.1\",\"TotalBytes\":5000,\"Note\":\"a\\nb\","
                                        "\"BytesReceived\":1536,\"TotalBytes\":5000});")}));

  download.operation->Enter(DownloadState::Completed);
  EXPECT_EQ(PageCalls(), (QStringList{Logged(QStringLiteral("Grüße_2.1_REG.zip completed !")),
                                      QStringLiteral("DownloadFinished(") + action + QStringLiteral(");")}));
  EXPECT_TRUE(dashboard_->Downloads().ActiveDownloads().IsEmpty());
  EXPECT_FALSE(dashboard_->Statuses().Has(sDownloading));
  EXPECT_FALSE(download.operation->Listened()) << "the record's handlers went with it";
  // An announced download does not open the download folder when it completes; an unannounced one
  // does.
  EXPECT_TRUE(shell_.opened.isEmpty());
}

// Only a number in range is a size; the page's object goes back with its
// own types.
TEST_F(DashboardDownloadsTest, ASizeTheEngineKnowsStaysUnlessThePageGivesANumber) {
  struct Case {
    const char* total;  // the page's member, as written
    qint64 expected;
  };
  // Strings, booleans, null, and numbers too large for the counter (1e30, 2^64-1) leave the
  // engine's 4096. Fractions are cut to whole bytes, so 5000.9 becomes 5000. A negative number
  // such as -7 is taken as it is.
  const Case cases[] = {
      {"\"5000\"", 4096}, {"true", 4096},   {"null", 4096}, {"1e30", 4096}, {"18446744073709551615", 4096},
      {"5000", 5000},     {"5000.9", 5000}, {"-7", -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    StartDashboard();
    Announce(QStringLiteral("{\"EventName\":\"DOWNLOAD\",\"Name\":\"W\",\"Version\":\"1.0\",\"TotalBytes\":%1}")
                 .arg(QLatin1String(c.total)));
    Start(QStringLiteral("w.zip"), 4096);
    EXPECT_EQ(static_cast<qint64>(dashboard_->Downloads().ActiveDownloads()[0].TotalBytes()), c.expected);
  }

  // The echoed object keeps each member's JSON type: the string "5000" stays a string, and the
  // array keeps its mixed items. 1.50 comes back as 1.5 because the number is re-serialised. The
  // appended TotalBytes is the engine's 4096, which the log shows as 4096/1024 = "4.00 KB".
  StartDashboard();
  Announce(
      QStringLiteral("{\"EventName\":\"DOWNLOAD\",\"Name\":\"W\",\"Version\":\"1.0\",\"TotalBytes\":\"5000\","
                     "\"Ratio\":1.50,\"List\":[1,\"2\"]}"));
  const EngineDownload download = Start(QStringLiteral("w.zip"), 4096);
  download.operation->Receive(10);
  EXPECT_EQ(PageCalls(),
            (QStringList{Logged(QStringLiteral("W_1.0_REG.zip [10 Bytes / 4.00 KB]")),
                         QStringLiteral("DownloadProgress({\"EventName\":\"DOWNLOAD\",\"Name\":\"W\","
                                        "\"Version\":\"1.0\",\"TotalBytes\":\"5000\",\"Ratio\":1.5,"
                                        "\"List\":[1,\"2\"],\"BytesReceived\":10,\"TotalBytes\":4096});")}));
}

TEST_F(DashboardDownloadsTest, AnUnannouncedDownloadTakesTheSizeTheEngineLearnsAndOpensTheFolderAtTheEnd) {
  // With no announcement, the controller builds its own object. Name is the file name,
  // BytesReceived is a quoted string, and TotalBytes is a plain number.
  const EngineDownload download = Start(QStringLiteral("notes.zip"));
  // No size known yet: an empty text and -1.
  download.operation->Receive(10);
  // The engine learns the size with later bytes.
  download.operation->Receive(20, 3 * 1024 * 1024);
  EXPECT_EQ(PageCalls(),
            (QStringList{Logged(QStringLiteral("notes.zip [10 Bytes / ]")),
                         QStringLiteral("DownloadProgress({\"Name\": \"notes.zip\", \"BytesReceived\": \"10\", "
                                        "\"TotalBytes\": -1});"),
                         Logged(QStringLiteral("notes.zip [20 Bytes / 3.00 MB]")),
                         QStringLiteral("DownloadProgress({\"Name\": \"notes.zip\", \"BytesReceived\": \"20\", "
                                        "\"TotalBytes\": 3145728});")}));

  download.operation->Enter(DownloadState::Completed);
  EXPECT_EQ(PageCalls(), (QStringList{Logged(QStringLiteral("notes.zip completed !")),
                                      QStringLiteral("DownloadFinished({\"Name\": \"notes.zip\", \"BytesReceived\": "
                                                     "\"20\", \"TotalBytes\": 3145728});")}));
  // Only here, for a download not taken over by the page, is the download folder opened when the
  // transfer completes.
  EXPECT_EQ(shell_.opened, QStringList{DownloadDir()});
}

TEST_F(DashboardDownloadsTest, AnInterruptedDownloadFailsWithTheActionOrWithNothing) {
  const QString action = QStringLiteral("{\"EventName\":\"DOWNLOAD\",\"Name\":\"W\",\"Version\":\"1.0\"}");
  Announce(action);
  const EngineDownload announced = Start();
  // The first Start used up the announcement, so this second download is treated as unannounced.
  const EngineDownload unannounced = Start(QStringLiteral("other.zip"));
  announced.operation->Enter(DownloadState::InProgress);
  unannounced.operation->Enter(DownloadState::InProgress);
  // The progress calls from both InProgress transitions are dropped, so the next check sees only
  // the interruption.
  PageCalls();

  announced.operation->Enter(DownloadState::Interrupted);
  EXPECT_EQ(PageCalls(), (QStringList{Logged(QStringLiteral("W_1.0_REG.zip interrupted !")),
                                      QStringLiteral("DownloadFailed(") + action + QStringLiteral(");")}));
  // The status clears with the first download that ends.
  EXPECT_EQ(Ask(QStringLiteral("GETSTATUS")), QString());
  // The interrupted record is removed while the other download stays tracked.
  EXPECT_EQ(dashboard_->Downloads().ActiveDownloads().Count(), 1u);

  unannounced.operation->Enter(DownloadState::Interrupted);
  EXPECT_EQ(PageCalls(),
            (QStringList{LogScript(QStringLiteral("''")), Logged(QStringLiteral("other.zip interrupted !")),
                         QStringLiteral("DownloadFailed();")}));
  // Interruption never opens the download folder, whether or not the download was announced.
  EXPECT_TRUE(shell_.opened.isEmpty());
}

// The page's text goes back unchanged when it is JSON; anything else
// arrives as one string, so the page call stays a valid script.
TEST_F(DashboardDownloadsTest, AnActionThatIsNoJsonReachesThePageAsAString) {
  // The closing parenthesis and the semicolon would end the call early if the text were pasted in
  // raw. Being no JSON, it is sent back as one quoted string.
  Announce(QStringLiteral("x); window.hacked = (1"));
  const EngineDownload download = Start();
  download.operation->Receive(5);
  download.operation->Enter(DownloadState::Completed);
  // With non-JSON text there is no Name, so the log line starts with an empty name before the
  // counts.
  EXPECT_EQ(PageCalls(), (QStringList{Logged(QStringLiteral(" [5 Bytes / ]")),
                                      QStringLiteral("DownloadProgress({\"Name\": \"\", \"BytesReceived\": \"5\", "
                                                     "\"TotalBytes\": -1});"),
                                      Logged(QStringLiteral(" completed !")),
                                      QStringLiteral("DownloadFinished(\"x); window.hacked = (1\");")}));
}

// Engine events come from the engine's signals: an unreadable settings file
// is told in the page's log, never thrown into the engine.
TEST_F(DashboardDownloadsTest, AnUnreadableSettingsFileIsToldInThePage) {
  // The hive file is made unparseable before the download starts, so the start handler fails while
  // reading settings.
  WriteFile(hive_.FileName(), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"X\"=bad\n");
  EXPECT_NO_THROW(Start());
  const QStringList calls = PageCalls();
  // Exactly one page call is made, the failure's log line, and no download record is created.
  ASSERT_EQ(calls.size(), 1);
  EXPECT_TRUE(calls[0].contains(QStringLiteral("The action failed: Malformed registry file")))
      << calls[0].toStdString();
  EXPECT_TRUE(dashboard_->Downloads().ActiveDownloads().IsEmpty());
}

TEST_F(DashboardDownloadsTest, EveryNewEngineGetsTheHandlerOnce) {
  Start();
  // Tearing the browser down and bringing it up again simulates a new engine, which must receive
  // the download handler again.
  dashboard_->WebBrowser().DeInitialize();
  dashboard_->WebBrowser().Initialize();
  backend_->events.DoEngineInitialized();
  Start();
  // A count of exactly 2 shows the handler was attached to the new engine. Had it been attached
  // twice, the second start would have been tracked twice.
  EXPECT_EQ(dashboard_->Downloads().ActiveDownloads().Count(), 2u);
}

// Closing cancels each running download while it is still followed, and
// only then lets go of it.
TEST_F(DashboardDownloadsTest, ClosingCancelsTheDownloadsThenRemovesTheirHandlers) {
  const EngineDownload first = Start();
  const EngineDownload second = Start(QStringLiteral("b.zip"));
  // Destroying the dashboard is what triggers cancelling every tracked download.
  dashboard_.reset();

  for (const EngineDownload& download : {first, second}) {
    // Each download is cancelled exactly once, while its handlers are still attached, and is no
    // longer listened to afterwards.
    EXPECT_EQ(download.args->cancelled, 1);
    EXPECT_TRUE(download.args->listenedWhenCancelled);
    EXPECT_FALSE(download.operation->Listened());
  }
}

TEST_F(DashboardDownloadsTest, AnEngineMayReportTheCancelAtOnce) {
  std::vector<EngineDownload> downloads{Start(), Start(QStringLiteral("b.zip")), Start(QStringLiteral("c.zip"))};
  // The fake reports an interruption from inside the cancel call itself, so records are removed
  // while closing is still walking through them.
  for (const EngineDownload& download : downloads) download.args->interruptWhenCancelled = true;
  dashboard_.reset();
  for (const EngineDownload& download : downloads) {
    // Even with records disappearing mid-loop, all three are cancelled exactly once and end with
    // no handlers left.
    EXPECT_EQ(download.args->cancelled, 1);
    EXPECT_FALSE(download.operation->Listened());
  }
}

}  // namespace
}  // namespace orv
