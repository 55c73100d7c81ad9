/*
 * Implements the environment as a thin front over the shared TState. The setters store the owner's
 * callbacks in FState->FEvents. Each Execute method hands TState a lambda that receives the state
 * as a parameter, so work running on a thread uses a state it co-owns rather than this object. The
 * constructor routes a process-wide logger into the state's log. The destructor cancels the
 * commands, waits up to FShutdownWait for both commands and handlers, and then detaches the
 * events. The Can* predicates read the rows and the selection under the state's locks.
 */
#include "pkgmgr/gui_environment.h"

#include "lib/text/text_trim.h"
#include "pkgmgr/gui_environment_state.h"

#include <utility>

namespace orv {

TGUIEnvironment::TGUIEnvironment(std::chrono::milliseconds ShutdownWait)
    : FState(std::make_shared<TState>()), FShutdownWait(ShutdownWait) {
  // Weak: the process-wide logger must not keep the state alive.
  auto logger =
      std::make_unique<TGUILogger>([weak = std::weak_ptr<TState>(FState)](TLogLevel level, const QString& message) {
        // Once the state is destroyed, lock() yields null and the message is dropped.
        if (const auto state = weak.lock()) state->LogMessage(level, message);
      });
  std::vector<std::unique_ptr<TLogger>> loggers;
  loggers.push_back(std::move(logger));
  // The state keeps its own shared pointer to the logger, so the destructor can tell whether the
  // global logger is still this one.
  FState->FLogger = std::make_shared<TMultiLogger>(std::move(loggers));
  SetGlobalLogger(FState->FLogger);
}

TGUIEnvironment::~TGUIEnvironment() {
  // One deadline for the commands and the handlers in flight together.
  const auto deadline = std::chrono::steady_clock::now() + FShutdownWait;
  // Cancelling first lets WaitIdle return as soon as the cancelled commands end; without it,
  // running commands could use up the whole deadline.
  FState->FScheduler.BeginShutdown();
  FState->FScheduler.WaitIdle(deadline);
  FState->FEvents.Detach(deadline);
  // A logger installed globally since this one was set is left in place.
  if (GlobalLogger() == FState->FLogger) SetGlobalLogger(nullptr);
}

void TGUIEnvironment::SetOnProductsUpdated(TProductsProc Value) {
  FState->FEvents.Set(&TState::TEvents::OnProductsUpdated, std::move(Value));
}
void TGUIEnvironment::SetOnRequestCredentials(TRequestCredentialsEvent Value) {
  FState->FEvents.Set(&TState::TEvents::OnRequestCredentials, std::move(Value));
}
void TGUIEnvironment::SetOnGetSelectedProducts(TGetSelectedProductsProc Value) {
  FState->FEvents.Set(&TState::TEvents::OnGetSelectedProducts, std::move(Value));
}
void TGUIEnvironment::SetOnLogItemGenerated(TLogItemEvent Value) {
  FState->FEvents.Set(&TState::TEvents::OnLogItemGenerated, std::move(Value));
}
void TGUIEnvironment::SetOnCommandOutput(TCommandOutputProc Value) {
  FState->FEvents.Set(&TState::TEvents::OnCommandOutput, std::move(Value));
}
void TGUIEnvironment::SetOnRunStart(TNotifyProc Value) {
  FState->FEvents.Set(&TState::TEvents::OnRunStart, std::move(Value));
}
void TGUIEnvironment::SetOnRunFinish(TNotifyProc Value) {
  FState->FEvents.Set(&TState::TEvents::OnRunFinish, std::move(Value));
}
void TGUIEnvironment::SetOnNewVersionDetected(TNotifyProc Value) {
  FState->FEvents.Set(&TState::TEvents::OnNewVersionDetected, std::move(Value));
}
void TGUIEnvironment::SetOnRunnerCreated(TRunnerProc Value) {
  FState->FEvents.Set(&TState::TEvents::OnRunnerCreated, std::move(Value));
}

const TGUIProductList& TGUIEnvironment::Products() const { return FState->FProducts; }

// Returns the recursive mutex that RefreshProducts holds while it rebuilds the rows, already
// locked. Because it is recursive, code on the thread that holds it can lock it again.
std::unique_lock<std::recursive_mutex> TGUIEnvironment::LockProducts() const {
  return std::unique_lock(FState->FRowsMutex);
}

std::vector<TGUILogItem> TGUIEnvironment::LogItems() const { return FState->LogItems(); }

void TGUIEnvironment::Start() {
  // Credentials are asked for on the caller's thread before the refresh is queued.
  if (!FState->FInfo.Get().HasCredentials()) ExecuteRequestCredentials();
  FState->RunBackground(TGUICommandScheduler::TBackgroundWork::Refresh, [](TState& state) {
    // HasCredentials is read again when the refresh runs, so credentials accepted just above lead
    // to the All filter and a refusal leads to Installed.
    state.RefreshProducts(state.FInfo.Get().HasCredentials() ? TProductFilter::All : TProductFilter::Installed);
  });
}

bool TGUIEnvironment::IsRunning() const { return FState->FScheduler.IsRunning(); }

bool TGUIEnvironment::IsRunningOrRefreshWaits() const { return FState->FScheduler.IsRunningOrRefreshWaits(); }

void TGUIEnvironment::CancelRun() { FState->FScheduler.CancelRun(); }

namespace {

// Forwards the runner's progress to an owner's product-progress callback.
template <class State>
TProgressCallback ProductProgress(State& state, const TGUIEnvironment::TProductProgressProc& callback) {
  // With no callback, the runner gets an empty progress callback.
  if (!callback) return {};
  // Copies the overall percent, the product id and the product percent into the owner's progress
  // type.
  return [&state, callback](const TProgressInfo& progress) {
    state.FEvents.Call(
        callback, TGUIEnvironment::TProductProgressInfo{progress.Percent, progress.ProductId, progress.ProductPercent});
  };
}

}  // namespace

void TGUIEnvironment::ExecuteFullBuild(TProductProgressProc ProgressCallback) {
  ExecuteBuild(true, std::move(ProgressCallback));
}

void TGUIEnvironment::ExecutePartialBuild(TProductProgressProc ProgressCallback) {
  ExecuteBuild(false, std::move(ProgressCallback));
}

void TGUIEnvironment::ExecuteBuild(bool FullBuild, TProductProgressProc ProgressCallback) {
  // FullBuild and the callback are captured by value, so the lambda does not depend on this call's
  // frame.
  FState->RunAsync<TOrvBuildRunner>([FullBuild, ProgressCallback](TState& state, TOrvBuildRunner& runner) {
    runner.SetFullBuild(FullBuild);
    state.RunBuildCommand(runner, ProductProgress(state, ProgressCallback), [&] { runner.RunBuild(); });
  });
}

void TGUIEnvironment::ExecuteInstall(TProductProgressProc ProgressCallback) {
  FState->RunAsync<TOrvInstallRunner>([ProgressCallback](TState& state, TOrvInstallRunner& runner) {
    state.RunBuildCommand(runner, ProductProgress(state, ProgressCallback), [&] { runner.RunInstall(); });
  });
}

void TGUIEnvironment::ExecuteUninstall(TProgressProc ProgressCallback) {
  FState->RunAsync<TOrvUninstallRunner>([ProgressCallback](TState& state, TOrvUninstallRunner& runner) {
    // Uninstall reports only the overall percent; report stays empty when there is no callback.
    TProgressCallback report;
    if (ProgressCallback)
      report = [&state, ProgressCallback](const TProgressInfo& progress) {
        state.FEvents.Call(ProgressCallback, progress.Percent);
      };
    state.RunBuildCommand(runner, report, [&] { runner.RunUninstall(); });
  });
}

void TGUIEnvironment::ExecuteSelfUpdate(TProgressProc ProgressCallback, TNotifyProc RelaunchCallback) {
  // Other work is not counted as a waiting refresh, so IsRunningOrRefreshWaits ignores it while it
  // waits for idle.
  FState->RunBackground(TGUICommandScheduler::TBackgroundWork::Other,
                        [ProgressCallback, RelaunchCallback](TState& state) {
                          state.ExecuteRunner<TOrvSelfUpdateRunner>([&](TOrvSelfUpdateRunner& runner) {
                            state.FEvents.Call(ProgressCallback, 0);
                            // If RunSelfUpdate throws, the steps after it are skipped: no 100 and
                            // no relaunch.
                            const bool updated = runner.RunSelfUpdate();
                            state.FEvents.Call(ProgressCallback, 100);
                            if (updated) state.FEvents.Call(RelaunchCallback);
                          });
                        });
}

void TGUIEnvironment::ExecuteRequestCredentials() {
  // With no handler nothing could accept the credentials, so no runner is created.
  if (!FState->FEvents.Has(&TState::TEvents::OnRequestCredentials)) return;
  FState->ExecuteRunner<TOrvCredentialsRunner>([this](TOrvCredentialsRunner& runner) {
    QString email;
    QString code;
    // The current email and code are read first and passed by reference, so the handler can change
    // them; accepted stays false unless the handler sets it.
    runner.RunGetCredentials(email, code);
    bool accepted = false;
    FState->FEvents.Raise(&TState::TEvents::OnRequestCredentials, email, code, accepted);
    if (!accepted) return;
    runner.RunSetCredentials(email, code);
    // Dropping the cache makes the next GetInfo fetch again, because HasCredentials may have
    // changed.
    FState->FInfo.Invalidate();
  });
}

void TGUIEnvironment::ExecuteConfigure() {
  FState->ExecuteRunner<TOrvConfigureRunner>([this](TOrvConfigureRunner& runner) {
    runner.RunConfigure();
    FState->FInfo.Invalidate();
  });
}

void TGUIEnvironment::ChangeProductFilter(TProductFilter Filter) {
  // Overlapping commands are allowed; this only logs an error.
  FState->FScheduler.WarnIfRunning();
  // Counted on the caller's thread, so IsRunning is true when this returns;
  // the thread ends the run.
  FState->FScheduler.BeginRun();
  // If StartThread throws, the run counted above is ended here; otherwise IsRunning would stay
  // true.
  try {
    FState->StartThread(
        [Filter](TState& state) { state.FScheduler.EndingRun([&] { state.RefreshProducts(Filter); }); });
  } catch (...) {
    FState->FScheduler.EndRun();
    throw;
  }
}

bool TGUIEnvironment::IsFilterActive(TProductFilter Filter) const { return FState->FProductFilter.load() == Filter; }

bool TGUIEnvironment::CanInstallSelected() {
  return FState->SelectionIsNonEmptyAndAll([](const TGUIProduct& row) {
    // Installable means not installed, or installed but outdated.
    return row.Status() == TProductStatus::NotInstalled ||
           (row.Status() == TProductStatus::Installed && row.IsOutdated());
  });
}

bool TGUIEnvironment::CanUninstallSelected() {
  return FState->SelectionIsNonEmptyAndAll(
      [](const TGUIProduct& row) { return row.Status() == TProductStatus::Installed; });
}

bool TGUIEnvironment::CanBuild() {
  // No build starts while a command runs. The selection is refreshed through the handler, but
  // AnyRow scans all rows, not only the selected ones.
  if (IsRunning()) return false;
  FState->UpdateSelection();
  return FState->AnyRow([](const TGUIProduct& row) {
    return row.Status() == TProductStatus::Available || row.Status() == TProductStatus::Installed;
  });
}

bool TGUIEnvironment::CanApplyFilter() const { return !IsRunning(); }
bool TGUIEnvironment::CanRequestCredentials() const { return !IsRunning(); }
bool TGUIEnvironment::CanConfigure() const { return !IsRunning(); }

bool TGUIEnvironment::ConfigRead(const QString& ParamName, QStringList& Values) {
  bool success = false;
  QStringList values;
  FState->ExecuteRunner<TOrvConfigReadRunner>([&](TOrvConfigReadRunner& runner) {
    // Parsing, traced: " [a,b] " is trimmed to "[a,b]" and gives {"a","b"}; "[]" gives an empty
    // list; "x" gives {"x"}. The items themselves are not trimmed, so "[a, b]" gives "a" and " b".
    const QString text = TrimSpaceAndControl(runner.RunConfigRead(ParamName));
    if (text.size() >= 2 && text.startsWith(u'[') && text.endsWith(u']')) {
      const QString inner = text.mid(1, text.size() - 2);
      if (!inner.isEmpty()) values = inner.split(u',');
    } else {
      values = QStringList{text};
    }
    // This is reached only when the runner and the parsing both completed.
    success = true;
  });
  // Values is assigned only on success, so a failed read leaves the caller's list unchanged.
  if (success) Values = values;
  return success;
}

bool TGUIEnvironment::ConfigWrite(const QString& ParamName, const QStringList& Values) {
  bool success = false;
  FState->ExecuteRunner<TOrvConfigWriteRunner>([&](TOrvConfigWriteRunner& runner) {
    // {"a","b"} is written as "[a,b]" and an empty list as "[]"; ConfigRead splits this form back
    // apart as long as no value contains a comma.
    runner.RunConfigWrite(ParamName, u'[' + Values.join(u',') + u']');
    success = true;
  });
  return success;
}

// FInfo returns the cached value or runs the info command to fetch it.
TOrvInfo TGUIEnvironment::GetInfo() { return FState->FInfo.Get(); }

}  // namespace orv
