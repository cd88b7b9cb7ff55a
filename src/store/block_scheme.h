// The block scheme of the stores' tables: storage grows in blocks of 512 entries, and an
// index may only be written in an allocated block or in the block right after the last
// one, so indices are written in ascending order and a wild index cannot make a table
// allocate a huge amount of memory. A new block is only taken when the process's memory
// budget allows the storage that growing the table needs (its copy included).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/memory_budget.h"

namespace vek::store {

inline constexpr std::size_t kBlockEntries = 512;

// True when index lies in the allocated blocks of storage or in the next block (which is
// then allocated). False for an index further on, and when the memory budget refuses
// the next block. Index 0 is never written: slot 0 of every table is unused.
template <typename T>
bool reserveIndex(std::vector<T>& storage, int32_t index) {
    if (index < 1) return false;
    const std::size_t wanted = static_cast<std::size_t>(index);
    const std::size_t allocatedBlocks = (storage.size() + kBlockEntries - 1) / kBlockEntries;
    const std::size_t block = wanted / kBlockEntries;
    if (block > allocatedBlocks) return false;
    if (wanted >= storage.size()) {
        const std::size_t size = (block + 1) * kBlockEntries;
        if (size > storage.capacity()) {
            // Growing copies the entries into a new array while the old one is held: the
            // new array is what the budget must allow, twice the old one when it can.
            const std::size_t doubled = std::max(size, storage.capacity() * 2);
            if (platform::memoryAllows(doubled * sizeof(T), platform::Refusal::Try))
                storage.reserve(doubled);
            else if (platform::memoryAllows(size * sizeof(T)))
                storage.reserve(size);
            else
                return false;
        }
        storage.resize(size);
    }
    return true;
}

}  // namespace vek::store
