// The memory budget: what it counts, what it refuses, and its backstop.
#include "platform/memory_budget.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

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

// A large storage block is a mapping of its own with or without a budget (without one it
// is advised for large pages): it grows by remapping, so that what it held stays in place
// and the pages given back are not brought back by a copy. A small block is an allocator
// block until it grows large.
TEST_F(MemoryBudget, LargeStorageBlocksGrowByRemappingAndKeepTheirPagesGivenBack) {
    const std::size_t page = pageSize(), large = std::size_t{2} << 20;
    auto resident = [&](const unsigned char* at, std::size_t bytes) {
        std::vector<unsigned char> pages((bytes + page - 1) / page);
        EXPECT_EQ(mincore(const_cast<unsigned char*>(at), bytes, pages.data()), 0);
        std::size_t count = 0;
        for (const unsigned char p : pages) count += p & 1;
        return count;
    };
    for (const std::size_t budgetBytes : {std::size_t{0}, memoryInUse() + (std::size_t{512} << 20)}) {
        SCOPED_TRACE(budgetBytes == 0 ? "without a budget" : "under a budget");
        setMemoryBudget(budgetBytes);
        auto* block = static_cast<unsigned char*>(budgetResize(nullptr, 32 * kMegabyte));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(budgetBlockRemaps(block));
        std::memset(block, 7, 32 * kMegabyte);
        // 8 MB from the first large-page boundary inside the block given back.
        const auto start = reinterpret_cast<std::uintptr_t>(block);
        unsigned char* given = block + ((start + large - 1) / large * large - start);
        ASSERT_TRUE(discardPages(given, 8 * kMegabyte));
        const std::size_t offset = static_cast<std::size_t>(given - block);
        auto* grown = static_cast<unsigned char*>(budgetResize(block, 96 * kMegabyte));
        ASSERT_NE(grown, nullptr);
        EXPECT_TRUE(budgetBlockRemaps(grown));
        EXPECT_GE(budgetBlockSize(grown), 96 * kMegabyte);
        EXPECT_EQ(grown[0], 7);
        EXPECT_EQ(grown[offset - 1], 7);
        EXPECT_EQ(grown[offset + 8 * kMegabyte], 7);
        EXPECT_EQ(grown[32 * kMegabyte - 1], 7);
        EXPECT_EQ(resident(grown + offset, 8 * kMegabyte), 0u);
        EXPECT_EQ(grown[offset + 4 * kMegabyte], 0);
        budgetFree(grown);
    }
    setMemoryBudget(0);
    const std::size_t before = memoryInUse();
    auto* small = static_cast<char*>(budgetResize(nullptr, 1000));
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(budgetBlockRemaps(small));
    std::memset(small, 3, 1000);
    auto* moved = static_cast<char*>(budgetResize(small, 4 * kMegabyte));
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(budgetBlockRemaps(moved));
    EXPECT_EQ(moved[0], 3);
    EXPECT_EQ(moved[999], 3);
    EXPECT_GE(memoryInUse(), before + 4 * kMegabyte);
    budgetFree(moved);
    EXPECT_LT(memoryInUse(), before + 4096);
    EXPECT_FALSE(budgetBlockRemaps(nullptr));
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
