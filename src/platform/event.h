// ManualResetEvent: an event object with manual reset, created not signalled; Waiter:
// the bounded wait on such an event, replaceable so that tests need not wait for real.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vek::platform {

class ManualResetEvent {
  public:
    // A negative time-out waits without limit.
    static constexpr int kInfinite = -1;

    ManualResetEvent() = default;
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;
    // Closing the event: the object must not be destroyed while a thread waits on it.
    ~ManualResetEvent() = default;

    // Signals the event; every wait returns until reset() is called.
    void set();
    void reset();
    bool isSet() const;

    // Waits until the event is signalled or the time has passed. True when signalled,
    // false on time-out. A wait of 0 only tests the state.
    bool wait(int milliseconds) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable signalled_;
    bool set_ = false;
};

class Waiter {
  public:
    virtual ~Waiter() = default;
    // Waits on event for at most milliseconds; true when it is signalled.
    virtual bool waitFor(ManualResetEvent& event, int milliseconds) = 0;
};

// The real wait. It ends early, with the state of the event, once SIGTERM or SIGINT
// has arrived (terminationRequested()).
class SystemWaiter final : public Waiter {
  public:
    bool waitFor(ManualResetEvent& event, int milliseconds) override;
};

// Waits at most capMilliseconds whatever is asked, and remembers what was asked; for
// in-process tests of code that waits for long.
class CappedWaiter final : public Waiter {
  public:
    explicit CappedWaiter(int capMilliseconds) : cap_(capMilliseconds) {}
    bool waitFor(ManualResetEvent& event, int milliseconds) override;
    // The time-out of the last wait, as asked by the caller; kInfinite before any wait.
    int lastRequested() const { return lastRequested_; }
    int waitCount() const { return waitCount_; }

  private:
    int cap_;
    int lastRequested_ = ManualResetEvent::kInfinite;
    int waitCount_ = 0;
};

}  // namespace vek::platform
