/*
 * Counts the runs in progress, starts detached worker threads, and keeps the list of runners that
 * CancelRun and BeginShutdown cancel. BeginRun and EndRun bracket every run on an atomic counter,
 * and only the steps from 0 to 1 and from 1 to 0 reach the start and finish hooks. EndRun lowers
 * the counter under FIdleMutex and then wakes WaitIdle through FIdle. TCurrentRunner adds a runner
 * to FActiveRunners for its lifetime, under the same FRunnersMutex that the cancel paths lock.
 */
#include "pkgmgr/gui_command_scheduler.h"

#include "pkgmgr/exception_text.h"
#include "pkgmgr/multi_logger.h"

#include <QScopeGuard>

#include <algorithm>
#include <thread>
#include <utility>

namespace orv {

using namespace std::chrono_literals;

TGUICommandScheduler::TGUICommandScheduler(THooks hooks) : FHooks(std::move(hooks)) {}

void TGUICommandScheduler::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(FIdleMutex);
  FIdle.wait_until(lock, deadline, [this] { return !IsRunning(); });
}

void TGUICommandScheduler::WarnIfRunning() const {
  if (!IsRunning()) return;
  if (const auto logger = GlobalLogger()) logger->Error(QStringLiteral("orv.exe is already running"));
}

void TGUICommandScheduler::BeginRun() {
  // fetch_add returns the previous count, so two overlapping runs raise it 0→1→2 and OnRunStart
  // fires once.
  if (FRunningCount.fetch_add(1) != 0) return;
  try {
    FHooks.OnRunStart();
  } catch (...) {
    // A failed start hook gives the count back, so IsRunning does not stay true for a run that
    // never began.
    EndRun();
    throw;
  }
}

void TGUICommandScheduler::EndRun() {
  bool idle = false;
  {
    // Under the lock, so that WaitIdle cannot miss the change between its
    // check and its wait.
    const std::lock_guard lock(FIdleMutex);
    idle = FRunningCount.fetch_sub(1) == 1;
  }
  // Only the run that takes the count from 1 to 0 wakes the waiters and calls OnRunFinish.
  if (!idle) return;
  FIdle.notify_all();
  FHooks.OnRunFinish();
}

void TGUICommandScheduler::RunBackground(TBackgroundWork kind, std::function<void()> work) {
  const int waiting = kind == TBackgroundWork::Refresh ? 1 : 0;
  // The refresh counts as waiting before its thread exists, so IsRunningOrRefreshWaits is true
  // from the moment this call begins.
  FRefreshesWaiting += waiting;
  try {
    StartThread([this, work = std::move(work), waiting] {
      {
        // The guard lowers the waiting count when this block ends, which is after BeginRun, so the
        // refresh is already counted as running when it stops counting as waiting.
        const auto waited = qScopeGuard([&] { FRefreshesWaiting -= waiting; });
        while (IsRunning() && !ShuttingDown()) std::this_thread::sleep_for(1000ms);
        // At shutdown the work is dropped and never counted as a run.
        if (ShuttingDown()) return;
        BeginRun();
      }
      EndingRun(work);
    });
  } catch (...) {
    // Undoes the waiting count when the thread could not be started.
    FRefreshesWaiting -= waiting;
    throw;
  }
}

void TGUICommandScheduler::StartThread(std::function<void()> body) {
  std::thread([this, body = std::move(body)] {
    // An exception that escaped a std::thread body would call std::terminate, so every exception
    // becomes an OnThreadError message.
    try {
      body();
    } catch (const std::exception& e) {
      FHooks.OnThreadError(ExceptionMessage(e));
    } catch (...) {
      FHooks.OnThreadError(QStringLiteral("Unknown error in a background command"));
    }
  }).detach();
}

TGUICommandScheduler::TCurrentRunner::TCurrentRunner(TGUICommandScheduler& scheduler, TOrvRunner& runner)
    : FScheduler(scheduler), FRunner(runner) {
  const std::lock_guard lock(FScheduler.FRunnersMutex);
  // The flag is read under the same mutex that BeginShutdown holds, so a runner is either
  // cancelled here or cancelled by BeginShutdown's loop.
  if (FScheduler.FShuttingDown.load()) FRunner.Cancel();
  FScheduler.FActiveRunners.push_back(&FRunner);
}

TGUICommandScheduler::TCurrentRunner::~TCurrentRunner() {
  const std::lock_guard lock(FScheduler.FRunnersMutex);
  auto& active = FScheduler.FActiveRunners;
  // Removes this runner wherever it sits in the list, because runners on different threads end in
  // any order.
  active.erase(std::find(active.begin(), active.end(), &FRunner));
}

void TGUICommandScheduler::CancelRun() {
  const std::lock_guard lock(FRunnersMutex);
  // back() is the most recently registered runner.
  if (!FActiveRunners.empty()) FActiveRunners.back()->Cancel();
}

void TGUICommandScheduler::BeginShutdown() {
  const std::lock_guard lock(FRunnersMutex);
  FShuttingDown = true;
  for (TOrvRunner* runner : FActiveRunners) runner->Cancel();
}

}  // namespace orv
