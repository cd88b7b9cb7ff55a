// ManualResetEvent and the waiters.
#include "platform/event.h"

#include <algorithm>
#include <chrono>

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

bool SystemWaiter::waitFor(ManualResetEvent& event, int milliseconds) { return event.wait(milliseconds); }

bool CappedWaiter::waitFor(ManualResetEvent& event, int milliseconds) {
    lastRequested_ = milliseconds;
    ++waitCount_;
    const int bounded = milliseconds < 0 ? cap_ : std::min(milliseconds, cap_);
    return event.wait(bounded);
}

}  // namespace vek::platform
