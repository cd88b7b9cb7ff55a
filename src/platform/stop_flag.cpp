// The stop flag, its signal handlers and the time limit's timer.
#include "platform/stop_flag.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::platform {

namespace detail {
std::atomic<int> stopFlag{0};
std::atomic<int> terminationSignal{0};
std::atomic<int> timeLimitFlag{0};
std::atomic<int> memoryStop{0};
std::atomic<int> pollAttention{0};
int attentionHolds = 0;

bool pollWithAttention() {
    return stopFlag != 0 || memoryStop != 0;
}
}  // namespace detail

namespace {

std::uint64_t cellsPerRun = 0;

// The last resort's texts, in static storage: the alarm handler may only read them.
constexpr std::size_t kLastResortBytes = 2048;
char lastResortOut[kLastResortBytes];
char lastResortErr[kLastResortBytes];
volatile std::sig_atomic_t lastResortOutLength = 0;
volatile std::sig_atomic_t lastResortErrLength = 0;
volatile std::sig_atomic_t lastResortStatus = 0;
volatile std::sig_atomic_t lastResortSet = 0;
volatile std::sig_atomic_t outputStarted = 0;

// Async-signal-safe: only stores to lock-free atomics.
void onStopSignal(int signal) {
    detail::terminationSignal = signal;
    detail::stopFlag = 1;
    detail::pollAttention = 1;
}

void writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// The first expiry is the time limit; a second one, a grace period later, finds the run
// still inside one cell: the last resort answers and ends the process (write and _exit
// are async-signal-safe).
void onAlarm(int) {
    if (detail::timeLimitFlag == 0) {
        detail::timeLimitFlag = 1;
        detail::stopFlag = 1;
        detail::pollAttention = 1;
        return;
    }
    if (lastResortSet == 0) return;
    if (outputStarted == 0) writeAll(1, lastResortOut, static_cast<std::size_t>(lastResortOutLength));
    writeAll(2, lastResortErr, static_cast<std::size_t>(lastResortErrLength));
    _exit(lastResortStatus);
}

// Attention stays set while the flag is set, a memory stop waits or a hold is taken.
// Cleared first and set again after the check, so a signal arriving in between is not
// lost.
void updateAttention() {
    detail::pollAttention = 0;
    if (detail::stopFlag != 0 || detail::memoryStop != 0 || detail::attentionHolds > 0) detail::pollAttention = 1;
}

bool setTimer(double seconds, double intervalSeconds) {
    auto toTimeval = [](double value) {
        timeval result{};
        const double whole = std::floor(value);
        result.tv_sec = static_cast<time_t>(whole);
        result.tv_usec = static_cast<suseconds_t>((value - whole) * 1e6);
        return result;
    };
    itimerval timer{};
    timer.it_value = toTimeval(seconds);
    timer.it_interval = toTimeval(intervalSeconds);
    return setitimer(ITIMER_REAL, &timer, nullptr) == 0;
}

}  // namespace

void requestStop() {
    detail::stopFlag = 1;
    detail::pollAttention = 1;
}

void holdAttention() {
    ++detail::attentionHolds;
    detail::pollAttention = 1;
}

void releaseAttention() {
    if (detail::attentionHolds > 0) --detail::attentionHolds;
    updateAttention();
}

void clearStop() {
    detail::stopFlag = 0;
    detail::memoryStop = 0;
    updateAttention();
}

void requestMemoryStop() {
    detail::memoryStop = 1;
    detail::pollAttention = 1;
}

bool takeMemoryStop() {
    if (detail::memoryStop == 0) return false;
    detail::memoryStop = 0;
    updateAttention();
    return true;
}

void setCellBudget(std::uint64_t cells) {
    cellsPerRun = cells;
}

std::uint64_t cellBudget() {
    return cellsPerRun;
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

void setTimeLimitLastResort(std::string_view out, std::string_view err, int status) {
    // Not while an alarm could read half-written texts.
    lastResortSet = 0;
    const std::size_t outLength = std::min(out.size(), kLastResortBytes);
    const std::size_t errLength = std::min(err.size(), kLastResortBytes);
    std::memcpy(lastResortOut, out.data(), outLength);
    std::memcpy(lastResortErr, err.data(), errLength);
    lastResortOutLength = static_cast<std::sig_atomic_t>(outLength);
    lastResortErrLength = static_cast<std::sig_atomic_t>(errLength);
    lastResortStatus = status;
    lastResortSet = 1;
}

void noteOutputStarted() {
    outputStarted = 1;
}

bool startTimeLimit(double seconds) {
    setTimer(0, 0);
    struct sigaction action {};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGALRM, &action, nullptr) != 0) return false;
    detail::timeLimitFlag = 0;
    clearStop();
    return setTimer(std::max(seconds, 0.001), kTimeLimitGraceSeconds);
}

void cancelTimeLimit() {
    setTimer(0, 0);
}

double pauseTimeLimit() {
    itimerval stopped{};
    itimerval left{};
    if (setitimer(ITIMER_REAL, &stopped, &left) != 0) return 0;
    // After the limit the timer counts the grace period: nothing of the limit is left.
    if (detail::timeLimitFlag != 0) return 0;
    return static_cast<double>(left.it_value.tv_sec) + static_cast<double>(left.it_value.tv_usec) / 1e6;
}

void resumeTimeLimit(double seconds) {
    if (seconds > 0) setTimer(seconds, kTimeLimitGraceSeconds);
}

}  // namespace vek::platform
