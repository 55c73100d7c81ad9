// The page calls, which travel to the UI thread on the pipeline.
#include "core/bridge/dashboard_page.h"
#include "core/bridge/ui_pipeline.h"
#include "support/fake_ports.h"
#include "support/page_calls.h"
#include "support/page_recorder.h"

#include <QStringList>

#include <thread>

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::PageCallsOf;

class DashboardPageTest : public ::testing::Test {
protected:
  QStringList Scripts() {
    ui_.Pump();
    return std::exchange(recorder_.scripts, {});
  }

  test::ManualUiThread ui_;
  UiPipeline pipeline_{ui_};
  test::PageRecorder recorder_;
  TORVDashboardPage page_{pipeline_, recorder_.Runner()};
};

// A lone call goes as it is; output and progress calls in a row share a
// script, one loop over the calls with each call guarded; any other call
// ends the script, and the order stays.
TEST_F(DashboardPageTest, JoinedCallsAreGuardedOneByOneAndKeepTheirOrder) {
  page_.KitwrightOutput(QStringLiteral("alone"));
  EXPECT_EQ(Scripts(), QStringList{QStringLiteral("KitwrightOutput('alone');")});

  page_.KitwrightOutput(QStringLiteral("one"));
  page_.KitwrightOutput(QStringLiteral("it's [two]"));
  page_.KitwrightActionProgress(40, QStringLiteral("Sample \"Pack\""), 75, QStringLiteral("Install"));
  page_.KitwrightActionFinished();
  page_.KitwrightOutput(QStringLiteral("three"));
  page_.KitwrightActionProgress(100, QString(), 0, QStringLiteral("Uninstall"));
  const QStringList scripts = Scripts();
  EXPECT_EQ(scripts, (QStringList{
                         QStringLiteral("for(const[f,a]of[[0,['one']],[0,['it\\'s [two]']],[1,[40, \"Sample "
                                        "\\\"Pack\\\"\", 75, \"Install\"]]])try{switch(f){case "
                                        "0:KitwrightOutput(...a);break;case 1:KitwrightActionProgress(...a);break;}"
                                        "}catch(e){console.error(e)}"),
                         QStringLiteral("KitwrightActionFinished();"),
                         QStringLiteral("for(const[f,a]of[[0,['three']],[1,[100, \"\", 0, \"Uninstall\"]]])try{"
                                        "switch(f){case 0:KitwrightOutput(...a);break;case "
                                        "1:KitwrightActionProgress(...a);break;}}catch(e){console.error(e)}"),
                     }));
  EXPECT_EQ(PageCallsOf(scripts),
            (QStringList{QStringLiteral("KitwrightOutput('one');"), QStringLiteral("KitwrightOutput('it\\'s [two]');"),
                         QStringLiteral("KitwrightActionProgress(40, \"Sample \\\"Pack\\\"\", 75, \"Install\");"),
                         QStringLiteral("KitwrightActionFinished();"), QStringLiteral("KitwrightOutput('three');"),
                         QStringLiteral("KitwrightActionProgress(100, \"\", 0, \"Uninstall\");")}));
}

// Output lines and progress reports alternating in any way (as they do
// when every line carries progress): every call arrives once and in
// order, all in one loop.
TEST_F(DashboardPageTest, MixedRunsKeepTheirOrderInOneLoop) {
  // O: an output line, P: a progress report, all in one drain.
  const QString patterns[] = {QStringLiteral("OOOPPOPOO"), QStringLiteral("POOOOP"), QStringLiteral("PPPP"),
                              QStringLiteral("OPOPOP"), QStringLiteral("OOPPOOPPO")};
  for (const QString& pattern : patterns) {
    QStringList expected;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
      const QString n = QString::number(i);
      if (pattern[i] == u'O') {
        page_.KitwrightOutput(n);
        expected << QStringLiteral("KitwrightOutput('%1');").arg(n);
      } else {
        page_.KitwrightActionProgress(i, n, i, QStringLiteral("Install"));
        expected << QStringLiteral("KitwrightActionProgress(%1, \"%1\", %1, \"Install\");").arg(n);
      }
    }
    const QStringList scripts = Scripts();
    ASSERT_EQ(scripts.size(), 1) << pattern.toStdString();
    EXPECT_EQ(scripts[0].count(QStringLiteral("for(")), 1) << pattern.toStdString();
    EXPECT_EQ(PageCallsOf(scripts), expected) << pattern.toStdString();
  }
}

// A package manager printing at full speed: the scripts stay small enough
// for the engine to start each at once, and no line is lost or moved.
TEST_F(DashboardPageTest, LongRunsAreCutIntoBoundedScripts) {
  const QString line(1000, QLatin1Char('x'));
  QStringList expected;
  for (int i = 0; i < 1000; ++i) {
    page_.KitwrightOutput(line + QString::number(i));
    expected << QStringLiteral("KitwrightOutput('%1');").arg(line + QString::number(i));
  }
  const QStringList scripts = Scripts();
  EXPECT_GT(scripts.size(), 1);
  for (const QString& script : scripts) EXPECT_LT(script.size(), 300 * 1024);
  EXPECT_EQ(PageCallsOf(scripts), expected);
}

// Calls from other threads keep their order among each other and with the
// UI thread's own calls made while the pipeline's work runs (labelled
// tsan: the thread sanitizer runs this).
TEST_F(DashboardPageTest, CallsFromAWorkerKeepTheirOrderWithWorkOnTheUiThread) {
  constexpr int kLines = 2000;
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      page_.KitwrightOutput(QString::number(i));
      if (i % 100 == 99) pipeline_.Post([this] { page_.KitwrightActionFinished(); });
    }
  });
  QStringList calls;
  ASSERT_TRUE(ui_.PumpUntil([&] {
    calls << PageCallsOf(std::exchange(recorder_.scripts, {}));
    return calls.size() == kLines + kLines / 100;
  }));
  worker.join();
  int next = 0;
  for (const QString& call : calls) {
    if (call == QLatin1String("KitwrightActionFinished();")) {
      EXPECT_EQ(next % 100, 0) << "after line " << next - 1;
      continue;
    }
    EXPECT_EQ(call, QStringLiteral("KitwrightOutput('%1');").arg(next));
    ++next;
  }
  EXPECT_EQ(next, kLines);
}

// The main window going away stops page calls but not the log.
TEST_F(DashboardPageTest, WhileTheWindowClosesOnlyTheLogReachesThePage) {
  page_.OwnerDestroying();
  page_.KitwrightOutput(QStringLiteral("a"));
  page_.KitwrightOutput(QStringLiteral("b"));
  page_.KitwrightActionFinished();
  page_.Log(QStringLiteral("closing"));
  EXPECT_TRUE(Scripts().isEmpty());
  EXPECT_EQ(recorder_.log, QStringList{QStringLiteral("closing")});
}

}  // namespace
}  // namespace orv
