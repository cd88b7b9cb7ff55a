// The predicate registry: registration in both modes, lookups in index order, chains and
// their cache, clearing, growth, and the guard against damaged chains.
#include "store/registry.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/recording_sink.h"

namespace vek::store {
namespace {

using testing::RecordingSink;

class RegistryTest : public ::testing::Test {
  protected:
    // Register a new clause of name/arity and give it a code address, as the compiler
    // does once the clause is compiled.
    int32_t addClause(std::string_view name, int arity, int32_t code) {
        const int32_t head = registry.RegisterPredicate(name, arity, RegisterMode::NewClause);
        registry.SetEntryCode(registry.ChainWalk(head, registry.ChainLength(head)), code);
        return head;
    }

    // The indices along the chain from start, read entry by entry.
    std::vector<int32_t> chain(int32_t start) {
        std::vector<int32_t> indices;
        for (int32_t index = start; index != 0 && indices.size() < 100;
             index = registry.ReadEntry(index).next)
            indices.push_back(index);
        return indices;
    }

    RecordingSink sink;
    Registry registry{sink};
};

TEST_F(RegistryTest, ReferencesFindOrAppendAPlaceholder) {
    EXPECT_EQ(registry.count(), kReservedEntries);
    const int32_t p = registry.RegisterPredicate("p", 1, RegisterMode::Reference);
    EXPECT_EQ(p, kFirstEntry);
    EXPECT_EQ(registry.ReadEntry(p), (ClauseEntry{Name("p"), 1, 0, 0, 0}));
    EXPECT_EQ(registry.RegisterPredicate("P", 1, RegisterMode::Reference), p);
    const int32_t p2 = registry.RegisterPredicate("p", 2, RegisterMode::Reference);
    EXPECT_EQ(p2, kFirstEntry + 1);
    EXPECT_EQ(registry.count(), kFirstEntry + 1);
    EXPECT_EQ(registry.RegisterPredicate("", 0, RegisterMode::Reference), 0);
    EXPECT_EQ(registry.RegisterPredicate("", 0, RegisterMode::NewClause), 0);
    EXPECT_EQ(registry.count(), kFirstEntry + 1);
}

TEST_F(RegistryTest, APlaceholderBecomesTheHeadOfTheFirstClause) {
    const int32_t placeholder = registry.RegisterPredicate("p", 1, RegisterMode::Reference);
    const int32_t head = registry.RegisterPredicate("P", 1, RegisterMode::NewClause);
    EXPECT_EQ(head, placeholder);
    EXPECT_EQ(registry.ReadEntry(head).ordinal, 1);
    EXPECT_EQ(registry.ReadEntry(head).name.view(), "p");
    EXPECT_EQ(registry.FindHead("p", 1), 0);  // no code yet
    registry.SetEntryCode(head, 40);
    EXPECT_EQ(registry.FindHead("p", 1), head);
    EXPECT_EQ(registry.count(), kFirstEntry);
}

TEST_F(RegistryTest, ClausesAreChainedBehindTheHead) {
    const int32_t head = addClause("q", 0, 10);
    EXPECT_EQ(head, kFirstEntry);
    EXPECT_EQ(addClause("Q", 0, 20), head);
    EXPECT_EQ(addClause("q", 0, 30), head);
    EXPECT_EQ(chain(head), (std::vector<int32_t>{12, 13, 14}));
    EXPECT_EQ(registry.ChainLength(head), 3);
    EXPECT_EQ(registry.ChainWalk(head, 1), 12);
    EXPECT_EQ(registry.ChainWalk(head, 2), 13);
    EXPECT_EQ(registry.ChainWalk(head, 3), 14);
    EXPECT_EQ(registry.ChainWalk(head, 9), 14);
    EXPECT_EQ(registry.ChainWalk(head, 0), 12);
    EXPECT_EQ(registry.ChainWalk(0, 3), 0);
    EXPECT_EQ(registry.ChainLength(0), 0);
    EXPECT_EQ(registry.ChainLength(13), 2);
    for (int32_t ordinal = 1; ordinal <= 3; ++ordinal)
        EXPECT_EQ(registry.ReadEntry(11 + ordinal).ordinal, ordinal);
    EXPECT_EQ(registry.ReadEntry(14).code, 30);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(RegistryTest, ANewClauseWithoutHeadOrPlaceholderStartsANewHead) {
    // A first clause that never got its code (a compile error) is ordinal 1 with code 0;
    // it is no head, so the next clause starts a head of its own.
    const int32_t broken = registry.RegisterPredicate("r", 0, RegisterMode::NewClause);
    const int32_t head = registry.RegisterPredicate("r", 0, RegisterMode::NewClause);
    EXPECT_NE(head, broken);
    EXPECT_EQ(registry.ReadEntry(head).ordinal, 1);
    int32_t headIndex = -1;
    EXPECT_EQ(registry.HeadCode("r", 0, headIndex), 0);
    EXPECT_EQ(headIndex, broken);  // HeadCode does not look at the code
}

TEST_F(RegistryTest, LookupsTakeTheFirstMatchInIndexOrderWithin12ToCount) {
    const ClauseEntry head{Name("s"), 2, 1, 100, 0};
    registry.WriteEntry(5, head);  // reserved indices are never searched
    registry.WriteEntry(14, ClauseEntry{Name("s"), 2, 1, 300, 0});
    registry.WriteEntry(13, ClauseEntry{Name("S"), 2, 1, 200, 0});
    registry.WriteEntry(12, ClauseEntry{Name("s"), 2, 1, 0, 0});
    registry.setCount(13);
    EXPECT_EQ(registry.FindHead("s", 2), 13);
    int32_t headIndex = 0;
    EXPECT_EQ(registry.HeadCode("s", 2, headIndex), 0);
    EXPECT_EQ(headIndex, 12);
    EXPECT_EQ(registry.FindHead("s", 1), 0);
    registry.setCount(12);
    EXPECT_EQ(registry.FindHead("s", 2), 0);  // 13 and 14 lie above the count
    registry.setCount(14);
    registry.WriteEntry(13, ClauseEntry{});
    EXPECT_EQ(registry.FindHead("s", 2), 14);
}

TEST_F(RegistryTest, CountClausesAndClearPredicate) {
    EXPECT_EQ(registry.CountClauses("t", 1), 0);
    registry.RegisterPredicate("t", 1, RegisterMode::Reference);
    EXPECT_EQ(registry.CountClauses("t", 1), 1);  // a placeholder counts
    const int32_t head = addClause("t", 1, 10);
    addClause("t", 1, 20);
    addClause("t", 1, 30);
    EXPECT_EQ(registry.CountClauses("T", 1), 3);
    const int32_t countBefore = registry.count();

    EXPECT_EQ(registry.ClearPredicate("t", 1), 1);
    EXPECT_EQ(registry.ReadEntry(head), (ClauseEntry{Name("t"), 1, 0, 0, 0}));
    EXPECT_TRUE(registry.ReadEntry(head + 1).isFree());
    EXPECT_TRUE(registry.ReadEntry(head + 2).isFree());
    EXPECT_EQ(registry.count(), countBefore);  // cleared entries are not given back
    EXPECT_EQ(registry.CountClauses("t", 1), 1);
    EXPECT_EQ(registry.FindHead("t", 1), 0);
    EXPECT_EQ(registry.ClearPredicate("nothing", 0), 1);

    // The next clause turns the placeholder into the head again.
    EXPECT_EQ(addClause("t", 1, 40), head);
    EXPECT_EQ(registry.CountClauses("t", 1), 1);
}

TEST_F(RegistryTest, ClearEntryGivesBackOnlyTheTopmostIndex) {
    registry.RegisterPredicate("a", 0, RegisterMode::Reference);
    registry.RegisterPredicate("b", 0, RegisterMode::Reference);
    registry.ClearEntry(12);
    EXPECT_EQ(registry.count(), 13);
    EXPECT_TRUE(registry.ReadEntry(12).isFree());
    registry.ClearEntry(13);
    EXPECT_EQ(registry.count(), 12);
}

TEST_F(RegistryTest, UnwrittenAndWildIndicesAreLeftAlone) {
    ClauseEntry entry{Name("keep"), 3, 2, 1, 0};
    EXPECT_FALSE(registry.ReadEntry(12, entry));
    EXPECT_FALSE(registry.ReadEntry(0, entry));
    EXPECT_FALSE(registry.ReadEntry(std::numeric_limits<int32_t>::max(), entry));
    EXPECT_EQ(entry.name.view(), "keep");
    registry.WriteEntry(0, entry);
    registry.WriteEntry(-4, entry);
    registry.WriteEntry(std::numeric_limits<int32_t>::max(), entry);  // far beyond the next block
    EXPECT_FALSE(registry.ReadEntry(std::numeric_limits<int32_t>::max(), entry));
    EXPECT_EQ(registry.EntryCode(99), 0);
    registry.SetEntryCode(std::numeric_limits<int32_t>::max(), 5);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(RegistryTest, GrowsPastOneDirectoryOfBlocks) {
    constexpr int32_t kNames = 70'000;  // more than 128 blocks of 512 entries
    for (int32_t k = 0; k < kNames; ++k)
        ASSERT_EQ(registry.RegisterPredicate("n" + std::to_string(k), 0, RegisterMode::Reference),
                  kFirstEntry + k);
    EXPECT_EQ(registry.count(), kReservedEntries + kNames);
    EXPECT_EQ(registry.RegisterPredicate("N69999", 0, RegisterMode::Reference), kReservedEntries + kNames);
    registry.reset();
    EXPECT_EQ(registry.count(), kReservedEntries);
    EXPECT_EQ(registry.CountClauses("n5", 0), 0);
}

// Unlinking one entry from a cached chain (as a clause removal does) keeps the cache,
// which must then answer as a fresh walk would: for every position removed, and again
// after a second removal and after a link that skips two entries.
TEST_F(RegistryTest, CachedChainFollowsUnlinkedEntries) {
    for (int32_t position = 1; position <= 5; ++position) {
        SCOPED_TRACE("entry removed after position " + std::to_string(position));
        registry.reset();
        const int32_t head = addClause("u", 0, 10);
        for (int32_t code = 20; code <= 60; code += 10) addClause("u", 0, code);
        ASSERT_EQ(registry.ChainLength(head), 6);

        const int32_t before = registry.ChainWalk(head, position);
        const int32_t removed = registry.ReadEntry(before).next;
        ClauseEntry entry = registry.ReadEntry(before);
        entry.next = registry.ReadEntry(removed).next;
        registry.WriteEntry(before, entry);
        registry.ClearEntry(removed);

        const std::vector<int32_t> walked = chain(head);
        ASSERT_EQ(walked.size(), 5u);
        EXPECT_EQ(registry.ChainLength(head), 5);
        for (int32_t steps = 1; steps <= 6; ++steps)
            EXPECT_EQ(registry.ChainWalk(head, steps), walked[static_cast<std::size_t>(std::min(steps, 5) - 1)])
                << "steps " << steps;

        // A link that skips two entries is not a single removal: the walk is done anew.
        const int32_t second = walked[1];
        entry = registry.ReadEntry(second);
        entry.next = walked[4];
        registry.WriteEntry(second, entry);
        EXPECT_EQ(registry.ChainLength(head), 3);
        EXPECT_EQ(registry.ChainWalk(head, 3), walked[4]);
        EXPECT_EQ(registry.ChainWalk(head, 2), second);
    }
}

TEST_F(RegistryTest, ChangedLinksAreSeenByLaterWalks) {
    const int32_t head = addClause("c", 0, 10);
    addClause("c", 0, 20);
    addClause("c", 0, 30);
    ASSERT_EQ(registry.ChainLength(head), 3);
    ASSERT_EQ(registry.ChainWalk(head, 3), 14);

    ClauseEntry second = registry.ReadEntry(13);
    second.next = 0;
    registry.WriteEntry(13, second);
    EXPECT_EQ(registry.ChainLength(head), 2);
    EXPECT_EQ(registry.ChainWalk(head, 3), 13);

    // A write that keeps the link (here only the code changes) keeps the walk.
    registry.SetEntryCode(13, 99);
    EXPECT_EQ(registry.ChainLength(head), 2);

    registry.ClearEntry(head);
    EXPECT_EQ(registry.ChainLength(head), 1);
    EXPECT_EQ(registry.ChainWalk(head, 2), head);

    // Appending after a change walks the new chain.
    registry.WriteEntry(head, ClauseEntry{Name("c"), 0, 1, 10, 13});
    EXPECT_EQ(addClause("c", 0, 40), head);
    EXPECT_EQ(chain(head), (std::vector<int32_t>{12, 13, 15}));
    EXPECT_EQ(registry.ReadEntry(15).ordinal, 3);
}

TEST_F(RegistryTest, InterleavedChainsKeepTheirOwnCachedWalks) {
    // Clauses of two predicates alternate; a change in one chain must show in that chain
    // and leave the other one's walk right.
    const int32_t p = addClause("p", 1, 100);  // 12
    const int32_t q = addClause("q", 1, 200);  // 13
    for (int k = 1; k <= 3; ++k) {
        addClause("p", 1, 100 + k);  // 14, 16, 18
        addClause("q", 1, 200 + k);  // 15, 17, 19
    }
    EXPECT_EQ(chain(p), (std::vector<int32_t>{12, 14, 16, 18}));
    EXPECT_EQ(chain(q), (std::vector<int32_t>{13, 15, 17, 19}));
    EXPECT_EQ(registry.ChainLength(p), 4);
    EXPECT_EQ(registry.ChainLength(q), 4);

    // Cut q after its second entry; p is untouched.
    ClauseEntry entry = registry.ReadEntry(15);
    entry.next = 0;
    registry.WriteEntry(15, entry);
    EXPECT_EQ(registry.ChainLength(q), 2);
    EXPECT_EQ(registry.ChainWalk(q, 2), 15);
    EXPECT_EQ(registry.ChainLength(p), 4);
    EXPECT_EQ(registry.ChainWalk(p, 4), 18);

    // Link the rest of q onto the end of p: p's walk now runs through q's old entries.
    entry = registry.ReadEntry(18);
    entry.next = 17;
    registry.WriteEntry(18, entry);
    EXPECT_EQ(registry.ChainLength(p), 6);
    EXPECT_EQ(registry.ChainWalk(p, 6), 19);
    EXPECT_EQ(addClause("p", 1, 105), p);
    EXPECT_EQ(chain(p), (std::vector<int32_t>{12, 14, 16, 18, 17, 19, 20}));
    EXPECT_EQ(registry.ChainLength(q), 2);
}

TEST_F(RegistryTest, ASelfLinkedEntryStopsTheWalkWithARunTimeError) {
    registry.WriteEntry(12, ClauseEntry{Name("d"), 0, 1, 10, 13});
    registry.WriteEntry(13, ClauseEntry{Name("d"), 0, 2, 20, 13});
    registry.setCount(13);
    EXPECT_EQ(registry.ChainLength(12), 2);
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kRegistrationError)});
    sink.messages.clear();
    EXPECT_EQ(registry.ChainWalk(12, 5), 13);
    EXPECT_EQ(sink.messages.size(), 1u);
    // A damaged chain is not appended to.
    sink.messages.clear();
    EXPECT_EQ(registry.RegisterPredicate("d", 0, RegisterMode::NewClause), 0);
    EXPECT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(registry.ReadEntry(13).next, 13);
}

TEST_F(RegistryTest, ACycleStopsTheWalkWithARunTimeError) {
    registry.WriteEntry(12, ClauseEntry{Name("e"), 0, 1, 10, 13});
    registry.WriteEntry(13, ClauseEntry{Name("e"), 0, 2, 20, 14});
    registry.WriteEntry(14, ClauseEntry{Name("e"), 0, 3, 30, 12});
    registry.setCount(14);
    // A walk bounded by its steps never notices the cycle.
    EXPECT_EQ(registry.ChainWalk(12, 4), 12);
    EXPECT_TRUE(sink.messages.empty());
    const int32_t length = registry.ChainLength(12);
    EXPECT_GT(length, 3);
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kRegistrationError)});
    sink.messages.clear();
    registry.ChainWalk(12, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(sink.messages.size(), 1u);
    sink.messages.clear();
    EXPECT_EQ(registry.CountClauses("e", 0), length);
    EXPECT_EQ(sink.messages.size(), 1u);  // a damaged chain is walked (and reported) again
}

TEST_F(RegistryTest, AHundredThousandClausesOfOnePredicate) {
    // Each clause is chained as the compiler chains it: the length, the last-but-one and
    // the last entry of the chain are asked for after every registration. With the chain
    // cache this stays linear; a walk per clause would take minutes.
    constexpr int32_t kClauses = 100'000;
    int32_t head = 0;
    for (int32_t k = 1; k <= kClauses; ++k) {
        head = registry.RegisterPredicate("big", 1, RegisterMode::NewClause);
        const int32_t n = registry.ChainLength(head);
        ASSERT_EQ(n, k);
        if (n >= 3) registry.SetEntryCode(registry.ChainWalk(head, n - 1), 10 * (k - 1));
        registry.SetEntryCode(registry.ChainWalk(head, n), 10 * k);
    }
    EXPECT_EQ(head, kFirstEntry);
    EXPECT_EQ(registry.count(), kReservedEntries + kClauses);
    EXPECT_EQ(registry.CountClauses("BIG", 1), kClauses);
    const int32_t last = registry.ChainWalk(head, kClauses);
    EXPECT_EQ(last, kReservedEntries + kClauses);
    // Ordinals stop at 32767 instead of wrapping to 0 (a placeholder) or 1 (a head).
    EXPECT_EQ(registry.ReadEntry(kFirstEntry + 32766).ordinal, 32767);
    EXPECT_EQ(registry.ReadEntry(last).ordinal, kMaxOrdinal);
    EXPECT_EQ(registry.FindHead("big", 1), head);
    EXPECT_EQ(registry.ReadEntry(last).code, 10 * kClauses);
    // The links run through every entry in order.
    int32_t index = head;
    for (int32_t k = 1; k < kClauses; ++k) {
        ASSERT_EQ(registry.ReadEntry(index).next, index + 1);
        index = index + 1;
    }
    EXPECT_EQ(registry.ReadEntry(index).next, 0);
    EXPECT_TRUE(sink.messages.empty());
}

// Callers keep what a lookup answered while the generation stays the same, so every
// change that can alter a lookup's answer must move it, and reads must not.
TEST_F(RegistryTest, EveryChangeMovesTheGeneration) {
    const int32_t head = addClause("p", 1, 100);
    addClause("p", 1, 200);
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"reference", [&] { registry.RegisterPredicate("q", 0, RegisterMode::Reference); }},
        {"new clause", [&] { registry.RegisterPredicate("p", 1, RegisterMode::NewClause); }},
        {"code", [&] { registry.SetEntryCode(head, 300); }},
        {"ordinal of the head", [&] { registry.SetOrdinal(head, 1); }},
        {"whole entry", [&] { registry.WriteEntry(head, registry.ReadEntry(head)); }},
        {"clear", [&] { registry.ClearEntry(registry.count()); }},
        {"count", [&] { registry.setCount(registry.count() + 1); }},
        {"clear predicate", [&] { registry.ClearPredicate("p", 1); }},
        {"reset", [&] { registry.reset(); }},
    };
    for (const Change& change : changes) {
        const uint64_t before = registry.generation();
        change.apply();
        EXPECT_NE(registry.generation(), before) << change.what;
    }
    const uint64_t before = registry.generation();
    registry.FindHead("p", 1);
    registry.ReadEntry(kFirstEntry);
    registry.CountClauses("q", 0);
    EXPECT_EQ(registry.generation(), before);
}

}  // namespace
}  // namespace vek::store
