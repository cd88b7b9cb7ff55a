// ManualResetEvent and the waiters.
#include "platform/event.h"

#include <algorithm>
#include <chrono>

#include "platform/stop_flag.h"

namespace vek::platform {

void ManualResetEvent::set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    signalled_.notify_all();
}

void ManualResetEvent::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::isSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool ManualResetEvent::wait(int milliseconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    if (milliseconds < 0) {
        signalled_.wait(lock, [this] { return set_; });
        return true;
    }
    return signalled_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return set_; });
}

bool SystemWaiter::waitFor(ManualResetEvent& event, int milliseconds) {
    // Waits in short slices so that a termination signal ends the wait early: the
    // condition variable is not woken by a signal handler.
    constexpr int kSliceMs = 50;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (terminationRequested()) return event.wait(0);
        int slice = kSliceMs;
        if (milliseconds >= 0) {
            // Rounded up, so that the wait never ends before the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) return event.wait(0);
            slice = static_cast<int>(std::min<long long>(left, kSliceMs));
        }
        if (event.wait(slice)) return true;
    }
}

bool CappedWaiter::waitFor(ManualResetEvent& event, int milliseconds) {
    lastRequested_ = milliseconds;
    ++waitCount_;
    const int bounded = milliseconds < 0 ? cap_ : std::min(milliseconds, cap_);
    return event.wait(bounded);
}

}  // namespace vek::platform
