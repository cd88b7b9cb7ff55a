// Tracer: the four ports of every call of a user predicate, as the established systems'
// debuggers show them (call, exit, redo, fail), with the goal and its depth, written to a
// stream (the runner's standard error) while the run goes on.
//
// A traced run is a run of the plain machine without last calls and without the heap
// collection (see TEngine::SetTracer): every call then enters its clauses through its own
// frame, which leaves at its own deallocate, and the goals' arguments stay where they
// were. The tracer keeps the calls in progress on a stack, each with the count of calls
// made before it; a choice point or an alternative pair remembers that count when it is
// pushed, so that backtracking to it tells which calls it undoes (those made after it:
// a call still running fails) and which call it goes on in (the newest one left: redo).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "machine/cell.h"

namespace vek::machine {

class TEngine;

class Tracer {
  public:
    explicit Tracer(std::ostream& out) : out_(out) {}

    // The machine's events, from the run loop and the control steps.
    void onCall(TEngine& engine, int32_t entry, int32_t arity);
    void onFrame(int32_t environment);
    void onExit(TEngine& engine, int32_t environment);
    void onChoicePoint(int32_t slot) { choiceCalls_[slot] = calls_; }
    void onAltPair(int32_t top) { altCalls_[top] = calls_; }
    // Backtracking resumes the choice point at slot, or the alternative pair at the top
    // of the alternative stack (slot 0), or finds nothing left (slot 0, altTop 0).
    void onBacktrack(TEngine& engine, int32_t slot, int32_t altTop);
    // The choice point has given back its arguments and undone its bindings: the redo
    // port shows the goal as it is entered again.
    void onResumed(TEngine& engine);
    // A run ended: the calls still in progress are forgotten.
    void reset();

  private:
    struct Goal {
        uint64_t serial = 0;  // the count of calls up to and including this one
        int32_t depth = 0;
        int32_t entry = 0;  // registry index naming the predicate
        std::vector<Cell> arguments;
        int32_t environment = 0;  // the frame of the clause running it, 0 before allocate
        bool exited = false;      // left through its exit with alternatives still standing
    };
    void port(TEngine& engine, const char* name, const Goal& goal);
    // Undo the calls made after calls: a call still running fails.
    void undoAfter(TEngine& engine, uint64_t calls);

    std::ostream& out_;
    std::vector<Goal> goals_;
    uint64_t calls_ = 0;
    bool awaitingFrame_ = false;
    bool redoPending_ = false;
    std::unordered_map<int32_t, uint64_t> choiceCalls_, altCalls_;
};

}  // namespace vek::machine
