// The machine's storage under the memory budget: growth, refusal and reset.
#include "machine/storage.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "machine/cell.h"
#include "machine/code.h"
#include "machine/engine.h"
#include "machine/shared_state.h"
#include "platform/memory_budget.h"

namespace vek::machine {
namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

class StorageUnderBudget : public ::testing::Test {
  protected:
    void TearDown() override { platform::setMemoryBudget(0); }
};

TEST_F(StorageUnderBudget, GrowsByDoublingOrByWhatStillFitsAndReadsZeroWhereItGrew) {
    Storage<Cell> cells;
    cells.reset(1, 0);
    ASSERT_TRUE(cells.ensureIndex(60000));
    EXPECT_GE(cells.size(), 60001u);
    cells[1000] = Cell::raw(7, 7);
    // Room for a little more (300 KB), not for twice as much (480 KB more): the block
    // takes half of what it may take, and a growth that fits is no reached limit.
    const std::size_t room = 300 * 1024;
    platform::setMemoryBudget(platform::memoryInUse() + room);
    ASSERT_TRUE(cells.ensureIndex(62000));
    EXPECT_GE(cells.size(), 62001u);
    EXPECT_GE(platform::memoryRoom(), room / 2);
    EXPECT_LT(platform::memoryRoom(), room * 3 / 4);
    EXPECT_FALSE(platform::memoryLimitReached());
    EXPECT_EQ(cells[1000].tag, 7);
    EXPECT_EQ(cells[61000].value, 0);
    // Pushing on takes the rest in a few growths, not one for every entry (each may copy
    // the whole block), and then is refused: a reserve stays for other allocations.
    int growths = 0;
    std::size_t size = cells.size();
    for (std::size_t top = 62001; cells.ensureIndex(top); ++top) {
        if (cells.size() != size) ++growths;
        size = cells.size();
        cells[top] = Cell::raw(1, 1);
    }
    EXPECT_LE(growths, 12);
    EXPECT_TRUE(platform::memoryLimitReached());
    EXPECT_GE(platform::memoryRoom(), 32u * 1024);
    EXPECT_LT(platform::memoryRoom(), room / 4);
    EXPECT_EQ(cells[1000].tag, 7);
}

TEST_F(StorageUnderBudget, ResetGivesBackALargeBlockAndKeepsItsSlotsWhateverTheBudget) {
    Storage<Cell> cells;
    cells.reset(1, 0);
    ASSERT_TRUE(cells.ensureIndex(500000));
    const std::size_t before = platform::memoryInUse();
    // The process is over its budget (what a run left behind), and the reset must still
    // leave the one slot a reset machine has.
    platform::setMemoryBudget(platform::memoryInUse() / 2);
    cells.reset(1, 1000);
    ASSERT_EQ(cells.size(), 1u);
    ASSERT_NE(cells.data(), nullptr);
    EXPECT_EQ(cells[0].tag, 0);
    EXPECT_LT(platform::memoryInUse(), before - 3 * kMegabyte);
    // A small block is kept, and emptied.
    platform::setMemoryBudget(0);
    ASSERT_TRUE(cells.ensureIndex(100));
    cells[50] = Cell::raw(1, 1);
    const Cell* block = cells.data();
    cells.reset(1, 1000);
    EXPECT_EQ(cells.data(), block);
    ASSERT_TRUE(cells.ensureIndex(100));
    EXPECT_EQ(cells[50].tag, 0);
}

// A store whose growth leaves its new entries unset (the heap) still carries its entries
// over every kind of growth (into the block's slack, by a new block, near the budget),
// and a reset still empties the slots it keeps.
TEST_F(StorageUnderBudget, UnsetGrowthKeepsWhatWasWrittenAndResetStillEmpties) {
    Storage<Cell, Growth::Unset> cells;
    cells.reset(1, 0);
    std::size_t written = 0;
    auto writeUpTo = [&](std::size_t top) {
        for (; written <= top; ++written) cells[written] = Cell::raw(3, static_cast<int32_t>(written));
    };
    ASSERT_TRUE(cells.ensureIndex(2));
    writeUpTo(2);
    for (std::size_t top = 3; top < 200000; top += top / 3) {
        ASSERT_TRUE(cells.ensureIndex(top)) << top;
        writeUpTo(top);
    }
    platform::setMemoryBudget(platform::memoryInUse() + 300 * 1024);
    for (std::size_t top = written; cells.ensureIndex(top); ++top) writeUpTo(top);
    for (std::size_t index = 0; index < written; ++index)
        ASSERT_EQ(cells[index].value, static_cast<int32_t>(index)) << index;
    platform::setMemoryBudget(0);
    cells.reset(4, std::size_t{1} << 30);
    for (std::size_t index = 0; index < 4; ++index) EXPECT_EQ(cells[index].tag, 0) << index;
}

// An entry held while the array grows by many blocks stays where it is with its value,
// and the entries gained are value-initialised (a container that moves its entries on
// growth would leave the held reference dangling).
TEST(StableArray, KeepsHeldEntriesInPlaceAsItGrowsAndInitialisesNewOnes) {
    struct Entry {
        uint64_t generation = ~uint64_t{0};
        int32_t value = 0;
    };
    StableArray<Entry> entries;
    EXPECT_EQ(entries.size(), 0u);
    entries.grow(3);
    ASSERT_GE(entries.size(), 3u);
    Entry& held = entries[2];
    held.value = 42;
    entries.grow(100000);
    ASSERT_GE(entries.size(), 100000u);
    EXPECT_EQ(&entries[2], &held);
    EXPECT_EQ(entries[2].value, 42);
    for (const std::size_t index : {std::size_t{0}, std::size_t{255}, std::size_t{256}, std::size_t{99999}}) {
        EXPECT_EQ(entries[index].generation, ~uint64_t{0}) << index;
        EXPECT_EQ(entries[index].value, 0) << index;
    }
    const std::size_t size = entries.size();
    entries.grow(10);  // never shrinks
    EXPECT_EQ(entries.size(), size);
}

// The count of a block with pages given back is its usable size less those pages, through
// a second discard over the same entries, growths (a copying and a remapping allocator
// alike) and the reset; the entries outside them keep their values.
TEST_F(StorageUnderBudget, PagesGivenBackLeaveTheCountUntilTheResetAndStayGivenBackAsTheBlockGrows) {
    Storage<Cell> cells;
    cells.reset(1, 0);
    const std::size_t page = platform::pageSize();
    // What the process holds besides the block; the page bitmap adds a few words, far
    // less than the page that a miscount would be off by.
    const std::size_t others = platform::memoryInUse() - platform::budgetBlockSize(cells.data());
    auto expectCounted = [&] {
        EXPECT_NEAR(static_cast<double>(platform::memoryInUse()),
                    static_cast<double>(others + platform::budgetBlockSize(cells.data()) - cells.discardedBytes()),
                    static_cast<double>(page) / 2);
    };
    ASSERT_TRUE(cells.ensureIndex(100000));
    for (std::size_t k = 1; k < 100000; ++k)
        cells[k] = Cell::raw(static_cast<int32_t>(k), 1);
    cells.discard(100, 80000);
    const std::size_t given = cells.discardedBytes();
    EXPECT_GE(given, (80000 - 100) * sizeof(Cell) - 2 * page);
    EXPECT_LE(given, (80000 - 100) * sizeof(Cell));
    EXPECT_EQ(given % page, 0u);
    expectCounted();
    EXPECT_EQ(cells[40000], Cell{});
    EXPECT_EQ(cells[99], Cell::raw(99, 1));
    EXPECT_EQ(cells[80000], Cell::raw(80000, 1));
    // Over the same pages and a few more: only those count.
    cells.discard(50, 80000 + page / sizeof(Cell) * 2);
    EXPECT_GT(cells.discardedBytes(), given);
    EXPECT_LE(cells.discardedBytes(), given + 3 * page);
    expectCounted();
    const std::size_t discarded = cells.discardedBytes();
    for (const std::size_t top : {std::size_t{300000}, std::size_t{5000000}}) {
        ASSERT_TRUE(cells.ensureIndex(top));
        EXPECT_EQ(cells.discardedBytes(), discarded);
        expectCounted();
        EXPECT_EQ(cells[40000], Cell{});
        EXPECT_EQ(cells[99], Cell::raw(99, 1));
        EXPECT_EQ(cells[99999], Cell::raw(99999, 1));
        EXPECT_EQ(cells[top - 1], Cell{});
    }
    cells.reset(1, 0);
    EXPECT_EQ(cells.discardedBytes(), 0u);
    expectCounted();
}


// Register saves and restores copy exactly the cells asked for, whatever the count: the
// moves of four and two cells that overlap at the end write nothing past them.
TEST(CopyCells, CopiesExactlyTheCountGiven) {
    for (int32_t count = -1; count <= 13; ++count) {
        SCOPED_TRACE("count " + std::to_string(count));
        std::vector<Cell> from(16), to(18, Cell::raw(-7, -7));
        for (int32_t k = 0; k < 16; ++k)
            from[static_cast<std::size_t>(k)] = Cell::raw(k + 1, 100 + k);
        copyCells(to.data() + 1, from.data(), count);
        EXPECT_EQ(to[0], Cell::raw(-7, -7));
        for (int32_t k = 0; k < 17; ++k)
            EXPECT_EQ(to[static_cast<std::size_t>(k) + 1], k < count ? from[static_cast<std::size_t>(k)] : Cell::raw(-7, -7)) << k;
    }
}

// Cells added at once leave the code store as the same cells added one by one: in the
// store below its limit, and at the limit the overflow's message and top.
TEST(CodeStore, CellsAddedAtOnceLeaveWhatAddingThemOneByOneLeaves) {
    std::vector<CodeCell> cells;
    for (int32_t k = 0; k < 40; ++k)
        cells.push_back(cell(Op::jump, k + 1, static_cast<uint16_t>(k)));
    struct Case {
        int32_t limit;
        std::size_t before;  // cells added one by one first
    };
    for (const Case c : {Case{1000, 0}, Case{1000, 7}, Case{30, 0}, Case{30, 12}, Case{12, 12}, Case{5, 9}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", " + std::to_string(c.before) + " before");
        SharedState sharedOne, sharedAll;
        TEngine one{sharedOne, Limits{.codeCells = c.limit}}, all{sharedAll, Limits{.codeCells = c.limit}};
        for (std::size_t k = 0; k < c.before; ++k) {
            one.AddCode(cells[k]);
            all.AddCode(cells[k]);
        }
        for (std::size_t k = c.before; k < cells.size(); ++k)
            one.AddCode(cells[k]);
        all.AddCodes(std::span<const CodeCell>(cells).subspan(c.before));
        EXPECT_EQ(all.CodeTopOf(), one.CodeTopOf());
        EXPECT_EQ(all.ErrorRaised, one.ErrorRaised);
        EXPECT_EQ(sharedAll.ErrorText, sharedOne.ErrorText);
        for (int32_t address = 1; address <= std::min(one.CodeTopOf(), c.limit); ++address)
            EXPECT_EQ(all.ReadCode(address), one.ReadCode(address)) << address;
    }
}

}  // namespace
}  // namespace vek::machine
