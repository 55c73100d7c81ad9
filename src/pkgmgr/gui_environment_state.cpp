/*
 * Holds what the environment's threads share: the scheduler, the events, the rows and selection,
 * the log and the cached information. The constructor points the scheduler's start and finish
 * hooks at the run events and logs thread errors as errors. It also gives FInfo a fetch function
 * that runs the info command. RunBackground and StartThread wrap the work in a lambda holding
 * shared_from_this, so the state lives as long as any thread that uses it. RefreshProducts lists
 * the local and then the remote products and merges them under FRowsMutex, numbering each refresh
 * so that an older one never overwrites a newer one.
 */
#include "pkgmgr/gui_environment_state.h"

#include <utility>

namespace orv {

TGUIEnvironment::TState::TState()
    : FScheduler({[this] { FEvents.Raise(&TEvents::OnRunStart); }, [this] { FEvents.Raise(&TEvents::OnRunFinish); },
                  [this](const QString& message) { LogMessage(TLogLevel::Error, message); }}),
      // A command skipped by the shutdown fetched nothing worth keeping.
      FInfo([this] { return FetchInfo(); }, [this] { return !FScheduler.ShuttingDown(); }) {}

void TGUIEnvironment::TState::RunBackground(TGUICommandScheduler::TBackgroundWork kind,
                                            std::function<void(TState&)> work) {
  // shared_from_this requires the state to be owned by a shared_ptr already, as make_shared in the
  // environment ensures.
  FScheduler.RunBackground(kind, [self = shared_from_this(), work = std::move(work)] { work(*self); });
}

void TGUIEnvironment::TState::StartThread(std::function<void(TState&)> body) {
  FScheduler.StartThread([self = shared_from_this(), body = std::move(body)] { body(*self); });
}

void TGUIEnvironment::TState::RefreshProducts(TProductFilter filter) {
  // Refreshes can overlap. If refresh 3 has merged and refresh 2 finishes later, the check below
  // sees 2 < 3 and drops it.
  const std::uint64_t refresh = ++FRefreshesBegun;
  ExecuteRunner<TOrvListRunner>([&](TOrvListRunner& local) {
    // The local list runs only for an initialized folder; the remote list also needs credentials.
    if (FInfo.Get().FolderInitialized()) local.RunList();
    ExecuteRunner<TOrvListRemoteRunner>([&](TOrvListRemoteRunner& remote) {
      const TOrvInfo info = FInfo.Get();
      if (info.FolderInitialized() && info.HasCredentials()) remote.RunListRemote();
      // Merging, filtering and raising the event all happen under the lock, so readers of Products
      // never see half-built rows.
      const std::lock_guard rows(FRowsMutex);
      if (refresh < FRowsFromRefresh) return;
      FRowsFromRefresh = refresh;
      // The selection points into the rows about to be freed.
      FSelected.clear();
      MergeProducts(FProducts, local.Products(), remote.Products());
      FProductFilter = filter;
      ApplyProductFilter(FProducts, filter);
      FEvents.Raise(&TEvents::OnProductsUpdated, std::as_const(FProducts));
    });
  });
}

void TGUIEnvironment::TState::UpdateSelection() {
  const std::lock_guard rows(FRowsMutex);
  // The handler fills FSelected with pointers into FProducts; they stay valid until the next merge
  // clears the selection.
  FEvents.Raise(&TEvents::OnGetSelectedProducts, FSelected);
}

QStringList TGUIEnvironment::TState::GetSelectedProductIds() {
  const std::lock_guard rows(FRowsMutex);
  // UpdateSelection locks FRowsMutex again; the recursive mutex allows this on the same thread.
  UpdateSelection();
  QStringList ids;
  for (const TGUIProduct* row : FSelected) ids << row->Id();
  return ids;
}

bool TGUIEnvironment::TState::AnyRow(const std::function<bool(const TGUIProduct&)>& pred) const {
  const std::lock_guard rows(FRowsMutex);
  for (std::size_t i = 0; i < FProducts.size(); ++i)
    if (pred(FProducts[i])) return true;
  return false;
}

void TGUIEnvironment::TState::LogMessage(TLogLevel level, const QString& text) {
  AddLogItem(std::make_unique<TGUILogItem>(text, level, QString()));
}

void TGUIEnvironment::TState::AddLogItem(std::unique_ptr<TGUILogItem> item) {
  const TGUILogItem* added = nullptr;
  {
    const std::lock_guard lock(FLogMutex);
    FLogItems.push_back(std::move(item));
    // The pointer is taken under the lock and the event is raised after it is released, so
    // handlers can call LogItems.
    added = FLogItems.back().get();
  }
  // Items are never removed before the state dies, so the reference holds.
  FEvents.Raise(&TEvents::OnLogItemGenerated, *added);
}

std::vector<TGUILogItem> TGUIEnvironment::TState::LogItems() const {
  const std::lock_guard lock(FLogMutex);
  std::vector<TGUILogItem> items;
  items.reserve(FLogItems.size());
  // Each item is copied, so the snapshot does not change when items are added later.
  for (const auto& item : FLogItems) items.push_back(*item);
  return items;
}

TOrvInfo TGUIEnvironment::TState::FetchInfo() {
  TOrvInfo fetched;
  ExecuteRunner<TOrvInfoRunner>([&](TOrvInfoRunner& runner) {
    runner.RunInfo();
    fetched = runner.Info();
  });
  return fetched;
}

void TGUIEnvironment::TState::NotifyNewVersion() {
  // exchange returns the previous flag, so only the first call raises the event, even when calls
  // run at the same time.
  if (!FNewVersionNotified.exchange(true)) FEvents.Raise(&TEvents::OnNewVersionDetected);
}

}  // namespace orv
