// The machine under the process's memory budget, through whole programs: each store or
// stack that a program fills ends the run with that store's own message at the budget,
// as it would at the store's fixed limit; the machine then gives its stacks back, lowered
// limits are restored, and the next query runs as before.
//
//   what grows                       message at the budget
//   local stack (deep recursion)     "-- Local Stack Overflow --"
//   heap (a term that grows)         "-- Heap-Stack Overflow --"
//   number table (new numbers)       "-- Too many numbers --"
//   printed text                     "-- Memory Overflow --" (no store of its own: the
//                                    budget's check at the next cell, as for every
//                                    other growth)
#include <gtest/gtest.h>

#include <string>

#include "machine/engine.h"
#include "platform/memory_budget.h"
#include "platform/stop_flag.h"
#include "session.h"
#include "store/symbol_tables.h"

namespace vek::hostile {
namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;
constexpr std::size_t kBudgetAbove = 16 * kMegabyte;

struct BudgetCase {
    const char* what;
    std::string program;
    std::string fits;     // a query that stays well within the budget
    std::string endless;  // one that grows until the budget stops it
    std::string_view message;
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
    *os << c.what;
}

const BudgetCase kCases[] = {
    {"local stack",
     "down(0) :- !.\n"
     "down(N) :- M is N - 1, down(M), true.\n"
     "deeper :- deeper, true.\n",
     "down(1000)", "deeper", machine::kLocalOverflow},
    {"heap",
     "grow(0, T) :- !.\n"
     "grow(N, T) :- M is N - 1, grow(M, f(T, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x)).\n"
     "grow(T) :- grow(f(T, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x)).\n",
     "grow(1000, a)", "grow(a)", machine::kHeapOverflow},
    {"number table", "numbers :- repeat, random(R), fail.\n", "random(R), R < 1", "numbers",
     store::kTooManyNumbers},
    {"printed text", "chatter :- repeat, print(abcdefghijklmnopqrstuvwxyz), fail.\n", "print(abc)", "chatter",
     machine::kMemoryOverflow},
};

class MachineUnderBudget : public ::testing::TestWithParam<BudgetCase> {
  protected:
    void TearDown() override {
        platform::setMemoryBudget(0);
        platform::clearStop();
    }
};

TEST_P(MachineUnderBudget, FitsThenStopsWithTheStoresMessageThenRunsAgain) {
    const BudgetCase& c = GetParam();
    Session session;
    ASSERT_FALSE(session.run(c.program).hasError());
    platform::setMemoryBudget(platform::memoryInUse() + kBudgetAbove);
    const std::size_t before = platform::memoryInUse();

    const Outcome fits = session.run("?- " + c.fits + ".");
    EXPECT_FALSE(fits.hasError()) << fits.error;
    ASSERT_FALSE(fits.answers.empty());
    EXPECT_EQ(fits.answers[0].rfind("yes ", 0), 0u) << fits.answers[0];
    EXPECT_FALSE(platform::memoryLimitReached());

    const Outcome over = session.run("?- " + c.endless + ".");
    EXPECT_EQ(over.error, c.message);
    EXPECT_EQ(over.answers, std::vector<std::string>{"error "});
    EXPECT_TRUE(platform::memoryLimitReached());

    // The tables keep what the run made of them: the next query gets room beside it.
    platform::setMemoryBudget(platform::memoryInUse() + kBudgetAbove);
    const Outcome again = session.run("?- " + c.fits + ".");
    EXPECT_FALSE(again.hasError()) << again.error;
    ASSERT_FALSE(again.answers.empty());
    EXPECT_EQ(again.answers[0].rfind("yes ", 0), 0u);
    // The stacks and the printed text have been given back (the text when the next run
    // starts: a host reads it after the run that printed it); the tables keep what the
    // run made of them.
    if (c.message != store::kTooManyNumbers) {
        EXPECT_LT(platform::memoryInUse(), before + 2 * kMegabyte);
    }
}

INSTANTIATE_TEST_SUITE_P(Budget, MachineUnderBudget, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BudgetCase>& param) {
                             std::string name = param.param.what;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// A stack limit lowered by the budget holds for one run: with the budget lifted the same
// recursion goes far past where it stopped.
TEST(MachineUnderBudget, ALoweredStackLimitHoldsForOneRun) {
    Session session;
    ASSERT_FALSE(session
                     .run("down(0) :- !.\ndown(N) :- M is N - 1, down(M), true.\n"
                          "deeper :- deeper, true.\n")
                     .hasError());
    platform::setMemoryBudget(platform::memoryInUse() + 4 * kMegabyte);
    EXPECT_EQ(session.run("?- deeper.").error, machine::kLocalOverflow);
    platform::setMemoryBudget(0);
    const Outcome deep = session.run("?- down(300000).");
    EXPECT_FALSE(deep.hasError()) << deep.error;
    EXPECT_EQ(session.engine().limits.localSlots, machine::Limits{}.localSlots);
}

}  // namespace
}  // namespace vek::hostile
