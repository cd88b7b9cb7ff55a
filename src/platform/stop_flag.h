// The process's stop flag: set by a stop request or by SIGTERM/SIGINT, polled by the
// machine after every executed cell so that a running query ends before its next cell.
#pragma once

#include <csignal>

namespace vek::platform {

namespace detail {
// Written by the signal handler, hence volatile sig_atomic_t.
extern volatile std::sig_atomic_t stopFlag;
extern volatile std::sig_atomic_t terminationFlag;
}  // namespace detail

void requestStop();
// Cheap enough for the run loop: one volatile load.
inline bool stopRequested() {
    return detail::stopFlag != 0;
}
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
