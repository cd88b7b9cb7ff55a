// The tracer's ports (see tracer.h).
#include "machine/tracer.h"

#include "machine/engine.h"

namespace vek::machine {

void Tracer::onCall(TEngine& engine, int32_t entry, int32_t arity) {
    int32_t depth = 1;
    for (auto goal = goals_.rbegin(); goal != goals_.rend(); ++goal)
        if (!goal->exited) {
            depth = goal->depth + 1;
            break;
        }
    Goal goal{++calls_, depth, entry, {}, 0, false};
    for (int32_t k = 1; k <= arity && k < kArgBase; ++k)
        goal.arguments.push_back(engine.A(k));
    goals_.push_back(std::move(goal));
    awaitingFrame_ = true;
    port(engine, "Call", goals_.back());
}

void Tracer::onFrame(int32_t environment) {
    if (!awaitingFrame_ || goals_.empty()) return;
    goals_.back().environment = environment;
    awaitingFrame_ = false;
}

void Tracer::onExit(TEngine& engine, int32_t environment) {
    for (std::size_t k = goals_.size(); k-- > 0;) {
        Goal& goal = goals_[k];
        if (goal.exited || goal.environment != environment) continue;
        port(engine, "Exit", goal);
        // Alternatives made since the call keep it for a redo; without them it is done,
        // and so is every call after it.
        const auto newest = choiceCalls_.find(engine.B);
        if (engine.B > 0 && newest != choiceCalls_.end() && newest->second >= goal.serial)
            goal.exited = true;
        else
            goals_.resize(k);
        return;
    }
}

void Tracer::undoAfter(TEngine& engine, uint64_t calls) {
    while (!goals_.empty() && goals_.back().serial > calls) {
        if (!goals_.back().exited) port(engine, "Fail", goals_.back());
        goals_.pop_back();
    }
}

void Tracer::onBacktrack(TEngine& engine, int32_t slot, int32_t altTop) {
    awaitingFrame_ = false;
    redoPending_ = false;
    if (slot > 0) {
        const auto found = choiceCalls_.find(slot);
        undoAfter(engine, found == choiceCalls_.end() ? 0 : found->second);
        if (!goals_.empty()) {
            // The next clause's frame is the goal's from now on. A goal that has exited
            // is entered again (redo), and so is each goal it ran under that had exited
            // too; trying the next clause of a goal still running is no port.
            awaitingFrame_ = true;
            redoPending_ = goals_.back().exited;
            int32_t depth = goals_.back().depth;
            goals_.back().exited = false;
            for (std::size_t k = goals_.size() - 1; k-- > 0 && depth > 1;) {
                if (goals_[k].depth >= depth) continue;
                goals_[k].exited = false;
                depth = goals_[k].depth;
            }
        }
        return;
    }
    if (altTop > 0) {
        const auto found = altCalls_.find(altTop);
        undoAfter(engine, found == altCalls_.end() ? 0 : found->second);
        return;
    }
    undoAfter(engine, 0);
}

void Tracer::onResumed(TEngine& engine) {
    if (!redoPending_ || goals_.empty()) return;
    redoPending_ = false;
    port(engine, "Redo", goals_.back());
}

void Tracer::reset() {
    redoPending_ = false;
    goals_.clear();
    choiceCalls_.clear();
    altCalls_.clear();
    awaitingFrame_ = false;
}

void Tracer::port(TEngine& engine, const char* name, const Goal& goal) {
    out_ << "  " << name << ": (" << goal.depth << ") " << engine.goalText(goal.entry, goal.arguments) << '\n';
    out_.flush();
}

}  // namespace vek::machine
