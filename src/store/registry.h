// The predicate registry: one ClauseEntry per clause of every user predicate, plus
// placeholder entries for predicates referred to before any clause of them exists.
//
// The entries of one predicate form a chain through `next` that starts at its head
// entry: the entry with the predicate's name and arity, ordinal 1 and code > 0. The head
// keeps its index for the life of the predicate; reordering and removal move entry
// contents instead. Indices 1 to 11 are reserved; every scan starts at 12 and stops at
// count, the highest index in use.
//
// Results are exactly those of a linear scan in index order (the first match wins), but
// every lookup goes through a hash index keyed by the upper-cased name and the arity, so
// its cost does not grow with the table. Chain lengths and last entries are cached, so
// appending a clause does not walk the chain; the cache is dropped by any write that can
// change a chain.
//
// The operations that rewrite code cells (RemoveClause, MoveLastClause, Renumber,
// SameClauseCode, FindSameClause) belong to the machine's clause database, which builds
// on these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/error_sink.h"
#include "store/names.h"

namespace vek::store {

inline constexpr int32_t kFirstEntry = 12;          // the first index a scan looks at
inline constexpr int32_t kReservedEntries = 11;     // the count after a reset
inline constexpr int32_t kMaxImageEntries = 65525;  // the most an image may hold

inline constexpr std::string_view kRegistrationError = "Run Time Error, predicate registration";

struct ClauseEntry {
    Name name;
    int16_t arity = 0;
    int16_t ordinal = 0;  // 1 for the head, 0 for a placeholder
    int32_t code = 0;     // code address of the clause, 0 when none
    int32_t next = 0;     // registry index of the next clause, 0 ends the chain

    bool isFree() const { return name.empty() && arity == 0 && ordinal == 0 && code == 0 && next == 0; }
    friend bool operator==(const ClauseEntry&, const ClauseEntry&) = default;
};

// The ordinal stored for the clause at a 1-based position. The field is 16 bits wide (as
// in an image); positions past 32767 keep 32767, so that a long predicate never wraps to
// 0 (a placeholder) or 1 (a head).
inline constexpr int16_t kMaxOrdinal = 32767;
constexpr int16_t ordinalOf(int32_t position) {
    return static_cast<int16_t>(position > kMaxOrdinal ? kMaxOrdinal : position);
}

enum class RegisterMode : int { Reference = 1, NewClause = 2 };

class Registry {
  public:
    explicit Registry(ErrorSink& errors) : errors_(errors) {}

    // Copy of the entry at index into out; false (out unchanged) when no entry was ever
    // written there. The table grows past 65,525 entries on a 32-bit index.
    bool ReadEntry(int32_t index, ClauseEntry& out) const;
    ClauseEntry ReadEntry(int32_t index) const;
    // Store the whole entry at index (growing the table as needed). Does not change count.
    // An index below 1 or beyond the block after the last allocated one is ignored.
    void WriteEntry(int32_t index, const ClauseEntry& entry);
    // Fields of the entry at index without copying it; 0 when none was written there.
    int32_t EntryCode(int32_t index) const;
    int32_t EntryNext(int32_t index) const;
    int16_t EntryOrdinal(int32_t index) const;
    int16_t EntryArity(int32_t index) const;
    // Change only the ordinal. Renumbering a long chain after a removal rewrites every
    // ordinal behind it, so this skips the index upkeep when the entry's role (placeholder,
    // head, later clause) stays the same.
    void SetOrdinal(int32_t index, int16_t ordinal);
    void SetEntryCode(int32_t index, int32_t code);
    // Write a free entry at index; when index equals count, count goes down by one.
    void ClearEntry(int32_t index);

    // First entry (12..count) with equal name, equal arity, ordinal 1 and code > 0; 0 if none.
    int32_t FindHead(std::string_view name, int arity) const;
    // Entries from index along next until 0 (the start counts); 0 for index 0. A
    // self-linked entry or a cycle reports "Run Time Error, predicate registration" and
    // gives the count so far.
    int32_t ChainLength(int32_t index);
    // The steps-th entry of the chain from start (the start is the first; steps below 1
    // count as 1), or the chain's last entry when it is shorter; 0 for start 0. The
    // same guard as ChainLength.
    int32_t ChainWalk(int32_t start, int32_t steps);
    // See the registry's registration rules: mode Reference finds or appends a
    // placeholder; mode NewClause turns a placeholder into a head, or appends a clause
    // entry to an existing chain (returning the head's index), or starts a new head.
    // An empty name gives 0, and so does a chain found damaged when appending.
    int32_t RegisterPredicate(std::string_view name, int arity, RegisterMode mode);
    // ChainLength of the first entry with that name and arity (any ordinal); 0 if none.
    int32_t CountClauses(std::string_view name, int arity);
    // Code of the first entry with name, arity and ordinal 1 (code not tested), its
    // index in headIndex; 0 (headIndex 0) when there is none.
    int32_t HeadCode(std::string_view name, int arity, int32_t& headIndex) const;
    // Make the predicate a placeholder and free its other entries; always 1.
    int32_t ClearPredicate(std::string_view name, int arity);

    int32_t count() const { return count_; }
    void setCount(int32_t count) {
        count_ = count;
        ++generation_;
    }
    // Changes whenever an entry is stored or the count moves, so that a caller may keep
    // what a lookup answered for as long as the generation stays the same.
    uint64_t generation() const { return generation_; }
    // Forget every entry; count becomes 11 (a reset of the code store).
    void reset();
    // The entries, count, index and cached chains of another registry in place of these;
    // the error sink stays this one's, and the generation moves on from both.
    void assignFrom(const Registry& other);

  private:
    // A name in its upper-case form (names are at most kNameLength bytes, so the key
    // needs no storage of its own) and an arity.
    struct Key {
        Name upperName;
        int arity;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<std::string_view>()(key.upperName.view()) * 31u + static_cast<std::size_t>(key.arity);
        }
    };
    // Indices of the entries of one name and arity, by the roles that lookups ask for.
    struct Slots {
        std::set<int32_t> all;           // any ordinal
        std::set<int32_t> placeholders;  // ordinal 0
        std::set<int32_t> firsts;        // ordinal 1
        std::set<int32_t> heads;         // ordinal 1 and code > 0
    };
    // The result of walking a chain to its end from some start index.
    struct ChainInfo {
        int32_t length = 0;      // entries visited, the start included
        int32_t last = 0;        // the last entry (next = 0)
        int32_t beforeLast = 0;  // the entry before it; 0 for a chain of one
    };
    // What one walk saw.
    struct WalkResult {
        int32_t length = 0;
        int32_t last = 0;
        int32_t beforeLast = 0;
        bool reachedEnd = false;  // stopped at next = 0 rather than after steps entries
        bool damaged = false;     // a self-link or a cycle was reported
    };

    const ClauseEntry* entryAt(int32_t index) const;
    static Key keyOf(std::string_view name, int arity) {
        // The bytes that a Name keeps.
        const std::string_view kept = name.substr(0, std::min(name.size(), kNameLength));
        char upper[kNameLength];
        for (std::size_t k = 0; k < kept.size(); ++k) upper[k] = upperAscii(kept[k]);
        return Key{Name(std::string_view(upper, kept.size())), arity};
    }
    const Slots* slotsFor(std::string_view name, int arity) const;
    // First index of a set within 12..count, or 0.
    int32_t firstInRange(const std::set<int32_t>& indices) const;
    void unindexEntry(int32_t at, const ClauseEntry& entry);
    void indexEntry(int32_t at, const ClauseEntry& entry);
    // Store an entry and keep the hash index; a changed next link drops the cached chains
    // that the entry belonged to or now links into. False when the index cannot be
    // written (below 1 or beyond the next block).
    bool store(int32_t at, const ClauseEntry& entry);
    // Append an entry at count + 1; 0 (and the registration error) when the table
    // cannot grow.
    int32_t append(const ClauseEntry& entry);
    // Visit at most steps entries from start along next. A self-linked entry, or more
    // entries than the table holds (a cycle), reports the registration error and stops.
    WalkResult walk(int32_t start, int32_t steps, std::vector<int32_t>* members = nullptr);
    // Cache a whole chain walk and take ownership of its entries.
    void cacheChain(int32_t start, const ChainInfo& info, const std::vector<int32_t>& members);
    void claim(int32_t at, int32_t start);
    // Keep the cached chain of entry at when its link changes from removed to newNext
    // and removed's own link is newNext (removed leaves the chain); false when the
    // change is of any other kind and the cache must be dropped.
    bool unlinkCached(int32_t at, int32_t removed, int32_t newNext);
    // Drop the cached chain that holds entry at, if any.
    void dropChainOf(int32_t at);
    // The whole chain from start, from the cache or by a walk that then fills it;
    // false when the walk found the chain damaged (info then holds what it counted).
    bool chainOf(int32_t start, ChainInfo& info);

    ErrorSink& errors_;
    std::vector<ClauseEntry> entries_;  // in blocks of 512, slot 0 unused
    std::vector<bool> written_;         // parallel to entries_
    int32_t count_ = kReservedEntries;
    uint64_t generation_ = 0;
    std::unordered_map<Key, Slots, KeyHash> slots_;
    // Cached chain walks by start index. Each entry belongs to at most one cached chain,
    // recorded in owner_ (0: none); changing an entry's next link drops only the cached
    // chains that held it or that it now links into.
    std::unordered_map<int32_t, ChainInfo> chains_;
    std::vector<int32_t> owner_;
};

}  // namespace vek::store
