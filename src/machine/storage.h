// Storage: the growable arrays behind the machine's heap, local stack, trail and code
// store. Their blocks are counted in the process's memory budget, which may refuse a
// growth: the caller then reports its store's overflow, as at the store's own limit.
// Entries are plain values; entries gained by growing read as zero, unless the store is
// one that never reads above its own top (Growth::Unset). Also StableArray, for the fast
// paths' caches, whose entries may be held while the cache grows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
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
    ~Storage() { platform::budgetFree(data_); }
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
        if (size_ > keep) {
            platform::budgetFree(data_);
            data_ = nullptr;
            size_ = 0;
        }
        if (size > size_ && !resizeTo(size, std::nullopt)) std::abort();  // the allocator has failed
        size_ = size;
        if (size_ > 0) std::memset(static_cast<void*>(data_), 0, size_ * sizeof(T));
    }

  private:
    // refusal: how the budget is asked; nothing: it is not asked.
    bool resizeTo(std::size_t entries, std::optional<platform::Refusal> refusal) {
        const std::size_t bytes = entries * sizeof(T);
        const std::size_t held = platform::budgetBlockSize(data_);
        if (refusal && bytes > held && !platform::memoryAllows(bytes - held, *refusal)) return false;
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
