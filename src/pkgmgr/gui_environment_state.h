#pragma once

#include "pkgmgr/callback_gate.h"
#include "pkgmgr/exception_text.h"
#include "pkgmgr/gui_command_scheduler.h"
#include "pkgmgr/gui_environment.h"
#include "pkgmgr/gui_info_cache.h"
#include "pkgmgr/multi_logger.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orv {

// Everything the environment's threads use: the owner's callbacks, the
// scheduler, the cached information, the rows with the selection, and the
// log. The environment and each of its background threads hold it through
// a shared_ptr, so a thread that outlives the environment keeps it alive.
class TGUIEnvironment::TState : public std::enable_shared_from_this<TGUIEnvironment::TState> {
public:
  struct TEvents {
    TProductsProc OnProductsUpdated;
    TRequestCredentialsEvent OnRequestCredentials;
    TGetSelectedProductsProc OnGetSelectedProducts;
    TLogItemEvent OnLogItemGenerated;
    TCommandOutputProc OnCommandOutput;
    TNotifyProc OnRunStart;
    TNotifyProc OnRunFinish;
    TNotifyProc OnNewVersionDetected;
    TRunnerProc OnRunnerCreated;
  };

  TState();

  // A command of runner class T, on the calling thread, counted as a run;
  // a failure becomes an error log item with the command's output.
  template <class T, class Work>
  void ExecuteRunner(Work&& work);
  // The same on a background thread.
  template <class T, class Work>
  void RunAsync(Work work);
  // The scheduler's background work and threads, holding the state.
  void RunBackground(TGUICommandScheduler::TBackgroundWork kind, std::function<void(TState&)> work);
  void StartThread(std::function<void(TState&)> body);

  void RefreshProducts(TProductFilter filter);
  // Progress 0, output and progress forwarding, the selected ids, the
  // command, then the final progress and a refresh.
  template <class T, class Run>
  void RunBuildCommand(T& runner, const TProgressCallback& report, Run run);

  // The selection refilled by the owner, under the rows lock.
  void UpdateSelection();
  QStringList GetSelectedProductIds();
  template <class Pred>
  bool SelectionIsNonEmptyAndAll(Pred pred);
  bool AnyRow(const std::function<bool(const TGUIProduct&)>& pred) const;

  void LogMessage(TLogLevel level, const QString& text);
  void AddLogItem(std::unique_ptr<TGUILogItem> item);
  std::vector<TGUILogItem> LogItems() const;

  TCallbackGate<TEvents> FEvents;
  TGUICommandScheduler FScheduler;
  TGUIInfoCache FInfo;

  std::atomic<TProductFilter> FProductFilter{TProductFilter::All};
  // Rows and selection. Held while the owner's handlers read them, so
  // recursive: a handler may lock again through LockProducts.
  mutable std::recursive_mutex FRowsMutex;
  TGUIProductList FProducts;
  TGUIProductSelection FSelected;

  std::shared_ptr<TMultiLogger> FLogger;

private:
  TOrvInfo FetchInfo();
  void NotifyNewVersion();

  // Refreshes overlap (a status query's beside a command's own): rows read
  // by a refresh that began earlier never replace those of a later one.
  std::atomic<std::uint64_t> FRefreshesBegun{0};
  std::uint64_t FRowsFromRefresh = 0;  // under FRowsMutex

  std::atomic<bool> FNewVersionNotified{false};

  mutable std::mutex FLogMutex;
  std::vector<std::unique_ptr<TGUILogItem>> FLogItems;
};

template <class T, class Work>
void TGUIEnvironment::TState::ExecuteRunner(Work&& work) {
  // Once the shutdown has begun no command starts (a worker's closing
  // refresh, a status query): it would only be cancelled, and a worker
  // that outlived the destructor's deadline would start it with nobody
  // left to tell.
  if (FScheduler.ShuttingDown()) return;
  const auto runner = std::make_unique<T>();
  FEvents.Raise(&TEvents::OnRunnerCreated, static_cast<TOrvRunner&>(*runner));
  try {
    {
      const TGUICommandScheduler::TCurrentRunner current(FScheduler, *runner);
      FScheduler.Counted([&] { work(*runner); });
    }
    if (runner->NewVersionDetected()) NotifyNewVersion();
  } catch (const std::exception& e) {
    AddLogItem(std::make_unique<TGUILogItem>(
        QStringLiteral("Error running %1: %2 (%3)").arg(T::ClassName, ExceptionMessage(e), ExceptionClassName(e)),
        TLogLevel::Error, runner->OutputText()));
  }
}

template <class T, class Work>
void TGUIEnvironment::TState::RunAsync(Work work) {
  FScheduler.WarnIfRunning();
  StartThread([work = std::move(work)](TState& state) {
    state.FScheduler.Counted([&] { state.ExecuteRunner<T>([&](T& runner) { work(state, runner); }); });
  });
}

template <class T, class Run>
void TGUIEnvironment::TState::RunBuildCommand(T& runner, const TProgressCallback& report, Run run) {
  if (report) report(TProgressInfo{});
  runner.SetOnOutputLine([this](const QString& line) { FEvents.Raise(&TEvents::OnCommandOutput, line); });
  runner.ProductIds() = GetSelectedProductIds();
  runner.SetOnProgress(report);
  run();
  if (report) report(TProgressInfo{runner.IsCanceled() ? 0 : 100, {}, 0});
  RefreshProducts(FProductFilter.load());
}

template <class Pred>
bool TGUIEnvironment::TState::SelectionIsNonEmptyAndAll(Pred pred) {
  if (FScheduler.IsRunning()) return false;
  const std::lock_guard rows(FRowsMutex);
  UpdateSelection();
  return !FSelected.empty() &&
         std::all_of(FSelected.begin(), FSelected.end(), [&](const TGUIProduct* row) { return pred(*row); });
}

}  // namespace orv
