// The stop flag, set directly and by a real SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/stop_flag.h"

namespace vek::platform {
namespace {

TEST(StopFlag, RequestAndClear) {
    clearStop();
    EXPECT_FALSE(stopRequested());
    requestStop();
    EXPECT_TRUE(stopRequested());
    requestStop();
    EXPECT_TRUE(stopRequested());
    clearStop();
    EXPECT_FALSE(stopRequested());
}

// A hold keeps the poll's attention up without setting the flag, through clearStop and
// until the last hold is released; the flag's own setting is not taken away by it.
TEST(StopFlag, AttentionHoldsAreCountedAndLeaveTheFlagAlone) {
    clearStop();
    ASSERT_FALSE(attentionSet());
    holdAttention();
    holdAttention();
    EXPECT_TRUE(attentionSet());
    EXPECT_FALSE(stopRequested());
    clearStop();
    EXPECT_TRUE(attentionSet());
    releaseAttention();
    EXPECT_TRUE(attentionSet());
    requestStop();
    releaseAttention();
    EXPECT_TRUE(stopRequested());  // the flag still wants attention
    clearStop();
    EXPECT_FALSE(attentionSet());
}

TEST(StopFlag, SignalsSetTheFlagAndTheStickyTermination) {
    ASSERT_TRUE(installStopSignals());
    for (int signalNumber : {SIGTERM, SIGINT}) {
        clearStop();
        ASSERT_FALSE(stopRequested());
        ASSERT_EQ(std::raise(signalNumber), 0);  // the process survives: the handler runs instead
        EXPECT_TRUE(stopRequested()) << signalNumber;
        EXPECT_TRUE(terminationRequested()) << signalNumber;
        clearStop();
        EXPECT_FALSE(stopRequested());
        EXPECT_TRUE(terminationRequested());
    }
}

TEST(StopFlag, TerminationEndsTheSystemWaitEarly) {
    ASSERT_TRUE(installStopSignals());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ManualResetEvent event;
    SystemWaiter waiter;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter.waitFor(event, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    event.set();
    EXPECT_TRUE(waiter.waitFor(event, 30000));  // the state of the event still counts
    clearStop();
}

// Polls as the run loop does until the flag is set or the time is up; the seconds waited.
double pollUntilStopped(double atMostSeconds) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(atMostSeconds);
    while (!stopRequested() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(TimeLimit, SetsTheStopFlagWhenItRunsOutAndOutlivesClearStop) {
    ASSERT_TRUE(startTimeLimit(0.05));
    EXPECT_FALSE(stopRequested());
    EXPECT_FALSE(timeLimitReached());
    const double waited = pollUntilStopped(5);
    EXPECT_TRUE(stopRequested());
    EXPECT_TRUE(timeLimitReached());
    EXPECT_GE(waited, 0.04);
    EXPECT_LT(waited, 3);
    cancelTimeLimit();
    clearStop();
    EXPECT_FALSE(stopRequested());
    EXPECT_TRUE(timeLimitReached());  // the request stays over its limit
    // A new limit starts afresh.
    ASSERT_TRUE(startTimeLimit(10));
    EXPECT_FALSE(timeLimitReached());
    cancelTimeLimit();
}

TEST(TimeLimit, CancelledOrPausedItDoesNotRunOut) {
    ASSERT_TRUE(startTimeLimit(0.05));
    cancelTimeLimit();
    EXPECT_GE(pollUntilStopped(0.2), 0.19);
    EXPECT_FALSE(timeLimitReached());

    ASSERT_TRUE(startTimeLimit(0.2));
    const double left = pauseTimeLimit();
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 0.2);
    EXPECT_GE(pollUntilStopped(0.4), 0.39);
    EXPECT_FALSE(timeLimitReached());
    resumeTimeLimit(left);
    EXPECT_LT(pollUntilStopped(5), 3);
    EXPECT_TRUE(timeLimitReached());
    cancelTimeLimit();
}

// A process stuck in one step past its limit and the grace period: the last resort
// writes its texts and ends it with its status.
struct Ended {
    int status = -1;
    std::string out, err;
    double seconds = 0;
};

Ended runStuckChild(bool outputStarted) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        setTimeLimitLastResort("the answer", "the log line\n", 7);
        if (outputStarted) noteOutputStarted();
        startTimeLimit(0.1);
        volatile unsigned long spin = 0;
        for (;;)
            spin = static_cast<unsigned long>(spin) + 1;
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Ended ended;
    auto drain = [](int fd) {
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        return text;
    };
    ended.out = drain(outPipe[0]);
    ended.err = drain(errPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return ended;
}

TEST(TimeLimit, TheLastResortEndsAProcessStuckPastTheGracePeriod) {
    const Ended fresh = runStuckChild(false);
    EXPECT_EQ(fresh.status, 7);
    EXPECT_EQ(fresh.out, "the answer");
    EXPECT_EQ(fresh.err, "the log line\n");
    EXPECT_GE(fresh.seconds, 0.1 + kTimeLimitGraceSeconds - 0.05);
    EXPECT_LT(fresh.seconds, 5);
    // An answer that has begun is not written a second time.
    const Ended answered = runStuckChild(true);
    EXPECT_EQ(answered.status, 7);
    EXPECT_EQ(answered.out, "");
    EXPECT_EQ(answered.err, "the log line\n");
}

}  // namespace
}  // namespace vek::platform
