/*
 * Sends each script through FSend with a fresh ticket and keeps its completion handler in FRunning
 * until the engine answers. Queued scripts go one at a time: FQueuedTicket marks the one in
 * flight, and its completion starts the next. Immediate scripts skip the queue, but wait in
 * FHeldImmediate while the queue is held. Because completion handlers may destroy the queue, every
 * loop and follow-up step first checks a lifetime observer.
 */
#include "lib/browser/web_browser_script_queue.h"

#include <utility>

namespace orv {

namespace {

// What a script that failed or was lost reports, as a script that throws does.
const QString kFailedScriptResult = QStringLiteral("null");

}  // namespace

void TORVZYNDashWebBrowserScriptQueue::Add(const QString& AScript,
                                           TORVZYNDashWebBrowserJavaScriptCompleteEvent ACompleteEvent,
                                           bool AImmediate) {
  TScript script{AScript, std::move(ACompleteEvent)};
  if (!AImmediate) {
    FQueued.push_back(std::move(script));
    RunNext();
  } else if (FHeld) {
    FHeldImmediate.push_back(std::move(script));
  } else {
    Send(std::move(script));
  }
}

void TORVZYNDashWebBrowserScriptQueue::Resume() {
  if (!FHeld) return;
  FHeld = false;
  // The exchange empties FHeldImmediate before any script is sent, and the held immediate scripts
  // go out ahead of the next queued one.
  for (TScript& script : std::exchange(FHeldImmediate, {})) Send(std::move(script));
  RunNext();
}

void TORVZYNDashWebBrowserScriptQueue::FailRunning() {
  auto lost = std::exchange(FRunning, {});
  // The queued script's ticket has just been dropped from FRunning, so it can never complete;
  // without this reset, RunNext would block the queue forever.
  FQueuedTicket = 0;
  const auto self = FLifetime.Observe();
  for (auto& [ticket, completeEvent] : lost) {
    if (completeEvent) completeEvent(kFailedScriptResult);
    // The handler destroyed the queue; the lost scripts left in the local map get no result.
    if (self.Ended()) return;
  }
}

void TORVZYNDashWebBrowserScriptQueue::DocumentReplaced() {
  const auto self = FLifetime.Observe();
  FailRunning();
  if (!self.Ended()) RunNext();
}

void TORVZYNDashWebBrowserScriptQueue::Clear() {
  FQueued.clear();
  FHeldImmediate.clear();
  FRunning.clear();
  FQueuedTicket = 0;
  FHeld = false;
}

void TORVZYNDashWebBrowserScriptQueue::RunNext() {
  // For example, with a queued script running under ticket 5, later queued scripts wait until
  // Completed(5) clears FQueuedTicket.
  if (FQueuedTicket != 0 || FQueued.empty() || FHeld) return;
  TScript next = std::move(FQueued.front());
  FQueued.pop_front();
  FQueuedTicket = Send(std::move(next));
}

quint64 TORVZYNDashWebBrowserScriptQueue::Send(TScript AScript) {
  const quint64 ticket = ++FLastTicket;
  FRunning.emplace(ticket, std::move(AScript.FCompleteEvent));
  // The callback captures an observer, not this, so a result arriving after the queue is gone is
  // dropped.
  FSend(AScript.FScript, [self = FLifetime.Observe(), ticket](const QString& AResult) {
    if (auto* alive = self.Get()) alive->Completed(ticket, AResult);
  });
  return ticket;
}

void TORVZYNDashWebBrowserScriptQueue::Completed(quint64 ATicket, const QString& AResult) {
  auto entry = FRunning.extract(ATicket);
  if (entry.empty()) return;
  const auto self = FLifetime.Observe();
  if (entry.mapped()) entry.mapped()(AResult);
  // An immediate script's completion does not advance the queue.
  if (self.Ended() || ATicket != FQueuedTicket) return;
  FQueuedTicket = 0;
  RunNext();
}

}  // namespace orv
