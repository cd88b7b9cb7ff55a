// The lowest entry index per key, for the tables whose entries are numbered 1..count
// (atoms, number texts). Open addressing over (hash, index) pairs in one flat array:
// the keys themselves stay in the table, which the caller's match test reads back, so
// a lookup touches one slot run and one entry however large the table grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::store {

class FirstIndex {
  public:
    // The index stored for a key with this hash that matches(index) accepts; 0 if none.
    template <typename Matches>
    int32_t find(uint32_t hash, Matches&& matches) const {
        if (slots_.empty()) return 0;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.index == 0) return 0;
            if (slot.hash == hash && matches(slot.index)) return slot.index;
        }
    }
    // Record index under hash; the caller has made sure that the key is not present.
    void insert(uint32_t hash, int32_t index) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        place(slots_, hash, index);
        ++used_;
    }
    // The bytes that the next insert allocates (a larger slot array), 0 when it fits.
    std::size_t bytesToInsert() const {
        if ((used_ + 1) * 4 <= slots_.size() * 3) return 0;
        return (slots_.empty() ? 64 : slots_.size() * 2) * sizeof(Slot);
    }
    void clear() {
        slots_.clear();
        used_ = 0;
    }

  private:
    struct Slot {
        uint32_t hash = 0;
        int32_t index = 0;  // 0: empty
    };
    static void place(std::vector<Slot>& slots, uint32_t hash, int32_t index) {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = hash & mask;
        while (slots[at].index != 0)
            at = (at + 1) & mask;
        slots[at] = Slot{hash, index};
    }
    void grow() {
        std::vector<Slot> larger(slots_.empty() ? 64 : slots_.size() * 2);
        for (const Slot& slot : slots_)
            if (slot.index != 0) place(larger, slot.hash, slot.index);
        slots_.swap(larger);
    }

    std::vector<Slot> slots_;  // a power of two long, at most three quarters used
    std::size_t used_ = 0;
};

// FNV-1a over the bytes of a text, optionally upper-cased (ASCII) on the way.
template <bool Upper>
uint32_t textHash(const char* text, std::size_t length) {
    uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if constexpr (Upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

}  // namespace vek::store
