// The memory budget: what it counts, what it refuses, and its backstop.
#include "platform/memory_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/stop_flag.h"

namespace vek::platform {
namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// Each test sets a budget relative to what the test process holds at its start, and
// leaves the process without one.
class MemoryBudget : public ::testing::Test {
  protected:
    void TearDown() override {
        setMemoryBudget(0);
        clearStop();
    }
};

TEST_F(MemoryBudget, CountsEveryFormOfNewAndDelete) {
    const std::size_t before = memoryInUse();
    // The allocation functions are called directly: the compiler may leave out a
    // new-expression whose memory is never used.
    void* single = ::operator new(100000);
    void* array = ::operator new[](200000);
    void* aligned = ::operator new[](300000, std::align_val_t{256});
    void* quiet = ::operator new(400000, std::nothrow);
    EXPECT_GE(memoryInUse(), before + 1000000);
    ::operator delete(single);
    ::operator delete[](array, 200000);
    ::operator delete[](aligned, std::align_val_t{256});
    ::operator delete(quiet, std::nothrow);
    EXPECT_LT(memoryInUse(), before + 4096);
    // What the library allocates goes through them too.
    auto text = std::make_unique<std::string>(500000, 'x');
    EXPECT_GE(memoryInUse(), before + 500000);
}

TEST_F(MemoryBudget, StorageBlocksAreCountedAsTheyGrowAndShrink) {
    const std::size_t before = memoryInUse();
    void* block = budgetResize(nullptr, 4 * kMegabyte);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(budgetBlockSize(block), 4 * kMegabyte);
    EXPECT_GE(memoryInUse(), before + 4 * kMegabyte);
    block = budgetResize(block, 8 * kMegabyte);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(memoryInUse(), before + 8 * kMegabyte);
    block = budgetResize(block, kMegabyte);
    EXPECT_LT(memoryInUse(), before + 2 * kMegabyte);
    budgetFree(block);
    EXPECT_LT(memoryInUse(), before + 4096);
}

TEST_F(MemoryBudget, RefusesGrowthPastTheBudgetAndRemembersIt) {
    setMemoryBudget(memoryInUse() + 2 * kMegabyte);
    EXPECT_TRUE(memoryAllows(kMegabyte));
    EXPECT_FALSE(memoryLimitReached());
    EXPECT_FALSE(memoryAllows(3 * kMegabyte));
    EXPECT_TRUE(memoryLimitReached());
    clearMemoryLimitReached();
    EXPECT_FALSE(memoryLimitReached());
    // Without a budget nothing is refused.
    setMemoryBudget(0);
    EXPECT_TRUE(memoryAllows(std::size_t{1} << 40));
    EXPECT_FALSE(memoryLimitReached());
}

TEST_F(MemoryBudget, AnAllocationPastTheBudgetStopsTheRunAtItsNextPoll) {
    clearStop();
    setMemoryBudget(memoryInUse() + kMegabyte);
    std::vector<char> within(kMegabyte / 2);
    EXPECT_FALSE(stopRequested());
    std::vector<char> past(kMegabyte);
    EXPECT_TRUE(memoryLimitReached());
    EXPECT_TRUE(stopRequested());
    EXPECT_TRUE(takeMemoryStop());
    EXPECT_FALSE(takeMemoryStop());  // once per stop
    EXPECT_FALSE(stopRequested());
}

TEST_F(MemoryBudget, TheBackstopThrowsFarPastTheBudgetThenLetsTheAnswerBeMade) {
    setMemoryBudget(memoryInUse() + kMegabyte);
    EXPECT_EQ(::operator new(3 * kMemoryBackstopMargin, std::nothrow), nullptr);
    EXPECT_TRUE(memoryLimitReached());
    // Once it has thrown, a margin more is let through for the error answer...
    EXPECT_NO_THROW(std::vector<char>(kMemoryBackstopMargin / 2));
    // ...but not without bound.
    EXPECT_THROW(std::vector<char>(3 * kMemoryBackstopMargin), std::bad_alloc);
    // The next run starts with the backstop where it was.
    clearMemoryLimitReached();
    EXPECT_THROW(std::vector<char>(kMemoryBackstopMargin + 2 * kMegabyte), std::bad_alloc);
    takeMemoryStop();
}

}  // namespace
}  // namespace vek::platform
