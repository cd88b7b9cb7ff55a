// The memory budget: the counted operator new and delete, and the storage blocks.
#include "platform/memory_budget.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/stop_flag.h"

namespace vek::platform {

namespace {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
// Blocks from this size on are mapped pages of their own: they grow by remapping and go
// back to the system when freed, so that what is counted is what the process holds. The
// storage blocks always are (below); other allocations once a budget is set.
constexpr std::size_t kMappedBlockBytes = 256 * 1024;

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> budget{0};
// Past this the backstop throws. It is raised by one margin when it first throws, so that
// the error answer can still be made; clearMemoryLimitReached lowers it again.
std::atomic<std::size_t> hardLimit{kNoLimit};
std::atomic<bool> reached{false};

std::size_t backstopFor(std::size_t bytes) {
    return bytes == 0 ? kNoLimit : bytes + kMemoryBackstopMargin;
}

void markReached() {
    // The poll raises the error once per crossing; a flag already set costs one load.
    if (!reached.load(std::memory_order_relaxed)) reached.store(true, std::memory_order_relaxed);
    requestMemoryStop();
}

void count(void* block) {
    const std::size_t size = malloc_usable_size(block);
    const std::size_t now = inUse.fetch_add(size, std::memory_order_relaxed) + size;
    const std::size_t limit = budget.load(std::memory_order_relaxed);
    if (limit != 0 && now > limit) [[unlikely]]
        markReached();
}

void uncount(void* block) {
    inUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

// nullptr when the backstop refuses or the allocator fails.
void* countedAllocate(std::size_t size, std::size_t alignment) {
    if (size == 0) size = 1;
    const std::size_t limit = hardLimit.load(std::memory_order_relaxed);
    if (limit != kNoLimit && inUse.load(std::memory_order_relaxed) + size > limit) [[unlikely]] {
        if (limit == backstopFor(budget.load(std::memory_order_relaxed)))
            hardLimit.store(limit + kMemoryBackstopMargin, std::memory_order_relaxed);
        markReached();
        return nullptr;
    }
    void* block = alignment <= alignof(std::max_align_t)
                      ? std::malloc(size)
                      : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (block != nullptr) count(block);
    return block;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* block = countedAllocate(size, alignment);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// The machine's stacks grow into blocks of many megabytes whose pages are first touched
// one push at a time (the heap's top only rises): where the system allows it, such a
// block is faulted in pages of 2 MB, a fault per 512 small pages. Only without a memory
// budget: a large page that is given back in part stays whole until the system needs the
// memory, so that the resident size would pass what the budget counts.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = 4 * kLargePage;

// A mapping of its own, advised whole: advice for a part would split it into mappings
// of different kinds, which the system cannot remap as one.
void adviseLargePages(void* mapping, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes < kLargeBlock || budget.load(std::memory_order_relaxed) != 0) return;
    madvise(mapping, bytes, MADV_HUGEPAGE);
#else
    (void)mapping;
    (void)bytes;
#endif
}

void countedFree(void* block) {
    if (block == nullptr) return;
    uncount(block);
    std::free(block);
}

}  // namespace

std::size_t memoryInUse() {
    return inUse.load(std::memory_order_relaxed);
}

void setMemoryBudget(std::size_t bytes) {
    budget.store(bytes, std::memory_order_relaxed);
    hardLimit.store(backstopFor(bytes), std::memory_order_relaxed);
    reached.store(false, std::memory_order_relaxed);
    if (bytes != 0) mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
}

std::size_t memoryBudget() {
    return budget.load(std::memory_order_relaxed);
}

bool memoryAllows(std::size_t extra, Refusal refusal) {
    const std::size_t limit = budget.load(std::memory_order_relaxed);
    if (limit == 0) return true;
    const std::size_t used = inUse.load(std::memory_order_relaxed);
    if (used <= limit && extra <= limit - used) return true;
    if (refusal == Refusal::Final) reached.store(true, std::memory_order_relaxed);
    return false;
}

std::size_t memoryRoom() {
    const std::size_t limit = budget.load(std::memory_order_relaxed);
    if (limit == 0) return kNoLimit;
    const std::size_t used = inUse.load(std::memory_order_relaxed);
    return used < limit ? limit - used : 0;
}

bool memoryLimitReached() {
    return reached.load(std::memory_order_relaxed);
}

void clearMemoryLimitReached() {
    reached.store(false, std::memory_order_relaxed);
    hardLimit.store(backstopFor(budget.load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

namespace {

// Storage blocks carry a header of their own ahead of the bytes they hand out. A block
// from kMappedBlockBytes on is a mapping of its own whatever the allocator's threshold:
// it grows by remapping its pages, so that its entries are never copied and the pages
// that its owner has given back stay given back; it goes back to the system when freed.
// A smaller one is an allocator block.
struct BlockHeader {
    std::size_t usable = 0;   // bytes after the header
    std::size_t mapping = 0;  // bytes of the whole mapping; 0: an allocator block
};
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0);

BlockHeader* headerOf(const void* block) {
    return const_cast<BlockHeader*>(static_cast<const BlockHeader*>(block) - 1);
}

std::size_t mappingBytes(std::size_t bytes) {
    const std::size_t page = pageSize();
    return (bytes + sizeof(BlockHeader) + page - 1) / page * page;
}

void* newMappedBlock(std::size_t bytes) {
    const std::size_t length = mappingBytes(bytes);
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    adviseLargePages(start, length);
    inUse.fetch_add(length, std::memory_order_relaxed);
    auto* header = static_cast<BlockHeader*>(start);
    *header = BlockHeader{length - sizeof(BlockHeader), length};
    return header + 1;
}

void* remapBlock(BlockHeader* header, std::size_t bytes) {
    const std::size_t length = mappingBytes(bytes), before = header->mapping;
    if (length == before) return header + 1;
    void* moved = mremap(header, before, length, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
    if (length > before) {
        adviseLargePages(moved, length);
        inUse.fetch_add(length - before, std::memory_order_relaxed);
    } else {
        inUse.fetch_sub(before - length, std::memory_order_relaxed);
    }
    header = static_cast<BlockHeader*>(moved);
    *header = BlockHeader{length - sizeof(BlockHeader), length};
    return header + 1;
}

// The header of a new or resized allocator block; its count is taken by the caller.
void* settleAllocatorBlock(void* start) {
    auto* header = static_cast<BlockHeader*>(start);
    *header = BlockHeader{malloc_usable_size(start) - sizeof(BlockHeader), 0};
    return header + 1;
}

}  // namespace

void* budgetResize(void* block, std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (block == nullptr) {
        if (bytes >= kMappedBlockBytes) return newMappedBlock(bytes);
        void* start = std::malloc(bytes + sizeof(BlockHeader));
        if (start == nullptr) return nullptr;
        inUse.fetch_add(malloc_usable_size(start), std::memory_order_relaxed);
        return settleAllocatorBlock(start);
    }
    BlockHeader* header = headerOf(block);
    if (header->mapping != 0) return remapBlock(header, bytes);
    if (bytes >= kMappedBlockBytes) {
        // An allocator block that becomes large moves to a mapping, once.
        void* mapped = newMappedBlock(bytes);
        if (mapped == nullptr) return nullptr;
        std::memcpy(mapped, block, std::min(header->usable, bytes));
        budgetFree(block);
        return mapped;
    }
    const std::size_t before = malloc_usable_size(header);
    void* resized = std::realloc(header, bytes + sizeof(BlockHeader));
    if (resized == nullptr) return nullptr;
    const std::size_t after = malloc_usable_size(resized);
    if (after >= before)
        inUse.fetch_add(after - before, std::memory_order_relaxed);
    else
        inUse.fetch_sub(before - after, std::memory_order_relaxed);
    return settleAllocatorBlock(resized);
}

void* budgetAllocateZeroed(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    // A new mapping reads as zero and holds no memory until written.
    if (bytes >= kMappedBlockBytes) return newMappedBlock(bytes);
    void* start = std::calloc(1, bytes + sizeof(BlockHeader));
    if (start == nullptr) return nullptr;
    inUse.fetch_add(malloc_usable_size(start), std::memory_order_relaxed);
    return settleAllocatorBlock(start);
}

void budgetFree(void* block) {
    if (block == nullptr) return;
    BlockHeader* header = headerOf(block);
    if (header->mapping != 0) {
        const std::size_t length = header->mapping;
        munmap(header, length);
        inUse.fetch_sub(length, std::memory_order_relaxed);
        return;
    }
    countedFree(header);
}

std::size_t budgetBlockSize(const void* block) {
    return block == nullptr ? 0 : headerOf(block)->usable;
}

bool budgetBlockRemaps(const void* block) {
    return block != nullptr && headerOf(block)->mapping != 0;
}

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

bool discardPages(void* begin, std::size_t bytes) {
    return bytes == 0 || madvise(begin, bytes, MADV_DONTNEED) == 0;
}

void budgetRelease(std::size_t bytes) {
    inUse.fetch_sub(bytes, std::memory_order_relaxed);
}

void budgetReturn(std::size_t bytes) {
    inUse.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace vek::platform

// ---- The replaced global allocation functions --------------------------------------------
// Every form allocates through the counted path, so that no C++ allocation of the process
// escapes the budget. The array and nothrow forms are replaced too: the library's own
// versions need not call the plain ones.

void* operator new(std::size_t size) {
    return vek::platform::allocateOrThrow(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size) {
    return vek::platform::allocateOrThrow(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return vek::platform::countedAllocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return vek::platform::countedAllocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return vek::platform::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return vek::platform::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return vek::platform::countedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return vek::platform::countedAllocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept {
    vek::platform::countedFree(block);
}
void operator delete[](void* block) noexcept {
    vek::platform::countedFree(block);
}
void operator delete(void* block, std::size_t) noexcept {
    vek::platform::countedFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    vek::platform::countedFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    vek::platform::countedFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    vek::platform::countedFree(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    vek::platform::countedFree(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    vek::platform::countedFree(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    vek::platform::countedFree(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    vek::platform::countedFree(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    vek::platform::countedFree(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    vek::platform::countedFree(block);
}
