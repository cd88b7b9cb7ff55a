// The stop flag and its signal handlers.
#include "platform/stop_flag.h"

#include <signal.h>

namespace vek::platform {

namespace detail {
volatile std::sig_atomic_t stopFlag = 0;
volatile std::sig_atomic_t terminationFlag = 0;
std::int64_t pollsLeft = 0;
volatile std::sig_atomic_t pollAttention = 0;

bool pollWithAttention() {
    if (pollsLeft > 0 && --pollsLeft == 0) stopFlag = 1;
    return stopFlag != 0;
}
}  // namespace detail

namespace {

// Async-signal-safe: only stores to volatile sig_atomic_t objects.
void onStopSignal(int) {
    detail::terminationFlag = 1;
    detail::stopFlag = 1;
    detail::pollAttention = 1;
}

// Attention stays set while the flag is set or a bound counts. Cleared first and set
// again after the check, so a signal arriving in between is not lost.
void updateAttention() {
    detail::pollAttention = 0;
    if (detail::stopFlag != 0 || detail::pollsLeft > 0) detail::pollAttention = 1;
}

}  // namespace

void requestStop() {
    detail::stopFlag = 1;
    detail::pollAttention = 1;
}

void clearStop() {
    detail::stopFlag = 0;
    updateAttention();
}

void stopAfterPolls(std::int64_t polls) {
    detail::pollsLeft = polls > 0 ? polls : 0;
    updateAttention();
}

bool installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool installed = sigaction(SIGTERM, &action, nullptr) == 0;
    installed = sigaction(SIGINT, &action, nullptr) == 0 && installed;
    return installed;
}

}  // namespace vek::platform
