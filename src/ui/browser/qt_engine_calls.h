#pragma once

namespace orv {

// Counts the calls the engine is making into the backend: an engine
// released inside one of them is still on the stack, so its objects are
// left to the event loop.
class QtEngineCalls {
public:
  // Marks code that the engine called.
  class Scope {
  public:
    explicit Scope(QtEngineCalls& ACalls) : FCalls(ACalls) { ++FCalls.FDepth; }
    ~Scope() { --FCalls.FDepth; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    QtEngineCalls& FCalls;
  };

  bool Inside() const { return FDepth > 0; }

private:
  int FDepth = 0;
};

}  // namespace orv
