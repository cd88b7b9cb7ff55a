// Control built-ins whose effects do not show in a program's output: repeat's choice
// point and its end by an outside stop, the halt hook, and the cap on renewal records.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "machine/engine.h"
#include "machine_fixture.h"
#include "platform/stop_flag.h"

namespace vek::machine {
namespace {

using testing::Machine;

// Clears the process's stop flag when a test ends, however it ends.
struct StopFlagGuard {
    StopFlagGuard() { platform::clearStop(); }
    ~StopFlagGuard() { platform::clearStop(); }
};

// ?- repeat. gives a yes answer on every pass: the answer step backtracks into repeat's
// choice point while one remains. Each pass must leave exactly that one choice point.
TEST(Repeat, EachPassLeavesExactlyOneChoicePoint) {
    StopFlagGuard guard;
    Machine m;
    std::vector<int32_t> choicePoints;
    std::vector<int32_t> frameTops;
    m.sink.onAnswer = [&](const testing::Answer&) {
        choicePoints.push_back(m.engine.B);
        frameTops.push_back(m.engine.framePlacement(false));
        if (choicePoints.size() == 5) platform::requestStop();
    };
    const auto& answers = m.ask(0, {"builtin repeat/0"});
    ASSERT_EQ(answers.size(), 5u);
    for (const auto& answer : answers)
        EXPECT_EQ(answer.kind, AnswerKind::Yes);
    for (std::size_t i = 1; i < choicePoints.size(); ++i) {
        EXPECT_EQ(choicePoints[i], choicePoints[0]) << "pass " << i + 1;
        EXPECT_EQ(frameTops[i], frameTops[0]) << "pass " << i + 1;
    }
    EXPECT_GT(choicePoints[0], 0);
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

// ?- repeat, fail. loops until the stop flag is set from outside the run.
TEST(Repeat, RepeatAndFailLoopUntilStopped) {
    StopFlagGuard guard;
    Machine m;
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        platform::requestStop();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto& answers = m.ask(0, {"builtin repeat/0", "builtin fail/0"});
    stopper.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

TEST(HaltAndExit, StopTheCompilerAndTheQueryGoesOn) {
    for (const char* builtin : {"builtin halt/0", "builtin exit/0"}) {
        Machine m;
        int calls = 0;
        testing::TestLink link;
        link.onHalt = [&] { ++calls; };
        m.engine.compilerLink = &link;
        const auto& answers = m.ask(0, {builtin, "put_atom after A1", "builtin print/1"});
        EXPECT_EQ(calls, 1) << builtin;
        ASSERT_EQ(answers.size(), 1u) << builtin;
        EXPECT_EQ(answers[0].kind, AnswerKind::Yes) << builtin;
        EXPECT_EQ(answers[0].printout, "after") << builtin;
    }
    // Without a compiler they only succeed.
    Machine m;
    EXPECT_EQ(testing::describe(m.ask(0, {"builtin halt/0"})), "yes 1 []\n");
}

// revar under a choice point newer than the clause makes a record; past 1023 records the
// newest one is overwritten.
TEST(Revar, TheRecordAfterTheLastOverwritesIt) {
    StopFlagGuard guard;
    Machine m;
    std::vector<std::string> body{"set_variable X1", "builtin repeat/0"};
    constexpr int kCalls = 1030;
    for (int i = 0; i < kCalls; ++i) {
        body.push_back("put_value X1 A1");
        body.push_back("builtin revar/1");
    }
    int32_t records = -1;
    RenewalRecord last;
    Cell renewed;
    m.sink.onAnswer = [&](const testing::Answer&) {
        records = m.engine.RenewCount;
        last = m.engine.renewals[kMaxRenewals];
        renewed = m.engine.X(1);
        platform::requestStop();
    };
    m.ask(1, body);
    EXPECT_EQ(records, kMaxRenewals);
    EXPECT_EQ(last.reg, 1);
    EXPECT_EQ(last.newCell, renewed);
    EXPECT_TRUE(renewed.is(Tag::Ref));
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

// Without a choice point newer than the clause, revar renews the register but records
// nothing; a register that does not hold a variable fails.
TEST(Revar, RenewsWithoutARecordWhenNoChoicePointIsNewer) {
    Machine m;
    int32_t records = -1;
    m.sink.onAnswer = [&](const testing::Answer&) { records = m.engine.RenewCount; };
    const auto& answers = m.ask(
        2, {"put_variable X1 A1", "put_value X1 A1", "builtin revar/1", "put_value X1 A1", "builtin var/1"},
        {"X"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, AnswerKind::Yes);
    EXPECT_EQ(records, 0);
    const auto& failed = m.ask(0, {"put_atom a A1", "builtin revar/1"});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].kind, AnswerKind::No);
}

}  // namespace
}  // namespace vek::machine
