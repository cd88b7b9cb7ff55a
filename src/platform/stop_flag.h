// The process's stop flag: set by a stop request or by SIGTERM/SIGINT, polled by the
// machine after every executed cell so that a running query ends before its next cell.
#pragma once

#include <csignal>
#include <cstdint>

namespace vek::platform {

namespace detail {
// Written by the signal handler, hence volatile sig_atomic_t.
extern volatile std::sig_atomic_t stopFlag;
extern volatile std::sig_atomic_t terminationFlag;
// Polls left before the flag sets itself; 0 when there is no bound.
extern std::int64_t pollsLeft;
// Non-zero whenever a poll has more to do than return false: the stop flag is set or a
// bound is counting. Set together with the stop flag, also by the signal handler.
extern volatile std::sig_atomic_t pollAttention;
bool pollWithAttention();
}  // namespace detail

void requestStop();
// Cheap enough for the run loop: one volatile load while nothing is pending.
inline bool stopRequested() {
    if (detail::pollAttention == 0) [[likely]]
        return false;
    return detail::pollWithAttention();
}

// Bounds the work of the runs to come: the n-th poll from now (n > 0) sets the stop flag,
// so that a run ends after at most n executed cells. 0 removes the bound. Runs on one
// thread only (fuzzing, tests of programs that never end); the signal handlers do not
// touch the count.
void stopAfterPolls(std::int64_t polls);
// Clears the stop flag; terminationRequested() stays set.
void clearStop();

// True once SIGTERM or SIGINT arrived; never cleared.
inline bool terminationRequested() {
    return detail::terminationFlag != 0;
}

// Installs the SIGTERM and SIGINT handlers that set the stop flag and the termination
// flag. Returns false when a handler could not be installed.
bool installStopSignals();

}  // namespace vek::platform
