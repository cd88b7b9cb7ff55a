// Storage: the growable arrays behind the machine's heap, local stack, trail and code
// store. Their blocks are counted in the process's memory budget, which may refuse a
// growth: the caller then reports its store's overflow, as at the store's own limit.
// Entries are plain values; entries gained by growing read as zero, unless the store is
// one that never reads above its own top (Growth::Unset). A block can give back whole
// pages of entries its owner will not use again (discard) and keeps their indices. Also
// StableArray, for the fast paths' caches, whose entries may be held while the cache
// grows.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/memory_budget.h"

namespace vek::machine {

// What entries gained by growing hold. Unset is for a store that writes every entry at or
// below its top before reading it and never reads above the top: the heap (a cell is
// written as the top passes it, and every read is bounded by H), the local stack (only
// slots of frames are read, and frames are written whole). Entries above the top are
// stale in any case once the top has come down, so zeroing them on growth would only cost
// the time of the writes.
enum class Growth { Zeroed, Unset };

template <typename T, Growth kGrowth = Growth::Zeroed>
class Storage {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    Storage() = default;
    ~Storage() {
        returnDiscarded();
        platform::budgetFree(data_);
    }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    std::size_t size() const { return size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t index) { return data_[index]; }
    const T& operator[](std::size_t index) const { return data_[index]; }

    // Makes index valid, doubling the size to keep growth amortised constant, or growing
    // to what the budget still allows. False, with nothing changed, when the budget or
    // the allocator refuses even the one entry.
    bool ensureIndex(std::size_t index) {
        if (index < size_) return true;
        // The block's slack first (the allocator rounds blocks up): no call at all.
        if (const std::size_t slack = platform::budgetBlockSize(data_) / sizeof(T); index < slack) {
            clear(size_, slack);
            size_ = slack;
            return true;
        }
        const std::size_t wanted = std::max(index + 1, size_ * 2);
        if (resizeTo(wanted, platform::Refusal::Try)) return true;
        // Near the budget half of the room that is left, all of it once that is small:
        // the stores share the rest as they use it, and a block is copied only a few more
        // times before it is refused (a copying allocator gives no slack, and growing one
        // entry at a time would copy it at every push). A reserve stays for the process's
        // other allocations, so that the store's own overflow is what the run reports.
        constexpr std::size_t kReserve = 8192;
        const std::size_t held = platform::budgetBlockSize(data_) / sizeof(T);
        const std::size_t need = index + 1 - held;
        if (!platform::memoryAllows((need + kReserve) * sizeof(T), platform::Refusal::Final)) return false;
        const std::size_t room = std::min(platform::memoryRoom() / sizeof(T) - kReserve, wanted - held);
        return resizeTo(held + std::max(need, room >= kReserve ? room / 2 : room), platform::Refusal::Final);
    }

    // size entries (a few: the slots a reset machine keeps), all zero, taken whatever the
    // budget says; the block is given back when it held more than keep.
    void reset(std::size_t size, std::size_t keep) {
        // A block given back is freed with its whole size; a kept one is filled again.
        returnDiscarded();
        if (size_ > keep) {
            platform::budgetFree(data_);
            data_ = nullptr;
            size_ = 0;
        }
        if (size > size_ && !resizeTo(size, std::nullopt)) std::abort();  // the allocator has failed
        size_ = size;
        if (size_ > 0) std::memset(static_cast<void*>(data_), 0, size_ * sizeof(T));
    }

    // Gives back the whole pages inside entries first..end-1 (end at most size()): they
    // read as zero from then on and leave the budget's count until the reset. The caller
    // writes no entry of those pages again before it resets the block. Pages given back
    // before are not counted twice.
    void discard(std::size_t first, std::size_t end) {
        end = std::min(end, size_);
        if (first >= end) return;
        const std::size_t page = platform::pageSize();
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(data_) / page * page;
        const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data_ + first) + page - 1) / page * page;
        const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(data_ + end) / page * page;
        if (from >= to) return;
        const std::size_t firstPage = (from - base) / page, endPage = (to - base) / page;
        if (discardedPages_.size() * 64 < endPage) discardedPages_.resize((endPage + 63) / 64);
        // Runs of pages not given back yet, each in one call.
        for (std::size_t p = firstPage; p < endPage;) {
            if (isDiscarded(p)) {
                ++p;
                continue;
            }
            std::size_t q = p;
            while (q < endPage && !isDiscarded(q)) ++q;
            if (platform::discardPages(reinterpret_cast<void*>(base + p * page), (q - p) * page)) {
                for (std::size_t k = p; k < q; ++k)
                    discardedPages_[k / 64] |= uint64_t{1} << (k % 64);
                platform::budgetRelease((q - p) * page);
                discarded_ += (q - p) * page;
            }
            p = q;
        }
    }
    // The first entry from `from` on that starts a page of the block's storage.
    std::size_t firstPageEntry(std::size_t from) const {
        const std::size_t page = platform::pageSize(), perPage = page / sizeof(T);
        const auto start = reinterpret_cast<std::uintptr_t>(data_);
        // Entries from the block's start to its first page boundary.
        const std::size_t lead = ((page - start % page) % page) / sizeof(T);
        return from <= lead ? lead : lead + (from - lead + perPage - 1) / perPage * perPage;
    }
    // The first page from the one that starts at entry `page` (as firstPageEntry gives)
    // that has not been given back: the entry that starts it.
    std::size_t nextKeptPage(std::size_t page) const {
        const std::size_t bytes = platform::pageSize();
        const auto start = reinterpret_cast<std::uintptr_t>(data_);
        const std::uintptr_t base = start / bytes * bytes;
        std::size_t p = (start + page * sizeof(T) - base) / bytes;
        while (p / 64 < discardedPages_.size()) {
            const uint64_t kept = ~discardedPages_[p / 64] >> (p % 64);
            if (kept != 0) {
                p += static_cast<std::size_t>(std::countr_zero(kept));
                break;
            }
            p = (p / 64 + 1) * 64;
        }
        return (base + p * bytes - start) / sizeof(T);
    }
    // Makes discard of entries below end allocate nothing.
    void prepareDiscard(std::size_t end) {
        const std::size_t pages = end * sizeof(T) / platform::pageSize() + 2;
        if (discardedPages_.size() * 64 < pages) discardedPages_.resize((pages + 63) / 64);
    }
    // Bytes of the block's pages given back and not yet counted again.
    std::size_t discardedBytes() const { return discarded_; }

  private:
    bool isDiscarded(std::size_t page) const {
        return page / 64 < discardedPages_.size() && (discardedPages_[page / 64] >> (page % 64) & 1) != 0;
    }
    // The pages given back count again: the block is about to be freed whole or filled.
    void returnDiscarded() {
        if (discarded_ == 0) return;
        platform::budgetReturn(discarded_);
        discarded_ = 0;
        std::vector<uint64_t>().swap(discardedPages_);
    }
    // The runs of entries on the pages given back, in order.
    std::vector<std::pair<std::size_t, std::size_t>> discardedRuns() const {
        const std::size_t page = platform::pageSize();
        const auto start = reinterpret_cast<std::uintptr_t>(data_);
        const std::uintptr_t base = start / page * page;
        const std::size_t pages = discardedPages_.size() * 64;
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t p = 0; p < pages;) {
            if (!isDiscarded(p)) {
                ++p;
                continue;
            }
            std::size_t q = p;
            while (q < pages && isDiscarded(q)) ++q;
            runs.emplace_back((base + p * page - start) / sizeof(T), (base + q * page - start) / sizeof(T));
            p = q;
        }
        return runs;
    }
    // A growth of an allocator block with pages given back (a mapping keeps them given
    // back as it grows): a new zeroed block takes the entries of the other pages and
    // gives back the same entries, so that neither a copy by the
    // allocator nor the new block's zeroing makes it hold the pages given back or its
    // new entries.
    bool moveTo(std::size_t entries) {
        const std::vector<std::pair<std::size_t, std::size_t>> runs = discardedRuns();
        // The count passes the budget until the new block has given its pages back: that
        // must allocate nothing.
        prepareDiscard(entries);
        void* block = platform::budgetAllocateZeroed(entries * sizeof(T));
        if (block == nullptr) return false;
        T* fresh = static_cast<T*>(block);
        std::size_t kept = 0;
        for (const auto& [first, end] : runs) {
            std::memcpy(static_cast<void*>(fresh + kept), data_ + kept, (first - kept) * sizeof(T));
            kept = end;
        }
        std::memcpy(static_cast<void*>(fresh + kept), data_ + kept, (size_ - kept) * sizeof(T));
        platform::budgetReturn(discarded_);
        discarded_ = 0;
        std::fill(discardedPages_.begin(), discardedPages_.end(), 0);
        platform::budgetFree(data_);
        data_ = fresh;
        size_ = entries;
        for (const auto& [first, end] : runs)
            discard(first, end);
        return true;
    }

    // refusal: how the budget is asked; nothing: it is not asked.
    bool resizeTo(std::size_t entries, std::optional<platform::Refusal> refusal) {
        const std::size_t bytes = entries * sizeof(T);
        const std::size_t held = platform::budgetBlockSize(data_);
        if (refusal && bytes > held && !platform::memoryAllows(bytes - held, *refusal)) return false;
        if (discarded_ > 0 && entries > size_ && !platform::budgetBlockRemaps(data_)) return moveTo(entries);
        void* block = platform::budgetResize(data_, bytes);
        if (block == nullptr) return false;
        data_ = static_cast<T*>(block);
        clear(size_, entries);
        size_ = entries;
        return true;
    }

    // The entries gained by a growth from `from` to `to`.
    void clear(std::size_t from, std::size_t to) {
        if constexpr (kGrowth == Growth::Zeroed)
            std::memset(static_cast<void*>(data_ + from), 0, (to - from) * sizeof(T));
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    // Bit p: the page p pages above the page boundary at or below data_ is given back.
    std::vector<uint64_t> discardedPages_;
    std::size_t discarded_ = 0;  // bytes of those pages
};

// A working array held for the time of one task (a collection of the heap): counted in
// the memory budget while it is held but never refused by it, so that a task that ends
// by giving memory back may pass the budget on the way. Entries gained read as zero.
template <typename T>
class WorkArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    WorkArray() = default;
    ~WorkArray() { free(); }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;

    std::size_t size() const { return size_; }
    T& operator[](std::size_t index) { return data_[index]; }
    const T& operator[](std::size_t index) const { return data_[index]; }
    // size entries, the new ones zero; false, nothing changed, when the allocator fails.
    // A first block is taken zeroed, so that its pages hold no memory until written.
    bool grow(std::size_t size) {
        if (size <= size_) return true;
        if (data_ == nullptr) {
            data_ = static_cast<T*>(platform::budgetAllocateZeroed(size * sizeof(T)));
            size_ = data_ == nullptr ? 0 : size;
            return data_ != nullptr;
        }
        void* block = platform::budgetResize(data_, size * sizeof(T));
        if (block == nullptr) return false;
        data_ = static_cast<T*>(block);
        std::memset(static_cast<void*>(data_ + size_), 0, (size - size_) * sizeof(T));
        size_ = size;
        return true;
    }
    void free() {
        platform::budgetFree(data_);
        data_ = nullptr;
        size_ = 0;
    }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// A growable array whose entries stay where they are as it grows: it is kept in blocks
// of a fixed size, and growing only adds blocks. New entries are value-initialised.
template <typename T>
class StableArray {
  public:
    std::size_t size() const { return size_; }
    T& operator[](std::size_t index) { return (*blocks_[index / kBlock])[index % kBlock]; }
    const T& operator[](std::size_t index) const { return (*blocks_[index / kBlock])[index % kBlock]; }
    // At least size entries (whole blocks).
    void grow(std::size_t size) {
        while (size_ < size) {
            blocks_.push_back(std::make_unique<std::array<T, kBlock>>());
            size_ += kBlock;
        }
    }

  private:
    static constexpr std::size_t kBlock = 256;
    std::vector<std::unique_ptr<std::array<T, kBlock>>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace vek::machine
