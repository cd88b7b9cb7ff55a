// The clause database on hand-built clauses laid out as the compiler lays them out:
// removal, moves, renumbering, and the comparison of compiled clauses.
#include "machine/clause_database.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/code.h"
#include "machine/engine.h"

namespace vek::machine {
namespace {

using Body = std::function<std::vector<CodeCell>(int32_t start)>;

// Fixture that writes clauses straight into an engine's code store and registry, with no compiler
// involved, and then reads their order back in two ways: by following the choice cells as a call
// would, and by walking the registry chain. The functions under test have to keep both views
// equal. In the tests a clause is named by the address of its choice cell, which stays the same
// when the clause moves to another registry index. On a fresh engine the first clause of p/1 gets
// index 12, the next ones 13 and 14.
class ClauseDatabaseTest : public ::testing::Test {
  protected:
    // A clause as the sentence driver writes it: A its choice cell (a jump to B until the
    // clause is chained), B allocate, C a jump to the next cell, then the body (built
    // from the address of B) and deallocate. It is then chained into its predicate the
    // way the driver chains it. Returns A.
    int32_t addClause(std::string_view name, int arity, const std::vector<CodeCell>& body = {},
                      uint16_t vars = 2) {
        // The start address is ignored here, so this form suits only bodies without jump targets.
        // A body that holds addresses of its own goes through addClauseWith.
        return addClauseWith(
            name, arity, [&](int32_t) { return body; }, vars);
    }

    int32_t addClauseWith(std::string_view name, int arity, const Body& body, uint16_t vars = 2) {
        // Reserved first so that A lies directly below the allocate cell. The chaining below and
        // the order checks rely on that, going from one to the other by adding or subtracting 1.
        const int32_t a = engine.ReserveCode();
        engine.PutCodeAt(a, cell(Op::jump, a + 1));
        engine.AddCode(cell(Op::allocate, 0, vars));
        engine.AddCode(cell(Op::jump, a + 3));
        // The body's first cell lands at A + 3, two cells past the start address that the builder
        // receives.
        for (const CodeCell& c : body(a + 1))
            engine.AddCode(c);
        engine.AddCode(cell(Op::deallocate));

        store::Registry& registry = engine.registry;
        const int32_t head = registry.RegisterPredicate(name, arity, store::RegisterMode::NewClause);
        // The new clause is already registered, so n counts it and is 1 for the first clause of a
        // predicate.
        const int32_t n = registry.ChainLength(head);
        if (n == 1) {
            // A lone clause has no alternative, so it is entered past its choice cell, at
            // allocate.
            registry.SetEntryCode(head, a + 1);
        } else if (n == 2) {
            // The first clause was entered at its allocate cell. One cell back is its reserved
            // choice cell, which now becomes the try. With A = 20 the head's code goes from 21 to
            // 20, and cell 20 becomes try with the new clause's A.
            const int32_t first = registry.EntryCode(head);
            engine.PutCodeAt(first - 1, cell(Op::try_, a));
            registry.SetEntryCode(head, first - 1);
            registry.SetEntryCode(registry.ChainWalk(head, 2), a);
            engine.PutCodeAt(a, cell(Op::trust, a));
        } else {
            // The clause before the new one held the trust and was last until now. It turns into a
            // retry that leads to the new clause, which takes over the trust.
            engine.PutCodeAt(registry.EntryCode(registry.ChainWalk(head, n - 1)), cell(Op::retry, a));
            registry.SetEntryCode(registry.ChainWalk(head, n), a);
            engine.PutCodeAt(a, cell(Op::trust, a));
        }
        return a;
    }

    // A clause of p/1 told apart from the others by the atom it loads.
    int32_t addP(int32_t id) { return addClause("p", 1, {cell(Op::put_atom, id, 1)}); }

    // The allocate cell reached from an address through jumps; 0 if there is none.
    int32_t allocateFrom(int32_t address) {
        // The step limit ends the walk on jumps that form a loop. Callers subtract 1 from the
        // result, so a failed walk shows up as -1, which matches no clause.
        for (int steps = 0; steps < 100; ++steps) {
            const CodeCell c = engine.ReadCode(address);
            if (c.opcode == static_cast<uint16_t>(Op::allocate)) return address;
            if (c.opcode != static_cast<uint16_t>(Op::jump)) return 0;
            address = c.operand1;
        }
        return 0;
    }

    // The clauses (by their original choice-cell address) that a call of name/arity runs
    // in order, following the code: the head's code, then try/retry links to trust.
    std::vector<int32_t> runOrder(std::string_view name, int arity) {
        std::vector<int32_t> clauses;
        // A predicate whose clauses are all gone also has head 0, although its registry entry
        // remains as a placeholder.
        const int32_t head = engine.registry.FindHead(name, arity);
        if (head == 0) return clauses;
        int32_t code = engine.registry.EntryCode(head);
        const CodeCell first = engine.ReadCode(code);
        // No choice cell at the entry means a single clause. A jump is accepted too, since a
        // removal or a move may leave the entry leading to the body indirectly.
        if (first.opcode == static_cast<uint16_t>(Op::allocate) ||
            first.opcode == static_cast<uint16_t>(Op::jump)) {
            clauses.push_back(allocateFrom(code) - 1);
            return clauses;
        }
        for (int guard = 0; guard < 1000; ++guard) {
            const CodeCell choice = engine.ReadCode(code);
            // The clause that runs is the one whose allocate is reached from the cell after the
            // choice cell, which need not be the one originally written there. If cell a1 + 1
            // jumps to a2 + 1, the clause reported is a2.
            clauses.push_back(allocateFrom(code + 1) - 1);
            if (choice.opcode == static_cast<uint16_t>(Op::trust)) return clauses;
            if (choice.opcode != static_cast<uint16_t>(Op::try_) &&
                choice.opcode != static_cast<uint16_t>(Op::retry)) {
                ADD_FAILURE() << "no choice cell at " << code;
                return clauses;
            }
            // For try and retry the first operand is the address of the next clause's choice cell.
            code = choice.operand1;
        }
        // Reached after 1000 choice cells without a trust, so predicates of more than 1000 clauses
        // can't be checked with this helper.
        ADD_FAILURE() << "choice cells form a loop";
        return clauses;
    }

    // The same order as the registry chain holds it, checking the ordinals, the end of
    // the chain and the kind of every choice cell on the way.
    std::vector<int32_t> chainOrder(std::string_view name, int arity) {
        std::vector<int32_t> clauses;
        store::Registry& registry = engine.registry;
        const int32_t head = registry.FindHead(name, arity);
        if (head == 0) return clauses;
        const int32_t n = registry.ChainLength(head);
        int32_t index = head;
        for (int32_t position = 1; position <= n; ++position) {
            const store::ClauseEntry entry = registry.ReadEntry(index);
            EXPECT_EQ(entry.ordinal, position) << "entry " << index;
            if (n == 1) {
                clauses.push_back(allocateFrom(entry.code) - 1);
            } else {
                // With two clauses there is no retry: position 1 gives try and position 2 gives
                // trust.
                const Op expected = position == 1 ? Op::try_ : position == n ? Op::trust : Op::retry;
                EXPECT_EQ(engine.ReadCode(entry.code).opcode, static_cast<uint16_t>(expected))
                    << "entry " << index;
                clauses.push_back(allocateFrom(entry.code + 1) - 1);
            }
            index = entry.next;
        }
        // Walking exactly n entries must use up the chain. Any other index here means that the
        // stored length and the links disagree.
        EXPECT_EQ(index, 0) << "the chain goes on after its last clause";
        return clauses;
    }

    // Checks that the code, the registry chain and the clause count agree, and that no error
    // message was left behind. It doesn't suit a predicate emptied by removal, because
    // CountClauses still gives 1 for the placeholder.
    void expectOrder(std::string_view name, int arity, const std::vector<int32_t>& clauses) {
        EXPECT_EQ(runOrder(name, arity), clauses);
        EXPECT_EQ(chainOrder(name, arity), clauses);
        EXPECT_EQ(engine.registry.CountClauses(name, arity), static_cast<int32_t>(clauses.size()));
        EXPECT_EQ(engine.ErrorMessage, "");
    }

    store::ClauseEntry entry(int32_t index) { return engine.registry.ReadEntry(index); }

    // Declared before the engine because the engine is constructed from it, and members are
    // initialised in the order of their declaration.
    SharedState shared;
    TEngine engine{shared};
};

// ---- Building the chain ---------------------------------------------------------------

TEST_F(ClauseDatabaseTest, OneClauseIsEnteredAtItsAllocateCell) {
    const int32_t a1 = addP(1);
    EXPECT_EQ(entry(12).code, a1 + 1);
    EXPECT_EQ(engine.ReadCode(a1 + 1).opcode, static_cast<uint16_t>(Op::allocate));
    expectOrder("p", 1, {a1});
}

// The head's entry moves from a1 + 1 to a1 as soon as there is an alternative to try. The third
// clause then changes only the former last cell, from trust to retry.
TEST_F(ClauseDatabaseTest, ASecondClauseMovesTheFirstCodeBackToItsTryCell) {
    const int32_t a1 = addP(1);
    const int32_t a2 = addP(2);
    EXPECT_EQ(entry(12).code, a1);
    EXPECT_EQ(engine.ReadCode(a1), cell(Op::try_, a2));
    EXPECT_EQ(entry(13).code, a2);
    const int32_t a3 = addP(3);
    EXPECT_EQ(engine.ReadCode(a2), cell(Op::retry, a3));
    expectOrder("p", 1, {a1, a2, a3});
}

// ---- RemoveClause -----------------------------------------------------------------------

TEST_F(ClauseDatabaseTest, RemovingTheFirstOfThreeKeepsTheHeadIndex) {
    const int32_t a1 = addP(1), a2 = addP(2), a3 = addP(3);
    ASSERT_TRUE(RemoveClause(engine, 1, "p", 1));
    // The head index now holds the second clause's data with the head's old code: its
    // try cell points to the third clause and its old allocate jumps to the second body.
    EXPECT_EQ(engine.registry.FindHead("p", 1), 12);
    EXPECT_EQ(entry(12).code, a1);
    // Index 13 held the second clause. Its data now sits at the head index, so 13 is the one freed
    // and the chain goes from 12 straight to 14.
    EXPECT_EQ(entry(12).next, 14);
    EXPECT_EQ(engine.ReadCode(a1), cell(Op::try_, a3));
    EXPECT_EQ(engine.ReadCode(a1 + 1), cell(Op::jump, a2 + 1));
    EXPECT_TRUE(entry(13).isFree());
    EXPECT_EQ(engine.registry.count(), 14);
    expectOrder("p", 1, {a2, a3});
}

// The head's try must skip to the third clause in the code and in the registry alike. If only one
// of them were relinked, runOrder and chainOrder would differ.
TEST_F(ClauseDatabaseTest, RemovingTheMiddleOfThreeRelinksItsNeighbours) {
    const int32_t a1 = addP(1);
    addP(2);
    const int32_t a3 = addP(3);
    ASSERT_TRUE(RemoveClause(engine, 2, "p", 1));
    EXPECT_EQ(engine.ReadCode(a1), cell(Op::try_, a3));
    EXPECT_EQ(entry(12).next, 14);
    EXPECT_TRUE(entry(13).isFree());
    EXPECT_EQ(engine.registry.count(), 14);  // a freed middle index is not given back
    expectOrder("p", 1, {a1, a3});
}

TEST_F(ClauseDatabaseTest, RemovingTheLastOfThreeMakesTheSecondTrust) {
    const int32_t a1 = addP(1), a2 = addP(2);
    addP(3);
    // Position -1 stands for the last clause, here the third.
    ASSERT_TRUE(RemoveClause(engine, -1, "p", 1));
    EXPECT_EQ(engine.ReadCode(a2), cell(Op::trust));
    EXPECT_EQ(entry(13).next, 0);
    EXPECT_TRUE(entry(14).isFree());
    EXPECT_EQ(engine.registry.count(), 13);  // the topmost index is given back
    expectOrder("p", 1, {a1, a2});
}

TEST_F(ClauseDatabaseTest, OnlyTheTopmostIndexIsGivenBack) {
    const int32_t a1 = addP(1), a2 = addP(2);
    addP(3);
    // Takes index 15, so the removed clause's index 14 is no longer the topmost one and the count
    // stays at 15.
    engine.registry.RegisterPredicate("other", 0, store::RegisterMode::Reference);
    ASSERT_TRUE(RemoveClause(engine, 3, "p", 1));
    EXPECT_EQ(engine.registry.count(), 15);
    expectOrder("p", 1, {a1, a2});
}

// Whichever clause goes, the survivor ends up at index 12 with ordinal 1 and no successor. Its
// code is its own A + 1, past the choice cell, so that no try or trust runs for a lone clause.
TEST_F(ClauseDatabaseTest, RemovingFromTwoClausesLeavesOneEnteredAtItsAllocate) {
    struct Case {
        int32_t position;
        bool keepsFirst;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}, Case{-1, true}}) {
        // Puts the engine back to its starting state, so that the clauses of each round get
        // indexes 12 and 13 again.
        engine.ResetCodeStore(0);
        const int32_t a1 = addP(1), a2 = addP(2);
        ASSERT_TRUE(RemoveClause(engine, c.position, "p", 1)) << c.position;
        const int32_t kept = c.keepsFirst ? a1 : a2;
        EXPECT_EQ(entry(12), (store::ClauseEntry{store::Name("p"), 1, 1, kept + 1, 0})) << c.position;
        EXPECT_TRUE(entry(13).isFree());
        EXPECT_EQ(engine.registry.count(), 12);
        expectOrder("p", 1, {kept});
    }
}

TEST_F(ClauseDatabaseTest, RemovingTheOnlyClauseLeavesAPlaceholder) {
    addP(1);
    // The capital P finds the predicate registered as p, so the lookup ignores case.
    ASSERT_TRUE(RemoveClause(engine, 1, "P", 1));
    // The entry keeps name and arity, while ordinal, code and link are zero. Such an entry still
    // counts as 1 in CountClauses but isn't found by FindHead, and a second removal is refused.
    EXPECT_EQ(entry(12), (store::ClauseEntry{store::Name("p"), 1, 0, 0, 0}));
    EXPECT_EQ(engine.registry.FindHead("p", 1), 0);
    EXPECT_EQ(engine.registry.CountClauses("p", 1), 1);
    EXPECT_FALSE(RemoveClause(engine, 1, "p", 1));
    // The next clause of p/1 takes the placeholder's index again.
    const int32_t again = addP(2);
    EXPECT_EQ(engine.registry.FindHead("p", 1), 12);
    expectOrder("p", 1, {again});
}

// Valid positions for three clauses are 1 to 3, and -1 for the last. Other negative numbers aren't
// counted from the end. A refusal leaves the chain as it was, as does a wrong arity or an unknown
// name.
TEST_F(ClauseDatabaseTest, RemoveClauseRefusesPositionsOutOfRange) {
    const int32_t a1 = addP(1), a2 = addP(2), a3 = addP(3);
    for (int32_t position : {0, 4, -2, 100})
        EXPECT_FALSE(RemoveClause(engine, position, "p", 1)) << position;
    EXPECT_FALSE(RemoveClause(engine, 1, "p", 2));
    EXPECT_FALSE(RemoveClause(engine, 1, "nothing", 0));
    expectOrder("p", 1, {a1, a2, a3});
}

// ---- MoveLastClause ---------------------------------------------------------------------

TEST_F(ClauseDatabaseTest, MovingTheSecondOfTwoToTheFront) {
    // The registry indexes stay in place and the code addresses change places: 12 now leads to a2
    // and 13 to a1. The choice cells swap roles to match, with the try at a2 and the trust at a1.
    const int32_t a1 = addP(1), a2 = addP(2);
    ASSERT_TRUE(MoveLastClause(engine, 1, "p", 1));
    EXPECT_EQ(entry(12), (store::ClauseEntry{store::Name("p"), 1, 1, a2, 13}));
    EXPECT_EQ(entry(13), (store::ClauseEntry{store::Name("p"), 1, 2, a1, 0}));
    EXPECT_EQ(engine.ReadCode(a2), cell(Op::try_, a1));
    EXPECT_EQ(engine.ReadCode(a1), cell(Op::trust));
    expectOrder("p", 1, {a2, a1});
}

// The other clauses keep their relative order. For four clauses 1 2 3 4 the result is 4 1 2 3.
TEST_F(ClauseDatabaseTest, MovingTheLastOfManyToTheFront) {
    for (int32_t clauses = 3; clauses <= 5; ++clauses) {
        engine.ResetCodeStore(0);
        std::vector<int32_t> added;
        for (int32_t k = 1; k <= clauses; ++k)
            added.push_back(addP(k));
        ASSERT_TRUE(MoveLastClause(engine, 1, "p", 1));
        std::vector<int32_t> expected{added.back()};
        expected.insert(expected.end(), added.begin(), added.end() - 1);
        expectOrder("p", 1, expected);
        EXPECT_EQ(engine.registry.FindHead("p", 1), 12);
    }
}

// Also shows that appending works on a chain already rearranged by a move, since each round adds a
// clause at the end before moving it. After three rounds the order is 3 2 1.
TEST_F(ClauseDatabaseTest, RepeatedMovesToTheFrontReverseTheClauses) {
    std::vector<int32_t> expected;
    for (int32_t k = 1; k <= 6; ++k) {
        const int32_t a = addP(k);
        ASSERT_TRUE(MoveLastClause(engine, 1, "p", 1));
        expected.insert(expected.begin(), a);
        expectOrder("p", 1, expected);
    }
}

// The clause takes the given position and those from there on shift back by one. Position 2 turns
// 1 2 3 4 into 1 4 2 3.
TEST_F(ClauseDatabaseTest, MovingTheLastClauseIntoTheMiddle) {
    struct Case {
        int32_t position;
        std::vector<int> order;  // by clause number
    };
    const Case cases[] = {{2, {1, 4, 2, 3}}, {3, {1, 2, 4, 3}}};
    for (const Case& c : cases) {
        engine.ResetCodeStore(0);
        std::vector<int32_t> added;
        for (int32_t k = 1; k <= 4; ++k)
            added.push_back(addP(k));
        ASSERT_TRUE(MoveLastClause(engine, c.position, "p", 1)) << c.position;
        std::vector<int32_t> expected;
        for (int number : c.order)
            expected.push_back(added[static_cast<std::size_t>(number - 1)]);
        expectOrder("p", 1, expected);
    }
}

// The return value false here doesn't mean that nothing happened: the last clause is gone. With
// three clauses this already holds for position 3, the place where the clause stands, and it holds
// for 0 as well.
TEST_F(ClauseDatabaseTest, APositionAtOrBeyondTheCountRemovesTheClause) {
    for (int32_t position : {3, 4, 50, 0}) {
        engine.ResetCodeStore(0);
        const int32_t a1 = addP(1), a2 = addP(2);
        addP(3);
        EXPECT_FALSE(MoveLastClause(engine, position, "p", 1)) << position;
        expectOrder("p", 1, {a1, a2});
    }
}

// Any negative value tested has this effect, unlike in RemoveClause, where -2 is refused.
TEST_F(ClauseDatabaseTest, ANegativePositionLeavesTheClauseLast) {
    const int32_t a1 = addP(1), a2 = addP(2), a3 = addP(3);
    EXPECT_TRUE(MoveLastClause(engine, -1, "p", 1));
    EXPECT_TRUE(MoveLastClause(engine, -7, "p", 1));
    expectOrder("p", 1, {a1, a2, a3});
}

// Position 1 equals the count here, yet the clause is kept, unlike position 3 of three. Once only
// the placeholder is left there is nothing to move, and both calls fail.
TEST_F(ClauseDatabaseTest, MovesOfASingleClause) {
    const int32_t a1 = addP(1);
    EXPECT_TRUE(MoveLastClause(engine, 1, "p", 1));
    EXPECT_TRUE(MoveLastClause(engine, -1, "p", 1));
    expectOrder("p", 1, {a1});
    EXPECT_FALSE(MoveLastClause(engine, 2, "p", 1));  // removed again
    EXPECT_EQ(engine.registry.FindHead("p", 1), 0);
    EXPECT_EQ(engine.registry.CountClauses("p", 1), 1);
    EXPECT_FALSE(MoveLastClause(engine, 1, "p", 1));
    EXPECT_FALSE(MoveLastClause(engine, -1, "p", 1));
}

TEST_F(ClauseDatabaseTest, AppendingAHundredThousandClausesAtTheEnd) {
    // assertz: append, then leave the clause last. Neither step walks the chain.
    constexpr int32_t kClauses = 100'000;
    int32_t previous = 0, last = 0;
    // A walk along the chain for each append would add up to about five billion links over the
    // whole run.
    for (int32_t k = 1; k <= kClauses; ++k) {
        previous = last;
        last = addP(k);
        ASSERT_TRUE(MoveLastClause(engine, -1, "p", 1));
    }
    // Only the length and the last two clauses are checked, because runOrder gives up after 1000
    // choice cells.
    const int32_t head = engine.registry.FindHead("p", 1);
    EXPECT_EQ(engine.registry.ChainLength(head), kClauses);
    EXPECT_EQ(engine.registry.EntryCode(engine.registry.ChainWalk(head, kClauses)), last);
    EXPECT_EQ(engine.ReadCode(previous), cell(Op::retry, last));
    EXPECT_EQ(engine.ReadCode(last).opcode, static_cast<uint16_t>(Op::trust));
    EXPECT_EQ(engine.ErrorMessage, "");
}

// ---- Renumber ---------------------------------------------------------------------------

TEST_F(ClauseDatabaseTest, RenumberCutsTheChainAfterCountEntries) {
    const int32_t a1 = addP(1), a2 = addP(2);
    addP(3);
    store::ClauseEntry head = entry(12);
    // A wrong ordinal, put in so that it shows whether Renumber wrote to the entry: a count of 0
    // must leave the 9, and a count of 1 must replace it.
    head.ordinal = 9;
    engine.registry.WriteEntry(12, head);
    Renumber(engine, 12, 0);
    EXPECT_EQ(entry(12).ordinal, 9);
    Renumber(engine, 12, 1);  // only the head's ordinal
    EXPECT_EQ(entry(12).ordinal, 1);
    EXPECT_EQ(entry(12).next, 13);
    Renumber(engine, 12, 2);
    // From a count of 2 on, the last entry counted loses its link and its choice cell becomes
    // trust, so that code and registry end at the same clause.
    EXPECT_EQ(entry(13).next, 0);
    EXPECT_EQ(engine.ReadCode(a2), cell(Op::trust));
    expectOrder("p", 1, {a1, a2});
}

// ---- SameClauseCode ---------------------------------------------------------------------

struct SameCase {
    const char* what;
    // Builds the body from the address of the clause's allocate cell, so that a case can hold
    // targets relative to its own clause.
    Body first;
    Body second;
    bool same;
    // Variable count in the allocate cell. Clauses that differ in it are not the same, even with
    // equal bodies.
    uint16_t firstVars = 2;
    uint16_t secondVars = 2;
};

TEST_F(ClauseDatabaseTest, SameClauseCodeComparesUpToVariableNames) {
    auto quoted = [&](std::string_view text) {
        const int32_t index = engine.quoted.NewQuoted();
        engine.quoted.AppendQuoted(index, text);
        return index;
    };
    // The same text is stored twice and once more in capitals, to tell a comparison by text from
    // one by index or one that ignores case.
    const int32_t abc = quoted("abc"), abcAgain = quoted("abc"), upper = quoted("ABC");
    auto cells = [](std::vector<CodeCell> list) { return Body([list](int32_t) { return list; }); };

    // Jump targets count by their distance from the clause start. With allocate cells at 11 and
    // 16, targets 14 and 19 are both 3 away and equal, while a shared target 3 lies at -8 and -13
    // and differs.
    const SameCase cases[] = {
        {"equal cells", cells({cell(Op::get_variable, 1, 1), cell(Op::put_atom, 5, 1)}),
         cells({cell(Op::get_variable, 1, 1), cell(Op::put_atom, 5, 1)}), true},
        {"different atoms", cells({cell(Op::put_atom, 5, 1)}), cells({cell(Op::put_atom, 6, 1)}), false},
        {"different registers", cells({cell(Op::get_variable, 1, 1)}), cells({cell(Op::get_variable, 2, 1)}),
         false},
        {"set_atom ignores its second operand", cells({cell(Op::set_atom, 5, 0)}),
         cells({cell(Op::set_atom, 5, 7)}), true},
        {"unify_variable by register", cells({cell(Op::unify_variable, 3)}),
         cells({cell(Op::unify_variable, 4)}), false},
        {"different variable counts", cells({}), cells({}), false, 2, 3},
        {"strings by text", cells({cell(Op::set_string, abc, 2)}), cells({cell(Op::set_string, abcAgain, 2)}),
         true},
        {"strings case-sensitively", cells({cell(Op::unify_string, abc, 2)}),
         cells({cell(Op::unify_string, upper, 2)}), false},
        {"double- and single-quoted differ", cells({cell(Op::set_string, abc, 2)}),
         cells({cell(Op::set_string, abcAgain, 1)}), false},
        {"string registers", cells({cell(Op::put_dq_string, abc, 1)}),
         cells({cell(Op::put_dq_string, abcAgain, 2)}), false},
        {"string opcodes", cells({cell(Op::get_sq_string, abc, 1)}),
         cells({cell(Op::get_dq_string, abcAgain, 1)}), false},
        {"trust operands ignored", cells({cell(Op::trust, 5)}), cells({cell(Op::trust, 9)}), true},
        {"extra cell", cells({cell(Op::neck_cut)}), cells({cell(Op::neck_cut), cell(Op::cut)}), false},
        {"jumps at the same distance", [](int32_t start) { return std::vector{cell(Op::jump, start + 3)}; },
         [](int32_t start) { return std::vector{cell(Op::jump, start + 3)}; }, true},
        {"jumps to the same address", [](int32_t) { return std::vector{cell(Op::jump, 3)}; },
         [](int32_t) { return std::vector{cell(Op::jump, 3)}; }, false},
        {"alternatives at the same distance",
         [](int32_t start) {
             // The body begins at start + 2, so start + 4 is the deallocate cell that follows
             // alt_pop.
             return std::vector{cell(Op::alt_push, start + 4), cell(Op::alt_pop)};
         },
         [](int32_t start) {
             return std::vector{cell(Op::alt_push, start + 4), cell(Op::alt_pop)};
         },
         true},
        {"alternatives at different distances",
         [](int32_t start) { return std::vector{cell(Op::alt_push_else, start + 4)}; },
         [](int32_t start) { return std::vector{cell(Op::alt_push_else, start + 5)}; }, false},
    };
    for (const SameCase& c : cases) {
        const int32_t a = addClauseWith("x", 0, c.first, c.firstVars);
        const int32_t b = addClauseWith("y", 0, c.second, c.secondVars);
        // Both clauses are the newest of their predicates, and from the second case on their trust
        // cells carry different operands. The choice cell must therefore not count. Asking in both
        // directions checks that the answer doesn't depend on the order of the arguments.
        EXPECT_EQ(SameClauseCode(engine, a, b), c.same) << c.what;
        EXPECT_EQ(SameClauseCode(engine, b, a), c.same) << c.what;
    }
    EXPECT_EQ(engine.ErrorMessage, "");
}

TEST_F(ClauseDatabaseTest, SameClauseCodeFollowsJumpsToTheClauseStart) {
    const int32_t direct = addClause("x", 0, {cell(Op::put_atom, 5, 1)});
    // A choice cell followed by two jumps to the allocate cell of an equal clause.
    const int32_t choice = engine.ReserveCode();
    const int32_t hop = engine.ReserveCode();
    const int32_t far = engine.ReserveCode();
    engine.PutCodeAt(hop, cell(Op::jump, far));
    engine.PutCodeAt(far, cell(Op::jump, far + 1));
    engine.AddCode(cell(Op::allocate, 0, 2));
    // Lies 2 cells past allocate, as in the direct clause. Measured from the choice cell, the
    // distance would be 5 against 3, so the comparison has to start from the allocate cell it
    // reached.
    engine.AddCode(cell(Op::jump, far + 3));
    engine.AddCode(cell(Op::put_atom, 5, 1));
    engine.AddCode(cell(Op::deallocate));
    EXPECT_TRUE(SameClauseCode(engine, direct, choice));
}

TEST_F(ClauseDatabaseTest, SameClauseCodeRejectsDamagedClauses) {
    const int32_t good = addClause("x", 0, {cell(Op::put_atom, 5, 1)});
    // No allocate after the choice cell.
    const int32_t noAllocate = engine.ReserveCode();
    engine.AddCode(cell(Op::put_atom, 5, 1));
    engine.AddCode(cell(Op::deallocate));
    // Even a clause compared with itself is not the same when its start can't be found.
    EXPECT_FALSE(SameClauseCode(engine, noAllocate, noAllocate));
    // A jump to itself after the choice cell.
    const int32_t loop = engine.ReserveCode();
    // The search for the allocate cell must give up here instead of following the jump forever.
    engine.AddCode(cell(Op::jump, loop + 1));
    EXPECT_FALSE(SameClauseCode(engine, loop, good));
    // A clause that runs into the code top before its deallocate cell.
    const int32_t open = engine.ReserveCode();
    // This clause has to stay the last code written, because the code top directly after its body
    // is what ends the comparison.
    engine.AddCode(cell(Op::allocate, 0, 2));
    engine.AddCode(cell(Op::put_atom, 5, 1));
    EXPECT_FALSE(SameClauseCode(engine, open, open));
    EXPECT_EQ(engine.ErrorMessage, "");
}

// ---- FindSameClause ---------------------------------------------------------------------

TEST_F(ClauseDatabaseTest, RetractRemovesTheFirstEqualClauseAndTheProbe) {
    const int32_t a1 = addP(1);
    addP(2);
    const int32_t a3 = addP(3);
    const int32_t a4 = addP(2);  // a second clause equal to clause 2
    addP(2);                     // the probe
    // The probe is the predicate's last clause, and the others are compared with it from the
    // front. Clause 2 is the first match, so it goes together with the probe, while the equal
    // clause a4 stays.
    EXPECT_EQ(FindSameClause(engine, "p", 1, SameClauseUse::Retract), 2);
    expectOrder("p", 1, {a1, a3, a4});
}

TEST_F(ClauseDatabaseTest, LocateReportsThePositionAndRemovesOnlyTheProbe) {
    const int32_t a1 = addP(1), a2 = addP(2), a3 = addP(3);
    addP(3);
    // Position 3 is that of the earlier equal clause, not that of the probe at position 4.
    EXPECT_EQ(FindSameClause(engine, "P", 1, SameClauseUse::Locate), 3);
    expectOrder("p", 1, {a1, a2, a3});
}

TEST_F(ClauseDatabaseTest, NoEqualClauseRemovesOnlyTheProbe) {
    const int32_t a1 = addP(1), a2 = addP(2);
    addP(9);
    for (SameClauseUse use : {SameClauseUse::Retract, SameClauseUse::Locate}) {
        EXPECT_EQ(FindSameClause(engine, "p", 1, use), 0);
        expectOrder("p", 1, {a1, a2});
        // The call removed the probe although nothing matched, so the next use needs a new one.
        addP(9);
    }
}

// Both clauses go, the probe and its match, which leaves the same placeholder as removing a lone
// clause.
TEST_F(ClauseDatabaseTest, RetractingTheOnlyClauseLeavesAPlaceholder) {
    addP(1);
    addP(1);
    EXPECT_EQ(FindSameClause(engine, "p", 1, SameClauseUse::Retract), 1);
    EXPECT_EQ(engine.registry.FindHead("p", 1), 0);
    EXPECT_EQ(engine.registry.CountClauses("p", 1), 1);
}

// The probe is never reported as its own match. A missing predicate gives 0 as well, but where the
// probe is the only clause it is still removed, and the placeholder remains.
TEST_F(ClauseDatabaseTest, AProbeWithoutOtherClausesIsNotFound) {
    EXPECT_EQ(FindSameClause(engine, "p", 1, SameClauseUse::Retract), 0);
    addP(1);
    EXPECT_EQ(FindSameClause(engine, "p", 1, SameClauseUse::Locate), 0);
    EXPECT_EQ(engine.registry.FindHead("p", 1), 0);
    EXPECT_EQ(engine.registry.CountClauses("p", 1), 1);
}

}  // namespace
}  // namespace vek::machine
