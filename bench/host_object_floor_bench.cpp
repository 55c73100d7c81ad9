// The host objects against the engine's own floor: a bare page whose
// prompt() a javaScriptPrompt override answers at once, the least a
// synchronous call from a page to native code costs in this engine. Both
// run in one process, each in its own view, in neighbouring blocks so that
// a slow spell of the machine weighs on both; every call is timed natively
// from one arrival to the next.
//
// BM_Query: one query as the dashboard page makes it (assign the message,
// read the answer) against one bare prompt; goal <= 1.1x.
// BM_SingleCall: one host-object read (no assignment before it) against
// one bare prompt; goal <= 1.05x.
#include "arrival_clock.h"
#include "engine_bench_main.h"
#include "support/browser_test_host.h"

#include "ui/browser/qt_web_browser.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <vector>

namespace orv {
namespace {

constexpr int kBlocks = 60;
constexpr int kCallsPerBlock = 150;
constexpr int kBlockWarmUp = 10;

using bench::ArrivalClock;
using bench::Percentile;

// The floor: every prompt is answered with its own text at once.
class BarePromptPage : public QWebEnginePage {
public:
  explicit BarePromptPage(ArrivalClock& AClock) : FClock(AClock) {}

protected:
  bool javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString* result) override {
    FClock.Arrived();
    *result = msg;
    return true;
  }

private:
  ArrivalClock& FClock;
};

// A bridge shaped like the dashboard's: an assignment records a query, a
// read answers it, and an assignment answers the read ahead.
class QueryBridge : public IHostObject {
public:
  explicit QueryBridge(ArrivalClock& AClock) : FClock(AClock) {}
  bool FClockReads = false;
  QStringList propertyNames() const override { return {QStringLiteral("ObjectMessage")}; }
  QString getProperty(const QString&) override {
    if (FClockReads) FClock.Arrived();
    return Answer();
  }
  void setProperty(const QString&, const QString& value) override {
    FClock.Arrived();
    FQuery = value;
  }
  std::optional<QString> readAhead(const QString&) override { return Answer(); }

private:
  QString Answer() const { return QStringLiteral("answer:") + FQuery; }
  ArrivalClock& FClock;
  QString FQuery;
};

const QString kBarePrompts = QStringLiteral(
    "(function(){var ok = 0; for (var i = 0; i < %1; i++) { if (prompt('m' + i) === 'm' + i) ok++; }"
    " return ok;})()");
const QString kQueries = QStringLiteral(
    "(function(){var b = window.chrome.webview.hostObjects.sync.Bench; var ok = 0;"
    " for (var i = 0; i < %1; i++) { b.ObjectMessage = 'm' + i; if (b.ObjectMessage === 'answer:m' + i) ok++; }"
    " return ok;})()");
const QString kReads = QStringLiteral(
    "(function(){var b = window.chrome.webview.hostObjects.sync.Bench; var ok = 0;"
    " for (var i = 0; i < %1; i++) { if (b.ObjectMessage === 'answer:x') ok++; }"
    " return ok;})()");

struct Engines {
  LocalWebServer server;
  QTemporaryDir temp;
  BrowserTestHost host{std::make_unique<TORVZYNDashWebBrowser>(), temp.path()};
  ArrivalClock clock;
  std::shared_ptr<QueryBridge> bridge = std::make_shared<QueryBridge>(clock);
  QWebEngineView bareView;
  BarePromptPage* barePage = new BarePromptPage(clock);
  bool started = false;

  // Runs a script in the bare page and waits for its result.
  QString EvalBare(const QString& AScript) {
    QString result;
    bool done = false;
    barePage->runJavaScript(AScript, [&](const QVariant& value) {
      result = value.toString();
      done = true;
    });
    BrowserTestHost::WaitFor([&] { return done; }, 120000);
    return result;
  }
  bool LoadBare(const QString& AURL) {
    bool loaded = false, finished = false;
    QObject::connect(barePage, &QWebEnginePage::loadFinished, barePage, [&](bool ok) {
      loaded = ok;
      finished = true;
    });
    barePage->load(QUrl(AURL));
    BrowserTestHost::WaitFor([&] { return finished; }, 60000);
    QObject::disconnect(barePage, &QWebEnginePage::loadFinished, barePage, nullptr);
    return loaded;
  }
};

// Released before the application object, as the engine requires.
std::unique_ptr<Engines> gEngines;

Engines* StartedEngines(benchmark::State& state) {
  if (!gEngines) gEngines = std::make_unique<Engines>();
  Engines& engines = *gEngines;
  if (!engines.started) {
    TORVZYNDashCustomWebBrowser& browser = engines.host.Browser();
    browser.SetHostObjectOrigin(engines.server.Url(QStringLiteral("/")));
    engines.barePage->setParent(&engines.bareView);
    engines.bareView.setPage(engines.barePage);
    engines.bareView.resize(800, 600);
    engines.bareView.show();
    engines.started = engines.host.Start() && engines.LoadBare(engines.server.Url(QStringLiteral("/page")));
    if (engines.started) {
      browser.AddBridge(QStringLiteral("Bench"), engines.bridge);
      engines.started = engines.host.Load(engines.server.Url(QStringLiteral("/page")));
    }
  }
  if (!engines.started) {
    state.SkipWithError("engine did not start");
    return nullptr;
  }
  return &engines;
}

// Blocks of the host-object script and of bare prompts, in turns whose
// order alternates (host first, then bare first), so that a slow spell or a
// drift of the machine weighs on both. The ratio is the median over the
// pairs of neighbouring blocks of their medians' ratio, which a spell that
// hits a few pairs does not move.
void CompareWithBarePrompts(benchmark::State& state, const QString& AHostScript, bool AClockReads, const char* AWhat,
                            double AGoal) {
  Engines* started = StartedEngines(state);
  if (!started) return;
  Engines& engines = *started;
  engines.bridge->FClockReads = AClockReads;
  const QString calls = QString::number(kBlockWarmUp + kCallsPerBlock);
  std::vector<double> host, bare, pairRatios;
  const auto timeBlock = [&](auto&& AEval, const QString& AScript, std::vector<double>& AAll) {
    engines.clock.Reset();
    if (AEval(AScript.arg(calls)) != calls) state.SkipWithError("calls failed");
    const std::vector<double> times = engines.clock.Intervals(kBlockWarmUp);
    AAll.insert(AAll.end(), times.begin(), times.end());
    return Percentile(times, 0.5);
  };
  const auto evalHost = [&](const QString& AScript) { return engines.host.Eval(AScript, 120000); };
  const auto evalBare = [&](const QString& AScript) { return engines.EvalBare(AScript); };
  for (auto _ : state) {
    for (int block = 0; block < kBlocks; ++block) {
      double hostMedian = 0, bareMedian = 0;
      if (block % 2 == 0) {
        hostMedian = timeBlock(evalHost, AHostScript, host);
        bareMedian = timeBlock(evalBare, kBarePrompts, bare);
      } else {
        bareMedian = timeBlock(evalBare, kBarePrompts, bare);
        hostMedian = timeBlock(evalHost, AHostScript, host);
      }
      if (bareMedian > 0) pairRatios.push_back(hostMedian / bareMedian);
    }
  }
  const double ratio = Percentile(pairRatios, 0.5);
  state.counters["host_object_median_us"] = Percentile(host, 0.5);
  state.counters["bare_prompt_median_us"] = Percentile(bare, 0.5);
  state.counters["ratio"] = ratio;
  std::printf("ratio %s / bare prompt = %.2f (goal <= %.2f; pairs of blocks from %.2f to %.2f)\n", AWhat, ratio, AGoal,
              Percentile(pairRatios, 0.1), Percentile(pairRatios, 0.9));
}

void BM_Query(benchmark::State& state) { CompareWithBarePrompts(state, kQueries, false, "query", 1.1); }
BENCHMARK(BM_Query)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SingleCall(benchmark::State& state) {
  if (Engines* engines = StartedEngines(state)) engines->bridge->setProperty(QString(), QStringLiteral("x"));
  CompareWithBarePrompts(state, kReads, true, "host-object read", 1.05);
}
BENCHMARK(BM_SingleCall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  return orv::bench::RunEngineBenchmarks(argc, argv, [] { orv::gEngines.reset(); });
}
