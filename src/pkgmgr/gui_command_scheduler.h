#pragma once

#include "pkgmgr/orv_runner.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace orv {

// When and where the GUI environment's commands run: counts the runs in
// progress (the first start and the last end go to the hooks), starts the
// background threads, knows the runners now running to cancel them, and
// once the shutdown has begun cancels every command, running or later.
//
// The threads are detached: the environment's destructor must not wait
// longer than its limit. The work handed to a thread keeps alive what it
// touches; the scheduler's owner hands it work that holds the owner, and
// with it the scheduler, alive.
class TGUICommandScheduler {
public:
  struct THooks {
    std::function<void()> OnRunStart;
    std::function<void()> OnRunFinish;
    // A background thread's work raised; the message says what.
    std::function<void(const QString& Message)> OnThreadError;
  };

  explicit TGUICommandScheduler(THooks hooks);
  TGUICommandScheduler(const TGUICommandScheduler&) = delete;
  TGUICommandScheduler& operator=(const TGUICommandScheduler&) = delete;

  bool IsRunning() const { return FRunningCount.load() > 0; }
  // The waiting refreshes are read first: one stops waiting only once it
  // is counted as running, so no refresh passes unseen between the reads.
  bool IsRunningOrRefreshWaits() const { return FRefreshesWaiting.load() > 0 || IsRunning(); }
  // Until no command runs or the deadline passed.
  void WaitIdle(std::chrono::steady_clock::time_point deadline);
  bool ShuttingDown() const { return FShuttingDown.load(); }
  // Logs an error when a command runs already; the new one starts anyway.
  void WarnIfRunning() const;

  // BeginRun, then the work, then EndRun also when the work raises.
  void BeginRun();
  template <class Work>
  void Counted(Work&& work) {
    BeginRun();
    EndingRun(std::forward<Work>(work));
  }
  // The work of a run counted already, then EndRun.
  template <class Work>
  void EndingRun(Work&& work) {
    try {
      work();
    } catch (...) {
      EndRun();
      throw;
    }
    EndRun();
  }
  void EndRun();

  // A refresh counts as waiting from the call until it runs (or is given
  // up at shutdown).
  enum class TBackgroundWork { Refresh, Other };
  // On a thread, once no command runs, as a counted run.
  void RunBackground(TBackgroundWork kind, std::function<void()> work);
  void StartThread(std::function<void()> body);

  // Makes a runner the innermost current one while it exists; one made
  // current after the shutdown began is cancelled at once.
  class TCurrentRunner {
  public:
    TCurrentRunner(TGUICommandScheduler& scheduler, TOrvRunner& runner);
    ~TCurrentRunner();
    TCurrentRunner(const TCurrentRunner&) = delete;
    TCurrentRunner& operator=(const TCurrentRunner&) = delete;

  private:
    TGUICommandScheduler& FScheduler;
    TOrvRunner& FRunner;
  };

  // The innermost runner now running gets cancelled.
  void CancelRun();
  // Cancels every running command and every later one: commands started
  // alongside each other would otherwise outlive the destructor's wait.
  void BeginShutdown();

private:
  THooks FHooks;

  std::atomic<std::int32_t> FRunningCount{0};
  std::atomic<std::int32_t> FRefreshesWaiting{0};
  std::mutex FIdleMutex;
  std::condition_variable FIdle;
  std::atomic<bool> FShuttingDown{false};

  // Overlapping commands each remember their runner here; a list rather
  // than one remembered-and-restored pointer, because commands on
  // different threads end in any order.
  std::mutex FRunnersMutex;
  std::vector<TOrvRunner*> FActiveRunners;
};

}  // namespace orv
