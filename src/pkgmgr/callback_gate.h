#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace orv {

// The owner's callbacks, raised from threads that may outlive the owner:
// a set of handlers (the members of TEvents) and callbacks handed to
// single operations. Raising one counts it as in flight while it runs (no
// lock is held meanwhile); Detach waits a while for those and stops all
// later ones.
template <class TEvents>
class TCallbackGate {
public:
  template <class F>
  void Set(F TEvents::*event, F value) {
    const std::lock_guard lock(FMutex);
    FEvents.*event = std::move(value);
  }
  template <class F>
  bool Has(F TEvents::*event) {
    const std::lock_guard lock(FMutex);
    return !FDetached && FEvents.*event;
  }
  template <class F, class... Args>
  void Raise(F TEvents::*event, Args&&... args) {
    F handler;
    {
      const std::lock_guard lock(FMutex);
      if (FDetached || !(FEvents.*event)) return;
      handler = FEvents.*event;
      ++FInFlight;
    }
    const TInFlight done(*this);
    // Destroyed before done, so that a Detach that saw the handlers end
    // leaves no closure of the owner's behind.
    const F call = std::move(handler);
    call(std::forward<Args>(args)...);
  }
  // A callback the owner passed to an operation (progress, relaunch).
  template <class F, class... Args>
  void Call(const F& callback, Args&&... args) {
    if (!callback) return;
    {
      const std::lock_guard lock(FMutex);
      if (FDetached) return;
      ++FInFlight;
    }
    const TInFlight done(*this);
    callback(std::forward<Args>(args)...);
  }
  // Stops all later callbacks, after waiting until the deadline at most
  // for those in flight. One still running then (it blocks, or waits for
  // the destroying thread) ends on its own; whatever its thread does next
  // raises nothing.
  void Detach(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(FMutex);
    FDetached = true;
    FIdle.wait_until(lock, deadline, [this] { return FInFlight == 0; });
    FEvents = {};
  }

private:
  struct TInFlight {
    explicit TInFlight(TCallbackGate& gate) : Gate(gate) {}
    ~TInFlight() {
      const std::lock_guard lock(Gate.FMutex);
      if (--Gate.FInFlight == 0) Gate.FIdle.notify_all();
    }
    TCallbackGate& Gate;
  };

  std::mutex FMutex;
  std::condition_variable FIdle;
  int FInFlight = 0;
  bool FDetached = false;
  TEvents FEvents;
};

}  // namespace orv
