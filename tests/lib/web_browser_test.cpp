/*
 * Tests TORVZYNDashWebBrowser against a fake backend made by FakeService. Each fixture test
 * registers the fake factory as the browser service, creates the control, and reads the backend
 * the factory made. It then raises the backend's events (engine initialized, document replaced,
 * renderer ended, navigation complete) and checks the calls and scripts the fake recorded. The
 * tests cover the script queue, recovery after a renderer ends, error page options, console
 * logging under a rate limit, settings kept across engines, download handler tokens, bridges,
 * teardown order, layout and origin comparison.
 */
#include "lib/browser/web_browser.h"
#include "lib/browser/web_browser_error_page.h"
#include "lib/browser/web_browser_origin.h"
#include "support/fake_web_browser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMap>
#include <QTimer>

namespace orv {
namespace {

// A host object with one property, used only to be registered as a bridge.
class HostObject : public IHostObject {
public:
  QStringList propertyNames() const override { return {QStringLiteral("ObjectMessage")}; }
  QString getProperty(const QString&) override { return {}; }
  void setProperty(const QString&, const QString&) override {}
};

class WebBrowserTest : public ::testing::Test {
protected:
  // The factory must be registered before the control is built, because backend is read from
  // service->last right after construction.
  void SetUp() override {
    service = std::make_shared<FakeService>();
    TORVZYNDashWebBrowserPlatformServices::Current()->AddPlatformService(IORVZYNDashWebBrowserService::IID(), service);
    browser = std::make_unique<TORVZYNDashWebBrowser>();
    backend = service->last.get();
    browser->OnInitialized = [this](TORVZYNDashCustomWebBrowser&) { ++initializedEvents; };
  }
  // The control is destroyed before its service is removed, so it can still hand its backend back
  // to the factory.
  void TearDown() override {
    browser.reset();
    TORVZYNDashWebBrowserPlatformServices::Current()->RemovePlatformService(IORVZYNDashWebBrowserService::IID());
  }
  // A control of its own for a case of a table.
  void NewBrowser() {
    browser.reset();
    browser = std::make_unique<TORVZYNDashWebBrowser>();
    // The new control has its own backend, so the pointer is read again.
    backend = service->last.get();
  }
  // Initialize alone does not make the engine ready; the engine's report through the backend's
  // events completes the start.
  void StartEngine() {
    browser->Initialize();
    backend->events.DoEngineInitialized();
  }

  std::shared_ptr<FakeService> service;
  std::unique_ptr<TORVZYNDashWebBrowser> browser;
  FakeBackend* backend = nullptr;
  int initializedEvents = 0;
};

// Only one queued script is with the backend at a time. Complete finishes the one being run, and
// the control then sends the next. A script without a callback still takes its turn.
TEST_F(WebBrowserTest, QueuedScriptsRunOneAtATimeInCallOrder) {
  StartEngine();
  QStringList results;
  // Builds a callback that records its tag with the result; the tag is captured by value because
  // each argument is a temporary.
  auto record = [&](const QString& tag) { return [&, tag](const QString& r) { results << tag + r; }; };
  browser->ExecuteJavaScript(QStringLiteral("one"), record(QStringLiteral("1:")));
  browser->ExecuteJavaScript(QStringLiteral("two"), record(QStringLiteral("2:")));
  browser->ExecuteJavaScript(QStringLiteral("three"));

  ASSERT_EQ(backend->scripts.size(), 1u);  // the others wait for their turn
  EXPECT_EQ(backend->scripts[0].text, QStringLiteral("one"));
  backend->Complete(QStringLiteral("\"a\""));
  ASSERT_EQ(backend->scripts.size(), 1u);
  EXPECT_EQ(backend->scripts[0].text, QStringLiteral("two"));
  backend->Complete(QStringLiteral("null"));
  ASSERT_EQ(backend->scripts.size(), 1u);
  EXPECT_EQ(backend->scripts[0].text, QStringLiteral("three"));
  backend->Complete(QStringLiteral("3"));
  EXPECT_TRUE(backend->scripts.empty());
  // Script three has no callback, so only two results are recorded.
  EXPECT_EQ(results, (QStringList{QStringLiteral("1:\"a\""), QStringLiteral("2:null")}));

  // The queue is free again: the next script starts at once.
  browser->ExecuteJavaScript(QStringLiteral("four"));
  EXPECT_EQ(backend->scripts.size(), 1u);
}

// Before the engine reports ready, queued and immediate scripts alike are dropped rather than
// held, and their callbacks never run.
TEST_F(WebBrowserTest, ScriptsBeforeTheEngineIsReadyAreDropped) {
  bool called = false;
  browser->ExecuteJavaScript(QStringLiteral("early"), [&](const QString&) { called = true; });
  browser->ExecuteJavaScript(QStringLiteral("immediate early"), {}, true);
  EXPECT_TRUE(backend->scripts.empty());

  StartEngine();
  browser->ExecuteJavaScript(QStringLiteral("later"));
  ASSERT_EQ(backend->scripts.size(), 1u);
  EXPECT_EQ(backend->scripts[0].text, QStringLiteral("later"));
  EXPECT_FALSE(called);
}

TEST_F(WebBrowserTest, ImmediateScriptBypassesWaitingQueue) {
  StartEngine();
  browser->ExecuteJavaScript(QStringLiteral("queued 1"));
  browser->ExecuteJavaScript(QStringLiteral("queued 2"));
  QString result;
  browser->ExecuteJavaScript(
      QStringLiteral("now"), [&](const QString& r) { result = r; }, true);
  ASSERT_EQ(backend->scripts.size(), 2u);
  EXPECT_EQ(backend->scripts[1].text, QStringLiteral("now"));

  // The immediate one completes first; the queue still waits for "queued 1".
  FakeBackend::Script immediate = std::move(backend->scripts[1]);
  backend->scripts.pop_back();
  immediate.result(QStringLiteral("42"));
  EXPECT_EQ(result, QStringLiteral("42"));
  EXPECT_EQ(backend->scripts.size(), 1u);
  backend->Complete(QStringLiteral("null"));
  ASSERT_EQ(backend->scripts.size(), 1u);
  EXPECT_EQ(backend->scripts[0].text, QStringLiteral("queued 2"));
}

TEST_F(WebBrowserTest, ReleasingTheEngineEmptiesTheQueue) {
  StartEngine();
  browser->ExecuteJavaScript(QStringLiteral("lost with the old engine"));
  browser->ExecuteJavaScript(QStringLiteral("waiting"));
  // DeInitialize drops both the running script and the waiting one.
  browser->DeInitialize();
  StartEngine();

  // The new engine is not held back by the script the old one never finished.
  browser->ExecuteJavaScript(QStringLiteral("new"));
  // Two entries: the old engine's unfinished script is still in the fake, and "new" was sent at
  // once.
  ASSERT_EQ(backend->scripts.size(), 2u);
  EXPECT_EQ(backend->scripts[1].text, QStringLiteral("new"));
  // A late completion report of the old engine does not disturb the queue.
  browser->ExecuteJavaScript(QStringLiteral("after new"));
  // This finishes the old engine's leftover entry; the control must not take it as the end of
  // "new", so "after new" keeps waiting.
  backend->Complete(QStringLiteral("null"));
  ASSERT_EQ(backend->scripts.size(), 1u);
  EXPECT_EQ(backend->scripts[0].text, QStringLiteral("new"));
  backend->Complete(QStringLiteral("null"));
  ASSERT_EQ(backend->scripts.size(), 1u);
  EXPECT_EQ(backend->scripts[0].text, QStringLiteral("after new"));
}

// Target of CaptureDebugLog, set only while a DebugLogCapture exists.
QStringList* capturedDebugLog = nullptr;

void CaptureDebugLog(QtMsgType, const QMessageLogContext& AContext, const QString& AMessage) {
  if (capturedDebugLog && qstrcmp(AContext.category, "orv.debug") == 0) capturedDebugLog->append(AMessage);
}

// Collects the diagnostic log (the orv.debug category) while it exists.
class DebugLogCapture {
public:
  // Installs the handler and turns on orv.debug debug output. The destructor clears the rules and
  // puts the previous handler back, so capturing lasts only for the object's scope.
  DebugLogCapture() : FPrevious(qInstallMessageHandler(CaptureDebugLog)) {
    capturedDebugLog = &FLines;
    QLoggingCategory::setFilterRules(QStringLiteral("orv.debug.debug=true"));
  }
  ~DebugLogCapture() {
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(FPrevious);
    capturedDebugLog = nullptr;
  }
  const QStringList& Lines() const { return FLines; }

private:
  QStringList FLines;
  QtMessageHandler FPrevious;
};

TEST_F(WebBrowserTest, ScriptsInFlightFailWhenTheDocumentIsReplaced) {
  StartEngine();
  QStringList results;
  auto record = [&](const QString& tag) { return [&, tag](const QString& r) { results << tag + r; }; };
  browser->ExecuteJavaScript(QStringLiteral("queued 1"), record(QStringLiteral("1:")));
  browser->ExecuteJavaScript(QStringLiteral("queued 2"), record(QStringLiteral("2:")));
  browser->ExecuteJavaScript(QStringLiteral("now"), record(QStringLiteral("now:")), true);
  ASSERT_EQ(backend->scripts.size(), 2u);

  // Replacing the document fails the running queued script and the immediate one with "null", and
  // sends "queued 2" at once. It is the third entry because the two old ones stay in the fake.
  backend->events.DoDocumentReplaced();
  EXPECT_EQ(results, (QStringList{QStringLiteral("1:null"), QStringLiteral("now:null")}));
  // The queue goes on in the new document.
  ASSERT_EQ(backend->scripts.size(), 3u);
  EXPECT_EQ(backend->scripts[2].text, QStringLiteral("queued 2"));

  // Late reports of the old document change nothing.
  backend->Complete(QStringLiteral("\"late\""));
  backend->Complete(QStringLiteral("\"late\""));
  EXPECT_EQ(results.size(), 2);
  browser->ExecuteJavaScript(QStringLiteral("queued 3"));
  ASSERT_EQ(backend->scripts.size(), 1u);  // "queued 2" still runs alone
  backend->Complete(QStringLiteral("2"));
  EXPECT_EQ(results.last(), QStringLiteral("2:2"));
  ASSERT_EQ(backend->scripts.size(), 1u);
  EXPECT_EQ(backend->scripts[0].text, QStringLiteral("queued 3"));
}

TEST_F(WebBrowserTest, RendererEndedFailsScriptsAndTheQueueWaitsForThePageToLoadAgain) {
  // The URL is set first so that recovery after the renderer ends navigates to it.
  browser->SetURL(QStringLiteral("http://x.test/dashboard"));
  StartEngine();
  QStringList results;
  auto record = [&](const QString& tag) { return [&, tag](const QString& r) { results << tag + r; }; };
  browser->ExecuteJavaScript(QStringLiteral("running"), record(QStringLiteral("r:")));
  browser->ExecuteJavaScript(QStringLiteral("waiting"), record(QStringLiteral("w:")));
  // Calls and scripts are cleared so that only the effects of the renderer ending are seen.
  backend->calls.clear();
  backend->scripts.clear();  // the engine lost them with its renderer

  DebugLogCapture log;
  // The running script fails with "null" and the waiting one is kept. The page is navigated to its
  // URL at once, and exactly one log line names that URL.
  backend->events.DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind::Crashed);
  EXPECT_EQ(results, QStringList{QStringLiteral("r:null")});
  EXPECT_EQ(backend->calls, QStringList{QStringLiteral("Navigate http://x.test/dashboard")});
  ASSERT_EQ(log.Lines().size(), 1);
  EXPECT_TRUE(log.Lines()[0].contains(QLatin1String("http://x.test/dashboard"))) << log.Lines()[0].toStdString();

  // Nothing reaches the page before it is back, immediate scripts neither.
  browser->ExecuteJavaScript(QStringLiteral("immediate"), record(QStringLiteral("i:")), true);
  EXPECT_TRUE(backend->scripts.empty());
  TORVZYNDashCustomWebBrowserNavigateCompleteParams loaded{QStringLiteral("http://x.test/dashboard"), true, 200};
  // When the load completes, the held immediate script is sent first, and then the queue resumes
  // with "waiting".
  backend->events.DoNavigateComplete(loaded);
  ASSERT_EQ(backend->scripts.size(), 2u);
  EXPECT_EQ(backend->scripts[0].text, QStringLiteral("immediate"));
  EXPECT_EQ(backend->scripts[1].text, QStringLiteral("waiting"));
  backend->Complete(QStringLiteral("1"));
  backend->Complete(QStringLiteral("2"));
  EXPECT_EQ(results, (QStringList{QStringLiteral("r:null"), QStringLiteral("i:1"), QStringLiteral("w:2")}));
}

// The owner hears of the failure, with its kind, before the page is
// loaded again; an owner that destroys the control there stops the rest.
TEST_F(WebBrowserTest, RendererEndedWithoutAnAddressReloadsThePageAfterTellingTheOwner) {
  StartEngine();
  backend->calls.clear();
  QStringList seen;
  browser->OnProcessFailed = [&](TORVZYNDashCustomWebBrowser&, TORVZYNDashWebBrowserProcessFailedKind AKind) {
    // Records how many backend calls have been made when the handler runs, showing that the owner
    // hears of the failure before the reload.
    seen << QStringLiteral("failed %1 after %2 calls").arg(static_cast<int>(AKind)).arg(backend->calls.size());
  };
  backend->events.DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind::Killed);
  // The text holds the kind as its integer value and zero calls.
  EXPECT_EQ(seen, QStringList{QStringLiteral("failed 3 after 0 calls")});
  // With no URL set, recovery uses Reload instead of navigating.
  EXPECT_EQ(backend->calls, QStringList{QStringLiteral("Reload")});

  backend->calls.clear();
  browser->OnProcessFailed = [&](TORVZYNDashCustomWebBrowser&, TORVZYNDashWebBrowserProcessFailedKind) {
    // The control is destroyed inside the handler, so the recovery steps after it must not touch
    // the destroyed control.
    browser.reset();
  };
  backend->events.DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind::Crashed);
  EXPECT_FALSE(browser);
}

// Pumps the event loop until APredicate holds or 30 s have passed.
bool WaitFor(const std::function<bool()>& APredicate) {
  QDeadlineTimer deadline(30000);
  while (!APredicate()) {
    if (deadline.hasExpired()) return false;
    // Waits up to 50 ms for events each round, so timers can fire while the deadline is checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// A page whose renderer ends on every load is loaded again three times: at
// once, then after one and after four seconds. The next loss shows the
// error page instead, and the scripts that waited for the page go on.
TEST_F(WebBrowserTest, RendererEndingOnEveryLoadGetsThreeSlowerReloadsThenTheErrorPage) {
  const QString url = QStringLiteral("http://x.test/dashboard");
  browser->SetURL(url);
  StartEngine();
  const QStringList reload{QStringLiteral("Navigate ") + url};
  TORVZYNDashCustomWebBrowserNavigateCompleteParams loaded{url, true, 200};
  // Delay before each of the three reloads, in milliseconds.
  const qint64 waits[] = {0, 1000, 4000};
  for (const qint64 wait : waits) {
    backend->calls.clear();
    QElapsedTimer clock;
    clock.start();
    backend->events.DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind::Crashed);
    // The first reload is sent inside the event handler, so calls are already recorded. Later
    // reloads come from a timer, so no call is recorded yet.
    EXPECT_EQ(backend->calls.isEmpty(), wait > 0) << "reload after " << wait << " ms";
    ASSERT_TRUE(WaitFor([&] { return !backend->calls.isEmpty(); }));
    // Allows 10 % below the wait: for example, 900 ms for a 1000 ms wait.
    EXPECT_GE(clock.elapsed(), wait * 9 / 10);  // a coarse timer may fire 5 % early
    EXPECT_EQ(backend->calls, reload);
    backend->events.DoNavigateComplete(loaded);  // the page is back, and its renderer ends again
  }

  backend->calls.clear();
  bool ran = false;
  // The fourth loss shows the error page with the reason made by RendererEndedReason(4), and the
  // queue is not left blocked: a script sent after the loss still runs.
  backend->events.DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind::Crashed);
  browser->ExecuteJavaScript(QStringLiteral("after"), [&](const QString&) { ran = true; });
  EXPECT_EQ(backend->calls,
            QStringList{QStringLiteral("ShowErrorPage ") + url + QStringLiteral(": ") + RendererEndedReason(4)});
  ASSERT_EQ(backend->scripts.size(), 1u);
  backend->Complete(QStringLiteral("null"));
  EXPECT_TRUE(ran);

  // A new engine gets the whole series again.
  browser->DeInitialize();
  StartEngine();
  backend->calls.clear();
  // On a new engine, the first loss reloads at once again.
  backend->events.DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind::Crashed);
  EXPECT_EQ(backend->calls, reload);
}

// Another page started while a lost one waits for its reload takes its
// place: the lost page is not loaded over it.
TEST_F(WebBrowserTest, NavigationWhileALostPageWaitsCancelsItsReload) {
  browser->SetURL(QStringLiteral("http://x.test/dashboard"));
  StartEngine();
  // The first loss reloads at once; the second schedules its reload a second later.
  backend->events.DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind::Crashed);
  backend->events.DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind::Crashed);  // waits a second
  TORVZYNDashCustomWebBrowserBeforeNavigateParams other{QStringLiteral("http://x.test/other"), false};
  // Starting another navigation before that second passes must cancel the pending reload.
  backend->events.DoBeforeNavigate(other);
  backend->calls.clear();
  // A later, longer timer fires after the reload's would have.
  bool waited = false;
  QTimer::singleShot(1500, [&] { waited = true; });
  ASSERT_TRUE(WaitFor([&] { return waited; }));
  // One more pass handles anything the timers posted.
  QCoreApplication::processEvents();
  EXPECT_TRUE(backend->calls.isEmpty()) << backend->calls.join(QLatin1Char(',')).toStdString();
}

// The error page's Options: the owner's handler (a dialog) runs first, then
// the address is loaded again; without a handler none is offered.
TEST_F(WebBrowserTest, ErrorPageOptionsRaisesTheEventThenLoadsTheAddressAgain) {
  StartEngine();
  // With no handler assigned, the error page offers no Options link.
  EXPECT_FALSE(browser->OffersErrorPageOptions());
  QStringList seen;
  browser->OnErrorPageOptions = [&](TORVZYNDashCustomWebBrowser&) {
    // Records the backend calls made so far, showing that the event comes before the navigation.
    seen << QStringLiteral("options after %1 calls").arg(backend->calls.size());
  };
  EXPECT_TRUE(browser->OffersErrorPageOptions());
  backend->calls.clear();
  backend->events.DoErrorPageOptions(QStringLiteral("http://x.test/site"));
  EXPECT_EQ(seen, QStringList{QStringLiteral("options after 0 calls")});
  EXPECT_EQ(backend->calls, QStringList{QStringLiteral("Navigate http://x.test/site")});

  // An owner that destroys the control there stops the rest.
  browser->OnErrorPageOptions = [&](TORVZYNDashCustomWebBrowser&) { browser.reset(); };
  backend->events.DoErrorPageOptions(QStringLiteral("http://x.test/site"));
  EXPECT_FALSE(browser);
}

// Each console message is one line of the log with its level and source
// line; a page that prints in a loop gets a few lines through and a count.
TEST_F(WebBrowserTest, ConsoleMessagesReachTheLogAsOneLineEachWithinALimit) {
  StartEngine();
  TORVZYNDashWebBrowserConsoleMessage raised;
  browser->OnGetConsoleMessage = [&](TORVZYNDashCustomWebBrowser&,
                                     const TORVZYNDashWebBrowserConsoleMessage& AMessage) { raised = AMessage; };
  DebugLogCapture log;
  // The newline in the message becomes a space in the log line, and the source and line number are
  // appended in parentheses.
  backend->events.DoConsoleMessage(
      {TORVZYNDashWebBrowserConsoleMessage::Error,
       QStringLiteral("Uncaught ReferenceError: KitwrightActionFinished is not defined\nat x"),
       QStringLiteral("http://x.test/app.js"), 12});
  EXPECT_EQ(raised.Line, 12);
  EXPECT_EQ(log.Lines(),
            QStringList{QStringLiteral("Page console error: Uncaught ReferenceError: "
                                       "KitwrightActionFinished is not defined at x (http://x.test/app.js:12)")});
  // A thousand messages in a row exceed the log's rate limit: at most 100 lines get through, yet
  // the handler still hears every message.
  for (int i = 0; i < 1000; ++i)
    backend->events.DoConsoleMessage(
        {TORVZYNDashWebBrowserConsoleMessage::Info, QStringLiteral("tick %1").arg(i), QStringLiteral("p.js"), 1});
  EXPECT_LE(log.Lines().size(), 100);
  EXPECT_EQ(raised.Message, QStringLiteral("tick 999")) << "the owner hears every message";
}

TEST(LogRateLimitTest, LetsALimitThroughPerWindowAndCountsTheRest) {
  // Two lines per 10 s window, starting at the first call. At 10 s a new window begins: the call
  // is admitted, and leftOut reports the 2 refused in the last window. The next admitted call
  // reports 0.
  LogRateLimit limit(2, std::chrono::seconds(10));
  const auto start = LogRateLimit::Clock::now();
  int leftOut = -1;
  EXPECT_TRUE(limit.Admit(start, leftOut));
  EXPECT_EQ(leftOut, 0);
  EXPECT_TRUE(limit.Admit(start + std::chrono::seconds(1), leftOut));
  EXPECT_FALSE(limit.Admit(start + std::chrono::seconds(2), leftOut));
  EXPECT_FALSE(limit.Admit(start + std::chrono::seconds(9), leftOut));
  EXPECT_TRUE(limit.Admit(start + std::chrono::seconds(10), leftOut));
  EXPECT_EQ(leftOut, 2);
  EXPECT_TRUE(limit.Admit(start + std::chrono::seconds(11), leftOut));
  EXPECT_EQ(leftOut, 0);
}

TEST_F(WebBrowserTest, OnInitializedOncePerEngine) {
  StartEngine();
  // A second report from the same engine must not raise OnInitialized again.
  backend->events.DoEngineInitialized();  // the same engine reporting again
  EXPECT_EQ(initializedEvents, 1);
  EXPECT_TRUE(browser->Initialized());

  browser->DeInitialize();
  EXPECT_FALSE(browser->Initialized());
  // ClearCache while no engine runs still reaches the backend, as the call list shows.
  browser->ClearCache();
  StartEngine();
  EXPECT_EQ(initializedEvents, 2);
  EXPECT_EQ(backend->calls, (QStringList{QStringLiteral("Initialize"), QStringLiteral("DeInitialize"),
                                         QStringLiteral("ClearCache"), QStringLiteral("Initialize")}));
}

// DownloadEvents exists only while an engine runs. Tokens differ across engines, so removing a
// token from the released engine cannot remove the new engine's handler.
TEST_F(WebBrowserTest, DownloadHandlersGoWithTheirEngineAndTokensAreNeverReused) {
  EXPECT_EQ(browser->DownloadEvents(), nullptr);
  QStringList raised;
  StartEngine();
  ASSERT_NE(browser->DownloadEvents(), nullptr);
  const DownloadEventToken first =
      browser->DownloadEvents()->AddDownloadStarting([&](const auto&) { raised << QStringLiteral("first"); });
  browser->DeInitialize();
  EXPECT_EQ(browser->DownloadEvents(), nullptr);

  StartEngine();
  const DownloadEventToken second =
      browser->DownloadEvents()->AddDownloadStarting([&](const auto&) { raised << QStringLiteral("second"); });
  EXPECT_NE(second, first);
  // Whoever registered on the released engine lets go of its token late.
  browser->DownloadEvents()->RemoveDownloadStarting(first);
  // Only the handler registered on the current engine is raised.
  backend->events.DoDownloadStarting(nullptr);
  EXPECT_EQ(raised, QStringList{QStringLiteral("second")});
}

// Settings changed before any engine exists are applied to each new engine before OnInitialized
// runs, which the handler itself checks.
TEST_F(WebBrowserTest, SettingsAreAppliedToEveryNewEngine) {
  browser->Settings().SetEnableContextMenu(false);
  browser->Settings().SetEnableShowDebugConsole(false);
  browser->Settings().SetEnableAcceleratorKeys(false);
  browser->Settings().SetAllowExternalDrop(false);

  for (int engine = 0; engine < 2; ++engine) {
    // Turns the fake's switches back on, so each engine must be given the settings again.
    backend->ResetToEngineDefaults();
    bool seenInHandler = false;
    browser->OnInitialized = [&](TORVZYNDashCustomWebBrowser& b) {
      seenInHandler = !backend->contextMenu && !b.Settings().EnableShowDebugConsole();
    };
    StartEngine();
    EXPECT_TRUE(seenInHandler) << "engine " << engine;
    EXPECT_FALSE(backend->contextMenu);
    EXPECT_FALSE(backend->debugConsole);
    EXPECT_FALSE(backend->acceleratorKeys);
    EXPECT_FALSE(backend->externalDrop);
    browser->DeInitialize();
  }
}

// Each switch, turned off through the control or through its settings
// object, before or after the engine starts, stays off for every reader and
// in the engine, also in the next engine.
TEST_F(WebBrowserTest, SettingsAreKeptWhereverAndWheneverTheyAreSet) {
  using TControlSetter = void (TORVZYNDashCustomWebBrowser::*)(bool);
  using TControlGetter = bool (TORVZYNDashCustomWebBrowser::*)() const;
  // One row per switch: the setter and getter on the control, the pair on the settings object, and
  // the fake backend field that shows what the engine received.
  struct Setting {
    const char* name;
    TControlSetter setOnControl;  // null: the control has no setter of its own
    TControlGetter getOnControl;
    void (TORVZYNDashWebBrowserSettings::*set)(bool);
    bool (TORVZYNDashWebBrowserSettings::*get)() const;
    bool FakeBackend::*inEngine;
  };
  const Setting settings[] = {
      {"ContextMenu", &TORVZYNDashCustomWebBrowser::SetEnableContextMenu,
       &TORVZYNDashCustomWebBrowser::EnableContextMenu, &TORVZYNDashWebBrowserSettings::SetEnableContextMenu,
       &TORVZYNDashWebBrowserSettings::EnableContextMenu, &FakeBackend::contextMenu},
      {"ShowDebugConsole", &TORVZYNDashCustomWebBrowser::SetEnableShowDebugConsole,
       &TORVZYNDashCustomWebBrowser::EnableShowDebugConsole, &TORVZYNDashWebBrowserSettings::SetEnableShowDebugConsole,
       &TORVZYNDashWebBrowserSettings::EnableShowDebugConsole, &FakeBackend::debugConsole},
      {"AcceleratorKeys", &TORVZYNDashCustomWebBrowser::SetEnableAcceleratorKeys,
       &TORVZYNDashCustomWebBrowser::EnableAcceleratorKeys, &TORVZYNDashWebBrowserSettings::SetEnableAcceleratorKeys,
       &TORVZYNDashWebBrowserSettings::EnableAcceleratorKeys, &FakeBackend::acceleratorKeys},
      {"AllowExternalDrop", nullptr, nullptr, &TORVZYNDashWebBrowserSettings::SetAllowExternalDrop,
       &TORVZYNDashWebBrowserSettings::AllowExternalDrop, &FakeBackend::externalDrop},
  };
  // Each switch is turned off through the control or through its settings, before or after the
  // start, and each combination gets a fresh control.
  for (const Setting& setting : settings) {
    for (const bool throughControl : {true, false}) {
      // AllowExternalDrop has no setter on the control, so only the settings path is tried for it.
      if (throughControl && !setting.setOnControl) continue;
      for (const bool beforeStart : {true, false}) {
        SCOPED_TRACE(std::string(setting.name) + (throughControl ? " on the control" : " on the settings") +
                     (beforeStart ? ", before the engine starts" : ", after the engine started"));
        NewBrowser();
        const auto turnOff = [&] {
          if (throughControl) {
            (browser.get()->*setting.setOnControl)(false);
          } else {
            (browser->Settings().*setting.set)(false);
          }
        };
        if (beforeStart) turnOff();
        StartEngine();
        if (!beforeStart) turnOff();
        // Checked on the first engine, and again after a restart whose fake switches were reset to
        // their defaults.
        for (const char* engine : {"first engine", "next engine"}) {
          SCOPED_TRACE(engine);
          EXPECT_FALSE(backend->*setting.inEngine);
          EXPECT_FALSE((browser->Settings().*setting.get)());
          if (setting.getOnControl) {
            EXPECT_FALSE((browser.get()->*setting.getOnControl)());
          }
          browser->DeInitialize();
          backend->ResetToEngineDefaults();
          StartEngine();
        }
      }
    }
  }
}

TEST_F(WebBrowserTest, UrlNavigatesOnlyWhenNotEmpty) {
  // An empty URL causes no navigation.
  browser->SetURL(QString());
  EXPECT_TRUE(backend->calls.isEmpty());
  browser->SetURL(QStringLiteral("http://x.test/a"));
  browser->Navigate(QStringLiteral("http://x.test/search?q=1"));
  // Navigate loads a page without changing URL. In the fake's call list, SetURL's load is recorded
  // as "Navigate()" and a direct Navigate as "Navigate".
  EXPECT_EQ(browser->URL(), QStringLiteral("http://x.test/a"));
  EXPECT_EQ(backend->calls, (QStringList{QStringLiteral("Navigate() http://x.test/a"),
                                         QStringLiteral("Navigate http://x.test/search?q=1")}));
}

TEST_F(WebBrowserTest, BridgeRegisteredAgainReplacesTheOldOne) {
  StartEngine();
  auto first = std::make_shared<HostObject>();
  auto second = std::make_shared<HostObject>();
  browser->AddBridge(QStringLiteral("DashboardBridge"), first);
  browser->AddBridge(QStringLiteral("DashboardBridge"), second);
  EXPECT_EQ(backend->bridges.value(QStringLiteral("DashboardBridge")), second);
  // Each AddBridge removes the name before adding it, so the second object replaces the first;
  // mid(1) skips the Initialize call.
  EXPECT_EQ(backend->calls.mid(1),
            (QStringList{QStringLiteral("RemoveBridge DashboardBridge"), QStringLiteral("AddBridge DashboardBridge"),
                         QStringLiteral("RemoveBridge DashboardBridge"), QStringLiteral("AddBridge DashboardBridge")}));
  browser->RemoveBridge(QStringLiteral("DashboardBridge"));
  EXPECT_TRUE(backend->bridges.isEmpty());
}

TEST_F(WebBrowserTest, ParentChangeDetachesThenStartsTheEngine) {
  QObject host;
  browser->SetParent(&host);
  EXPECT_EQ(browser->Parent(), &host);
  // SetParent first detaches the backend for the parent change and then starts the engine.
  EXPECT_EQ(backend->calls, (QStringList{QStringLiteral("BeforeParentChange"), QStringLiteral("Initialize")}));
}

TEST_F(WebBrowserTest, DestructionHandsTheBackendBackBeforeReleasingIt) {
  QStringList log;
  // The service writes DestroyWebBrowser into this list when the control gives its backend back.
  service->log = &log;
  std::weak_ptr<FakeBackend> weak = service->last;
  // The test drops its own reference, so the backend can expire only once the control gives it
  // back and the service lets it go.
  service->last.reset();
  ASSERT_EQ(service->WebBrowserCount(), 1);
  backend->calls.clear();
  browser.reset();
  EXPECT_EQ(service->WebBrowserCount(), 0);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(log, QStringList{QStringLiteral("DestroyWebBrowser")});
}

TEST_F(WebBrowserTest, EventsAreRaisedOnlyWhenAssigned) {
  TORVZYNDashCustomWebBrowserBeforeNavigateParams before{QStringLiteral("u"), false};
  backend->events.DoBeforeNavigate(before);  // nothing assigned: no effect
  TORVZYNDashWebBrowserNewWindowRequestedParams window{QStringLiteral("http://x.test/new"), false, true};
  // The handler sets Handled on the caller's parameter object, and the change must be visible
  // after the event.
  browser->OnNewWindowRequested = [](TORVZYNDashCustomWebBrowser&, auto& p) { p.Handled = true; };
  backend->events.DoNewWindowRequested(window);
  EXPECT_TRUE(window.Handled);

  QString seen;
  browser->OnError = [&](TORVZYNDashCustomWebBrowser&, const TORVZYNDashWebBrowserError& e) {
    seen = e.Message() + QLatin1Char('|') + e.Type();
  };
  // CreateDefault gives the message and type shown, and an error built from a message alone keeps
  // the default type.
  backend->events.DoError(TORVZYNDashWebBrowserError::CreateDefault());
  EXPECT_EQ(seen, QStringLiteral("Error Message|ERROR_TYPE"));
  backend->events.DoError(TORVZYNDashWebBrowserError(QStringLiteral("boom")));
  EXPECT_EQ(seen, QStringLiteral("boom|ERROR_TYPE"));
}

TEST(WebBrowserWithoutService, EveryOperationIsHarmless) {
  // Without a factory there is no backend. URL and settings are still stored and read back, while
  // initialization, scripts and bridges do nothing, and NativeBrowser and DownloadEvents stay
  // null.
  TORVDashboardWebBrowser browser;  // no factory service registered
  EXPECT_FALSE(browser.CanDestroyDispatch());
  bool initialized = false;
  browser.OnInitialized = [&](TORVZYNDashCustomWebBrowser&) { initialized = true; };
  browser.SetURL(QStringLiteral("http://x.test/"));
  EXPECT_EQ(browser.URL(), QStringLiteral("http://x.test/"));
  browser.Settings().SetEnableContextMenu(false);
  EXPECT_FALSE(browser.EnableContextMenu());
  browser.Settings().SetAllowExternalDrop(false);
  EXPECT_FALSE(browser.Settings().AllowExternalDrop());
  browser.Initialize();
  // FAIL inside the callback makes the test fail if a result is ever reported.
  browser.ExecuteJavaScript(QStringLiteral("x"), [](const QString&) { FAIL(); });
  browser.AddBridge(QStringLiteral("b"), std::make_shared<HostObject>());
  EXPECT_EQ(browser.NativeBrowser(), nullptr);
  EXPECT_EQ(browser.DownloadEvents(), nullptr);
  EXPECT_FALSE(initialized);
  // CanDestroyDispatch is false for TORVDashboardWebBrowser and true for TORVZYNDashWebBrowser.
  EXPECT_TRUE(TORVZYNDashWebBrowser().CanDestroyDispatch());
}

TEST(WebBrowserLayout, AlignmentPlacesTheControlInItsParent) {
  struct Case {
    TORVZYNDashControlAlignment alignment;
    QRect expected;
  };
  // The parent is 1400x800, and the control's bounds are at (10, 20) with size 500x350. caNone
  // keeps the bounds. caTop and caBottom keep the height across the full width, with the bottom
  // edge at 800 - 350 = 450. caLeft and caRight keep the width at full height, with the right edge
  // at 1400 - 500 = 900. caClient fills the parent.
  const Case cases[] = {
      {caNone, {10, 20, 500, 350}}, {caTop, {0, 0, 1400, 350}},    {caBottom, {0, 450, 1400, 350}},
      {caLeft, {0, 0, 500, 800}},   {caRight, {900, 0, 500, 800}}, {caClient, {0, 0, 1400, 800}},
  };
  TORVZYNDashWebBrowser browser;
  browser.SetBoundsRect({10, 20, 500, 350});
  for (const Case& c : cases) {
    browser.SetControlAlignment(c.alignment);
    EXPECT_EQ(browser.AlignedBounds({1400, 800}), c.expected) << c.alignment;
  }
}

TEST(WebOrigin, ComparesSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The same origin needs equal schemes, hosts compared without case, and equal ports, where 443
  // is the https default. A name before '@' is user info, not the host, and data: and about:
  // addresses never match, not even themselves.
  const Case cases[] = {
      {"https://www.x.test/site/dashboard", "https://WWW.X.TEST:443/other?q", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
      {"http://www.x.test/", "https://www.x.test/", false},
      {"https://www.x.test/", "https://www.x.test.evil.test/", false},
      {"https://www.x.test@evil.test/", "https://www.x.test/", false},
      {"data:text/html,hi", "data:text/html,hi", false},
      {"about:blank", "https://www.x.test/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameWebOrigin(QUrl(QString::fromLatin1(c.a)), QUrl(QString::fromLatin1(c.b))), c.same)
        << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace orv
