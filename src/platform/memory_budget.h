// The process's memory budget. Every block that C++ code allocates (operator new, which
// this module replaces) and every block of the machine's growing storage (budgetResize)
// is counted, so that one figure holds all of a run's memory.
//
// Three lines of defence keep a run within the budget:
//   1. storage that has an overflow of its own (the machine's stacks, code store, tables)
//      asks memoryAllows before it grows, and a refusal takes that overflow's path;
//   2. any other allocation that passes the budget is made, and marks the limit as
//      reached: the machine raises "-- Memory Overflow --" at its next poll;
//   3. an allocation that would pass the budget by more than kMemoryBackstopMargin
//      throws std::bad_alloc, which the component turns into an error answer.
// Without a budget (0, the default) blocks are still counted, and nothing is refused.
#pragma once

#include <cstddef>

namespace vek::platform {

// Headroom above the budget for what the second line lets through (the rest of the
// current cell, the error answer, the response) before the third line throws.
inline constexpr std::size_t kMemoryBackstopMargin = std::size_t{16} << 20;

// Bytes held now by counted blocks (usable sizes, as the allocator reports them).
std::size_t memoryInUse();
// Sets the budget in bytes; 0 removes it. Clears memoryLimitReached.
void setMemoryBudget(std::size_t bytes);
std::size_t memoryBudget();
// For storage that can refuse to grow: true when extra more bytes keep the blocks in use
// within the budget. A refusal marks the limit as reached, unless it only answers a try
// (a growth with room to spare, which the caller then makes smaller).
enum class Refusal { Final, Try };
bool memoryAllows(std::size_t extra, Refusal refusal = Refusal::Final);
// The bytes still free within the budget (the largest size_t without a budget), so that
// a growth refused as doubled can take what is left instead of a bit at a time.
std::size_t memoryRoom();
// True once a growth was refused or the blocks in use passed the budget, until cleared.
bool memoryLimitReached();
// Forgets that the limit was reached and re-arms the backstop: for a process that goes
// on after a run that reached it (the toplevel, the next request).
void clearMemoryLimitReached();

// Storage blocks counted in the budget. budgetResize grows or shrinks block (nullptr: a
// new one) to bytes and returns it, or returns nullptr and leaves block as it was when
// the allocator fails; it does not ask the budget (the caller has asked memoryAllows).
// Large blocks are mapped pages that grow by remapping, without a second copy at once.
// budgetFree(nullptr) does nothing.
void* budgetResize(void* block, std::size_t bytes);
void budgetFree(void* block);
// A new block of bytes, all zero, as budgetResize(nullptr, bytes) counts it; mapped pages
// are not touched to zero them, so that they hold no memory until written.
void* budgetAllocateZeroed(std::size_t bytes);
// The usable size of a block from budgetResize.
std::size_t budgetBlockSize(const void* block);
// True when the block is a mapping of its own: budgetResize then moves its pages without
// copying them, and pages given back (discardPages) stay given back.
bool budgetBlockRemaps(const void* block);

// Pages of a storage block that its owner no longer needs, given back to the system
// while the block keeps its addresses. pageSize is the unit; discardPages gives back the
// pages of [begin, begin + bytes) (both page-aligned, inside a block), which read as zero
// afterwards, and is false when the system refuses. The count is the owner's to keep:
// budgetRelease takes bytes of pages given back off the count, budgetReturn counts them
// again once the block holds them again (before it is freed, or when it is filled).
std::size_t pageSize();
bool discardPages(void* begin, std::size_t bytes);
void budgetRelease(std::size_t bytes);
void budgetReturn(std::size_t bytes);

}  // namespace vek::platform
