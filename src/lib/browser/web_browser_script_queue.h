#pragma once

#include "lib/browser/web_browser_backend.h"
#include "platform/lifetime.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace orv {

// The scripts of a browser control on their way into the page. Queued
// scripts run one at a time in call order; an immediate one bypasses the
// queue. While the page is being loaded again, every script waits for it. A
// script that is lost with its page completes with "null", as a script that
// throws does.
class TORVZYNDashWebBrowserScriptQueue {
public:
  // Hands a script to the engine, which reports its result to AResult.
  using TSend = std::function<void(const QString& AScript, TORVZYNDashWebBrowserJavaScriptCompleteEvent AResult)>;

  explicit TORVZYNDashWebBrowserScriptQueue(TSend ASend) : FSend(std::move(ASend)) {}
  TORVZYNDashWebBrowserScriptQueue(const TORVZYNDashWebBrowserScriptQueue&) = delete;
  TORVZYNDashWebBrowserScriptQueue& operator=(const TORVZYNDashWebBrowserScriptQueue&) = delete;

  void Add(const QString& AScript, TORVZYNDashWebBrowserJavaScriptCompleteEvent ACompleteEvent, bool AImmediate);
  // The page is being loaded again: scripts wait for it.
  void Hold() { FHeld = true; }
  // The page that was loaded again is there (or could not be loaded): the
  // scripts that waited for it go first.
  void Resume();
  // The page lost the scripts it was running: they complete with "null".
  void FailRunning();
  // FailRunning, then the queue goes on in the page that took its place.
  void DocumentReplaced();
  // The engine was released: a script it was running never reports back,
  // and left in the queue it would hold back every script of the next one.
  void Clear();

private:
  struct TScript {
    QString FScript;
    TORVZYNDashWebBrowserJavaScriptCompleteEvent FCompleteEvent;
  };

  void RunNext();
  // Hands the script to the engine; returns its ticket.
  quint64 Send(TScript AScript);
  void Completed(quint64 ATicket, const QString& AResult);

  TSend FSend;
  bool FHeld = false;
  // Queued scripts not yet handed to the engine.
  std::deque<TScript> FQueued;
  // Immediate scripts that wait for a page being loaded again.
  std::vector<TScript> FHeldImmediate;
  // Scripts the engine is running, by ticket; a ticket is never used twice,
  // so a completion that arrives after its script failed, or after its
  // engine was released, finds nothing. FQueuedTicket is the queue's own
  // (0: none running).
  std::map<quint64, TORVZYNDashWebBrowserJavaScriptCompleteEvent> FRunning;
  quint64 FLastTicket = 0;
  quint64 FQueuedTicket = 0;
  // Completion reports that reach an engine outliving the queue are
  // ignored; so is the rest of a completion whose handler destroyed it.
  Lifetime<TORVZYNDashWebBrowserScriptQueue> FLifetime{*this};
};

}  // namespace orv
