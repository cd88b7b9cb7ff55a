// The stop flag and its signal handlers.
#include "platform/stop_flag.h"

#include <signal.h>

namespace vek::platform {

namespace detail {
volatile std::sig_atomic_t stopFlag = 0;
volatile std::sig_atomic_t terminationFlag = 0;
std::int64_t pollsLeft = 0;
}  // namespace detail

namespace {

// Async-signal-safe: only stores to volatile sig_atomic_t objects.
void onStopSignal(int) {
    detail::terminationFlag = 1;
    detail::stopFlag = 1;
}

}  // namespace

void requestStop() {
    detail::stopFlag = 1;
}

void clearStop() {
    detail::stopFlag = 0;
}

void stopAfterPolls(std::int64_t polls) {
    detail::pollsLeft = polls > 0 ? polls : 0;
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
