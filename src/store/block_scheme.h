// The block scheme of the stores' tables: storage grows in blocks of 512 entries, and an
// index may only be written in an allocated block or in the block right after the last
// one, so indices are written in ascending order and a wild index cannot make a table
// allocate a huge amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::store {

inline constexpr std::size_t kBlockEntries = 512;

// True when index lies in the allocated blocks of storage or in the next block (which is
// then allocated). Index 0 is never written: slot 0 of every table is unused.
template <typename T>
bool reserveIndex(std::vector<T>& storage, int32_t index) {
    if (index < 1) return false;
    const std::size_t wanted = static_cast<std::size_t>(index);
    const std::size_t allocatedBlocks = (storage.size() + kBlockEntries - 1) / kBlockEntries;
    const std::size_t block = wanted / kBlockEntries;
    if (block > allocatedBlocks) return false;
    if (wanted >= storage.size()) storage.resize((block + 1) * kBlockEntries);
    return true;
}

}  // namespace vek::store
