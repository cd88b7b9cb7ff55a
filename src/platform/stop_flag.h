// The process's stop flag: set by a stop request, by SIGTERM/SIGINT or by the run's time
// limit, polled by the machine after every executed cell so that a running query ends
// before its next cell. The same poll sees a run that has passed its memory budget.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vek::platform {

namespace detail {
// Written by the signal handlers and, for a stop request, by any thread: lock-free
// atomics, which both may touch (a volatile object written by another thread is a data
// race). A load is one plain read.
static_assert(std::atomic<int>::is_always_lock_free);
extern std::atomic<int> stopFlag;
extern std::atomic<int> terminationSignal;
extern std::atomic<int> timeLimitFlag;
extern std::atomic<int> memoryStop;
// Non-zero whenever a poll has more to do than return false: the stop flag is set, the
// memory budget was passed or a hold is taken. Set together with those, also by the
// signal handlers.
extern std::atomic<int> pollAttention;
// Holds taken and not yet released (see holdAttention); the signal handlers do not
// touch it.
extern int attentionHolds;
bool pollWithAttention();
}  // namespace detail

void requestStop();
// Whether a poll has anything to look at: one load, cheap enough for the run loop to
// test after every cell.
inline bool attentionSet() {
    return detail::pollAttention.load(std::memory_order_relaxed) != 0;
}
// Whether the stop flag is set or a memory stop waits; one load while nothing is pending.
inline bool stopRequested() {
    if (!attentionSet()) [[likely]]
        return false;
    return detail::pollWithAttention();
}

// Keeps the attention flag up for a stop request that its owner keeps itself (a
// machine's own request), so that the run loop polls and looks at it; each hold is
// released once. stopRequested() does not answer for such a request. Taken and
// released on the thread that runs the machines, never by a signal handler.
void holdAttention();
void releaseAttention();

// Bounds the work of every run to come: a run ends as at a stop request once the machine
// has executed this many cells in it (0: no bound). The machine counts the cells itself,
// fast paths included, so that a bounded run takes the same ways as an unbounded one.
// For fuzzing and for tests of programs that never end; one thread only.
void setCellBudget(std::uint64_t cells);
std::uint64_t cellBudget();
// Clears the stop flag and a pending memory stop; terminationRequested() and
// timeLimitReached() stay set.
void clearStop();

// The memory budget was passed: the next poll stops the run with the memory error.
void requestMemoryStop();
// True, once, when the poll that stopped the run was a memory stop.
bool takeMemoryStop();

// True once SIGTERM or SIGINT arrived; never cleared.
inline bool terminationRequested() {
    return detail::terminationSignal != 0;
}
// The signal that requested termination (SIGTERM or SIGINT), 0 before one arrived.
inline int terminationSignal() {
    return detail::terminationSignal;
}

// Installs the SIGTERM and SIGINT handlers that set the stop flag and record the
// termination. Returns false when a handler could not be installed.
bool installStopSignals();

// ---- The time limit ------------------------------------------------------------------

// What the process does when it is still running kTimeLimitGraceSeconds after its time
// limit (a single cell that runs for long never reaches the poll): it writes out (unless
// output has started, see noteOutputStarted) and err, and ends with status. Texts are
// cut to 2048 bytes. Kept until replaced.
inline constexpr double kTimeLimitGraceSeconds = 0.5;
void setTimeLimitLastResort(std::string_view out, std::string_view err, int status);
// Marks that the process has begun to write its answer, which the last resort must then
// not write a second time.
void noteOutputStarted();

// Arms the time limit: seconds from now (at least a millisecond) the stop flag is set
// and timeLimitReached() becomes true, and a grace period later the last resort, if one
// is set, ends the process. Clears an earlier limit's reached flag and the stop flag it
// set. False when the timer could not be set.
bool startTimeLimit(double seconds);
// Disarms the timer; timeLimitReached() keeps its value.
void cancelTimeLimit();
// Stops the timer while the process waits for something that is not the run (a key
// at the toplevel), and gives the seconds that were left (0 when it was not running);
// resumeTimeLimit arms it again for them. Neither touches the flags.
double pauseTimeLimit();
void resumeTimeLimit(double seconds);
inline bool timeLimitReached() {
    return detail::timeLimitFlag != 0;
}

}  // namespace vek::platform
