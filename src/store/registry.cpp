// The predicate registry: clause entries, their hash index by name and arity, chain walks
// with their cache, and the registration of predicates and clauses.
#include "store/registry.h"

#include <algorithm>
#include <limits>

#include "store/block_scheme.h"

namespace vek::store {

// ---- Entries ---------------------------------------------------------------------------

bool Registry::ReadEntry(int32_t index, ClauseEntry& out) const {
    // The bound is the allocated table, not count_, so an entry written above the count can still
    // be read. On false, out keeps its old value.
    if (index < 1 || static_cast<std::size_t>(index) >= entries_.size()) return false;
    if (!written_[static_cast<std::size_t>(index)]) return false;
    out = entries_[static_cast<std::size_t>(index)];
    return true;
}

ClauseEntry Registry::ReadEntry(int32_t index) const {
    ClauseEntry entry;
    // The result is ignored on purpose: for a bad or unwritten index the default entry stays,
    // whose next of 0 ends a chain walk.
    ReadEntry(index, entry);
    return entry;
}

// Leaves count_ alone: an entry written above it can be read by index, but firstInRange hides it
// from lookups by name.
void Registry::WriteEntry(int32_t index, const ClauseEntry& entry) {
    store(index, entry);
}

// The pointer is into entries_, so a store that grows the table invalidates it; use it before the
// next store.
const ClauseEntry* Registry::entryAt(int32_t index) const {
    if (index < 1 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
    if (!written_[static_cast<std::size_t>(index)]) return nullptr;
    return &entries_[static_cast<std::size_t>(index)];
}

int32_t Registry::EntryCode(int32_t index) const {
    const ClauseEntry* entry = entryAt(index);
    return entry ? entry->code : 0;
}

int32_t Registry::EntryNext(int32_t index) const {
    const ClauseEntry* entry = entryAt(index);
    return entry ? entry->next : 0;
}

int16_t Registry::EntryOrdinal(int32_t index) const {
    const ClauseEntry* entry = entryAt(index);
    return entry ? entry->ordinal : 0;
}

int16_t Registry::EntryArity(int32_t index) const {
    const ClauseEntry* entry = entryAt(index);
    return entry ? entry->arity : 0;
}

void Registry::SetOrdinal(int32_t index, int16_t ordinal) {
    const ClauseEntry* entry = entryAt(index);
    if (entry && entry->ordinal > 1 && ordinal > 1) {
        // Both ordinals lie past the head: no lookup tells them apart, so the hash index
        // and the cached chains stay as they are.
        entries_[static_cast<std::size_t>(index)].ordinal = ordinal;
        return;
    }
    // For an index never written this is a default entry, and the store below then creates it.
    ClauseEntry changed = ReadEntry(index);
    changed.ordinal = ordinal;
    store(index, changed);
}

void Registry::SetEntryCode(int32_t index, int32_t code) {
    ClauseEntry entry = ReadEntry(index);
    entry.code = code;
    store(index, entry);
}

// The count drops only when the newest entry is cleared, and by one: with count_ 700, clearing 700
// gives 699, while clearing 650 leaves 700.
void Registry::ClearEntry(int32_t index) {
    store(index, ClauseEntry{});
    if (index == count_) --count_;
    ++generation_;
}

bool Registry::store(int32_t at, const ClauseEntry& entry) {
    // Must come before the reference to the slot is taken, because growing the table moves its
    // entries. A refused index leaves the table and its indexes untouched.
    if (!reserveIndex(entries_, at)) return false;
    if (written_.size() < entries_.size()) written_.resize(entries_.size(), false);
    const auto slot = static_cast<std::size_t>(at);
    ClauseEntry& current = entries_[slot];
    // An entry never written reads as a free one, so its next link counts as 0.
    const int32_t oldNext = written_[slot] ? current.next : 0;
    ++generation_;
    // The old name and arity are the key to remove, so this has to run before the entry is
    // overwritten.
    if (written_[slot]) unindexEntry(at, current);
    current = entry;
    written_[slot] = true;
    indexEntry(at, current);
    if (oldNext != entry.next && !unlinkCached(at, oldNext, entry.next)) {
        // The chain through this entry now continues differently, and the entry it now links to
        // may belong to another cached chain, so both records are dropped and walked anew when
        // needed.
        dropChainOf(at);
        dropChainOf(entry.next);
    }
    return true;
}

bool Registry::unlinkCached(int32_t at, int32_t removed, int32_t newNext) {
    // Only the common removal keeps the cache: the link now skips exactly the entry that
    // followed, inside one cached chain, and that entry was not the chain's last.
    const auto owned = [this](int32_t index) {
        return index > 0 && static_cast<std::size_t>(index) < owner_.size() ? owner_[static_cast<std::size_t>(index)]
                                                                             : 0;
    };
    // Example: in the cached chain 600, 601, 602, linking 600 to 602 removes 601. The length goes
    // from 3 to 2, and beforeLast, which was 601, becomes 600.
    const int32_t start = owned(at);
    if (start == 0 || removed == 0 || newNext == 0 || owned(removed) != start) return false;
    const ClauseEntry* skipped = entryAt(removed);
    if (skipped == nullptr || skipped->next != newNext) return false;
    auto cached = chains_.find(start);
    if (cached == chains_.end() || cached->second.last == removed) return false;
    ChainInfo& info = cached->second;
    --info.length;
    if (info.beforeLast == removed) info.beforeLast = at;
    // Without an owner, the removed entry can be cleared later without dropping the chain it has
    // left.
    owner_[static_cast<std::size_t>(removed)] = 0;
    return true;
}

int32_t Registry::append(const ClauseEntry& entry) {
    // The limit is tested first so that count_ + 1 cannot overflow. The count rises only after the
    // store succeeds, so a refused entry leaves it as it was.
    if (count_ >= std::numeric_limits<int32_t>::max() || !store(count_ + 1, entry)) {
        errors_.runtimeError(kRegistrationError);
        return 0;
    }
    ++generation_;
    return ++count_;
}

// ---- Hash index ------------------------------------------------------------------------

const Registry::Slots* Registry::slotsFor(std::string_view name, int arity) const {
    // The pointer is into slots_, and unindexEntry erases a key that becomes empty, so callers
    // take what they need from it before they store.
    auto found = slots_.find(keyOf(name, arity));
    return found == slots_.end() ? nullptr : &found->second;
}

int32_t Registry::firstInRange(const std::set<int32_t>& indices) const {
    // The set is ordered, so this is the lowest usable index. With count_ at 704, a set of 705 and
    // 710 gives 0.
    auto first = indices.lower_bound(kFirstEntry);
    return first != indices.end() && *first <= count_ ? *first : 0;
}

void Registry::unindexEntry(int32_t at, const ClauseEntry& entry) {
    auto found = slots_.find(keyOf(entry.name.view(), entry.arity));
    if (found == slots_.end()) return;
    Slots& slots = found->second;
    // Erasing an index that a set does not hold does nothing, so the entry's ordinal and code need
    // not be looked at.
    slots.all.erase(at);
    slots.placeholders.erase(at);
    slots.firsts.erase(at);
    slots.heads.erase(at);
    if (slots.all.empty()) slots_.erase(found);
}

void Registry::indexEntry(int32_t at, const ClauseEntry& entry) {
    Slots& slots = slots_[keyOf(entry.name.view(), entry.arity)];
    slots.all.insert(at);
    if (entry.ordinal == 0) slots.placeholders.insert(at);
    if (entry.ordinal == 1) {
        slots.firsts.insert(at);
        // A first clause whose code is still 0 is in firsts but not in heads, so FindHead passes
        // over it until SetEntryCode stores a positive code.
        if (entry.code > 0) slots.heads.insert(at);
    }
}

// ---- Chains ----------------------------------------------------------------------------

void Registry::dropChainOf(int32_t at) {
    if (at <= 0 || static_cast<std::size_t>(at) >= owner_.size()) return;
    // Only the cached record goes; the owner marks stay. RegisterPredicate relies on that when it
    // puts a head's record back after claiming just the new entry.
    if (const int32_t start = owner_[static_cast<std::size_t>(at)]) chains_.erase(start);
}

void Registry::claim(int32_t at, int32_t start) {
    const auto slot = static_cast<std::size_t>(at);
    // Doubling keeps claims of rising indices from resizing each time: with 8 slots, claiming
    // index 8 makes 16. New slots hold 0, no owner.
    if (slot >= owner_.size()) owner_.resize(std::max(slot + 1, owner_.size() * 2));
    // An entry shared by two chains (only in a damaged table) keeps one cached owner.
    if (const int32_t previous = owner_[slot]; previous != 0 && previous != start) chains_.erase(previous);
    owner_[slot] = start;
}

void Registry::cacheChain(int32_t start, const ChainInfo& info, const std::vector<int32_t>& members) {
    // An entry has one owner, so caching from the middle of a chain replaces the record that
    // covered it: with 600, 601, 602 cached, ChainLength(601) claims 601 and 602 and erases the
    // record of 600.
    for (int32_t member : members) claim(member, start);
    chains_[start] = info;
}

Registry::WalkResult Registry::walk(int32_t start, int32_t steps, std::vector<int32_t>* members) {
    WalkResult result;
    // A chain without a cycle visits each index once, so it cannot be longer than the
    // table (plus one unwritten index that reads as a free entry and ends it).
    const auto limit = static_cast<int64_t>(entries_.size()) + 1;
    int32_t current = start;
    // The start counts as the first step, so one step ends at start itself.
    while (current != 0 && result.length < steps) {
        if (result.length >= limit) {
            errors_.runtimeError(kRegistrationError);
            result.damaged = true;
            return result;
        }
        ++result.length;
        if (members) members->push_back(current);
        result.beforeLast = result.last;
        result.last = current;
        const int32_t next = ReadEntry(current).next;
        // An entry linked to itself is reported at once; longer cycles run on until the limit
        // stops them.
        if (next == current) {
            errors_.runtimeError(kRegistrationError);
            result.damaged = true;
            return result;
        }
        current = next;
    }
    // In a chain of three entries, 3 steps reach the end and 2 do not, so only the first walk
    // knows the true last entry.
    result.reachedEnd = current == 0;
    return result;
}

bool Registry::chainOf(int32_t start, ChainInfo& info) {
    if (auto cached = chains_.find(start); cached != chains_.end()) {
        info = cached->second;
        return true;
    }
    std::vector<int32_t> members;
    const WalkResult seen = walk(start, std::numeric_limits<int32_t>::max(), &members);
    info = ChainInfo{seen.length, seen.last, seen.beforeLast};
    // A damaged chain is not cached, so each later call walks it and reports it again. info still
    // holds what was seen, and ChainLength returns that length.
    if (seen.damaged) return false;
    cacheChain(start, info, members);
    return true;
}

int32_t Registry::ChainLength(int32_t index) {
    if (index <= 0) return 0;
    ChainInfo info;
    chainOf(index, info);
    return info.length;
}

int32_t Registry::ChainWalk(int32_t start, int32_t steps) {
    if (start <= 0) return 0;
    if (steps < 1) steps = 1;
    if (auto cached = chains_.find(start); cached != chains_.end()) {
        const ChainInfo& info = cached->second;
        // For a cached length of 5, 5 or more steps give last and 4 give beforeLast; 3 steps have
        // to walk.
        if (steps >= info.length) return info.last;
        if (steps == info.length - 1) return info.beforeLast;
    }
    std::vector<int32_t> members;
    const WalkResult seen = walk(start, steps, &members);
    // A walk cut short by steps knows neither the length nor the last entry, so it must not be
    // cached.
    if (seen.reachedEnd && !seen.damaged) cacheChain(start, ChainInfo{seen.length, seen.last, seen.beforeLast}, members);
    return seen.last;
}

// ---- Lookups and registration ------------------------------------------------------------

int32_t Registry::FindHead(std::string_view name, int arity) const {
    const Slots* slots = slotsFor(name, arity);
    return slots ? firstInRange(slots->heads) : 0;
}

int32_t Registry::RegisterPredicate(std::string_view name, int arity, RegisterMode mode) {
    // Cleared entries stay indexed under an empty name, so such a name must not get as far as the
    // lookup.
    if (name.empty()) return 0;
    const Slots* slots = slotsFor(name, arity);
    const ClauseEntry fresh{Name(name), static_cast<int16_t>(arity), 0, 0, 0};

    if (mode == RegisterMode::Reference) {
        if (slots)
            if (int32_t found = firstInRange(slots->all)) return found;
        // The new entry has ordinal 0, which makes it a placeholder that a later NewClause call
        // turns into the head.
        return append(fresh);
    }
    if (mode != RegisterMode::NewClause) return 0;

    // A placeholder becomes the head (its code is set once the clause is compiled).
    if (slots) {
        if (int32_t placeholder = firstInRange(slots->placeholders)) {
            ClauseEntry entry = ReadEntry(placeholder);
            entry.ordinal = 1;
            store(placeholder, entry);
            // The index that a Reference call returned earlier thus remains the predicate's index.
            return placeholder;
        }
    }
    const int32_t added = append(fresh);
    if (added == 0) return 0;
    ClauseEntry entry = ReadEntry(added);

    // The entry just appended has code 0 and is not in heads, so it cannot be found as its own
    // head.
    const int32_t head = FindHead(name, arity);
    if (head == 0) {
        entry.ordinal = 1;
        store(added, entry);
        return added;
    }
    // Append to the head's chain from its cached length and last entry, then record the
    // longer chain, so that adding clause after clause never walks the chain again.
    ChainInfo chain;
    if (!chainOf(head, chain)) return 0;
    // Example: a head 600 with three clauses ending at 602 gets 610. The ordinal is made from 4,
    // 602 links to 610, and the record becomes length 4, last 610, beforeLast 602.
    entry.ordinal = ordinalOf(chain.length + 1);
    store(added, entry);
    ClauseEntry last = ReadEntry(chain.last);
    last.next = added;
    // Extending the last link is not a removal, so this store drops the head's cached record; the
    // two lines below restore it.
    store(chain.last, last);
    claim(added, head);
    chains_[head] = ChainInfo{chain.length + 1, added, chain.last};
    return head;
}

int32_t Registry::CountClauses(std::string_view name, int arity) {
    const Slots* slots = slotsFor(name, arity);
    const int32_t first = slots ? firstInRange(slots->all) : 0;
    // A predicate that was only referenced counts as 1, since its placeholder is a chain of one
    // entry.
    return first ? ChainLength(first) : 0;
}

int32_t Registry::HeadCode(std::string_view name, int arity, int32_t& headIndex) const {
    const Slots* slots = slotsFor(name, arity);
    // Taken from firsts rather than heads, so headIndex can be set while the returned code is 0:
    // the clause exists but has no code yet.
    headIndex = slots ? firstInRange(slots->firsts) : 0;
    return headIndex ? ReadEntry(headIndex).code : 0;
}

int32_t Registry::ClearPredicate(std::string_view name, int arity) {
    const int32_t head = FindHead(name, arity);
    if (head == 0) return 1;
    const int32_t length = ChainLength(head);
    ClauseEntry entry = ReadEntry(head);
    // Collect the chain before any link is cut.
    std::vector<int32_t> others;
    int32_t current = entry.next;
    // The length bounds the loop, so a cyclic chain ends too. For 600, 601, 602 it collects 601
    // and 602.
    for (int32_t k = 1; k < length && current != 0; ++k) {
        others.push_back(current);
        current = ReadEntry(current).next;
    }
    for (int32_t index : others)
        if (index != head) store(index, ClauseEntry{});
    // The head keeps its name and index and becomes a placeholder again, which the next NewClause
    // call reuses.
    entry.ordinal = 0;
    entry.code = 0;
    entry.next = 0;
    store(head, entry);
    return 1;
}

void Registry::assignFrom(const Registry& other) {
    entries_ = other.entries_;
    written_ = other.written_;
    count_ = other.count_;
    // One above both counters, so the number matches no earlier state of either registry: 40 and
    // 55 give 56.
    generation_ = std::max(generation_, other.generation_) + 1;
    slots_ = other.slots_;
    chains_ = other.chains_;
    owner_ = other.owner_;
}

void Registry::reset() {
    entries_.clear();
    written_.clear();
    count_ = kReservedEntries;
    // Counts on instead of restarting, so that a generation noted before the reset does not match
    // the emptied table.
    ++generation_;
    slots_.clear();
    chains_.clear();
    owner_.clear();
}

}  // namespace vek::store
