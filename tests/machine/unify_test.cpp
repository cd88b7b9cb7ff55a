// Unify, Bind and the trail on terms built directly on the heap, and one query that
// shows bindings made before a mismatch.
#include <gtest/gtest.h>

#include <functional>

#include "machine/engine.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::Machine;
using testing::Terms;

// An unbound variable is a cell that refers to itself, so after unification low still holds its
// own reference while high refers to low. Both argument orders must give this direction. Each pass
// needs a fresh machine because the first Unify changes the cells.
TEST(Unify, TwoUnboundVariablesBindTheHigherToTheLower) {
    for (bool lowFirst : {true, false}) {
        Machine m;
        Terms t(m);
        const int32_t low = t.var();
        const int32_t high = t.var();
        EXPECT_TRUE(lowFirst ? m.engine.Unify(low, high) : m.engine.Unify(high, low));
        EXPECT_EQ(m.engine.heapAt(high), t.ref(low));
        EXPECT_EQ(m.engine.heapAt(low), t.ref(low));
    }
}

// The arguments are unified in order: X meets a and is bound, then b meets c and the whole call
// fails. Unify undoes nothing itself, so X still reads a afterwards. PendTop must be back at 0 on
// this failing path too.
TEST(Unify, MismatchLeavesEarlierBindingsInPlace) {
    Machine m;
    Terms t(m);
    const int32_t x = t.var();
    const int32_t left = t.at(t.structure("f/2", {t.ref(x), t.atom("b")}));
    const int32_t right = t.at(t.structure("f/2", {t.atom("a"), t.atom("c")}));
    EXPECT_FALSE(m.engine.Unify(left, right));
    EXPECT_EQ(t.value(x), t.atom("a"));
    EXPECT_EQ(m.engine.PendTop, 0);
}

// One row of the table test. The terms come from a function because heap addresses mean something
// only inside the machine that the test creates later.
struct UnifyCase {
    const char* name;
    // Builds the two terms; returns their heap addresses.
    std::function<std::pair<int32_t, int32_t>(Terms&)> build;
    bool unifies;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name when a
// case fails, instead of a dump of the struct.
void PrintTo(const UnifyCase& c, std::ostream* os) {
    *os << c.name;
}

const UnifyCase kUnifyCases[] = {
    {"equal atoms",
     [](Terms& t) {
         // Atoms that differ only in letter case count as the same atom.
         return std::pair{t.at(t.atom("a")), t.at(t.atom("A"))};
     },
     true},
    {"different atoms",
     [](Terms& t) {
         return std::pair{t.at(t.atom("a")), t.at(t.atom("b"))};
     },
     false},
    {"2 and 2.0",
     [](Terms& t) {
         // Numbers are compared by value, so the different spellings 2 and 2.0 are no obstacle.
         return std::pair{t.at(t.number("2")), t.at(t.number("2.0"))};
     },
     true},
    {"2 and 3",
     [](Terms& t) {
         return std::pair{t.at(t.number("2")), t.at(t.number("3"))};
     },
     false},
    {"double-quoted abc and single-quoted ABC",
     [](Terms& t) {
         // One single-quoted side is enough to make the comparison ignore case. Only the pairing
         // of two double-quoted strings, two rows below, tells abc from ABC.
         return std::pair{t.at(t.string(Tag::DqString, "abc")), t.at(t.string(Tag::SqString, "ABC"))};
     },
     true},
    {"single-quoted abc and ABC",
     [](Terms& t) {
         return std::pair{t.at(t.string(Tag::SqString, "abc")), t.at(t.string(Tag::SqString, "ABC"))};
     },
     true},
    {"double-quoted abc and ABC",
     [](Terms& t) {
         return std::pair{t.at(t.string(Tag::DqString, "abc")), t.at(t.string(Tag::DqString, "ABC"))};
     },
     false},
    {"string and atom",
     [](Terms& t) {
         // The text is the same, but a string and an atom are different kinds of term and do not
         // unify.
         return std::pair{t.at(t.string(Tag::SqString, "abc")), t.at(t.atom("abc"))};
     },
     false},
    {"two empty lists pushed at different addresses",
     [](Terms& t) {
         return std::pair{t.at(t.nil()), t.at(t.nil())};
     },
     true},
    {"[a, b] and [a|T]",
     [](Terms& t) {
         // After a meets a, the unbound tail of the second list takes the rest of the first, [b].
         return std::pair{t.at(t.list({t.atom("a"), t.atom("b")}, t.nil())),
                          t.at(t.list({t.atom("a")}, t.ref(t.var())))};
     },
     true},
    {"[a] and [a, b]",
     [](Terms& t) {
         // The heads match, then the empty tail of [a] meets the pair holding b, and there is no
         // variable to absorb it.
         return std::pair{t.at(t.list({t.atom("a")}, t.nil())),
                          t.at(t.list({t.atom("a"), t.atom("b")}, t.nil()))};
     },
     false},
    {"f(X, b) and f(a, Y)",
     [](Terms& t) {
         // Bindings go both ways in one call: X on the left becomes a, and Y on the right becomes
         // b.
         return std::pair{t.at(t.structure("f/2", {t.ref(t.var()), t.atom("b")})),
                          t.at(t.structure("f/2", {t.atom("a"), t.ref(t.var())}))};
     },
     true},
    {"f(a) and g(a)",
     [](Terms& t) {
         return std::pair{t.at(t.structure("f/1", {t.atom("a")})), t.at(t.structure("g/1", {t.atom("a")}))};
     },
     false},
    {"a + b and a + b",
     [](Terms& t) {
         return std::pair{t.at(t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")})),
                          t.at(t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")}))};
     },
     true},
    {"a + b and a - b",
     [](Terms& t) {
         return std::pair{t.at(t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")})),
                          t.at(t.items(Tag::OpSeq, {t.atom("a"), t.atom("-"), t.atom("b")}))};
     },
     false},
    {"a + b and (a + b)",
     [](Terms& t) {
         // A group is a term of its own and is not opened like a nested sequence: a sequence does
         // not unify with a group whose single item is that same sequence.
         const Cell sequence = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")});
         const Cell inner = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")});
         return std::pair{t.at(sequence), t.at(t.items(Tag::Group, {inner}))};
     },
     false},
    {"(a + b) and (a + b)",
     [](Terms& t) {
         const Cell first = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")});
         const Cell second = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")});
         return std::pair{t.at(t.items(Tag::Group, {first})), t.at(t.items(Tag::Group, {second}))};
     },
     true},
    {"(a, b) and (a, b, c)",
     [](Terms& t) {
         // The first two items agree, so it is the item count, 2 against 3, that decides.
         return std::pair{t.at(t.items(Tag::Group, {t.atom("a"), t.atom("b")})),
                          t.at(t.items(Tag::Group, {t.atom("a"), t.atom("b"), t.atom("c")}))};
     },
     false},
    {"a + b + c nested to the left and flat",
     [](Terms& t) {
         // A sequence standing as an item counts as its own items. Nested has three items, the
         // first of which opens into a, + and b, giving the same five as flat.
         const Cell inner = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")});
         const Cell nested = t.items(Tag::OpSeq, {inner, t.atom("+"), t.atom("c")});
         const Cell flat =
             t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b"), t.atom("+"), t.atom("c")});
         return std::pair{t.at(flat), t.at(nested)};
     },
     true},
    {"sequences nested on both sides, three levels deep",
     [](Terms& t) {
         // Both sides open to the seven items a * b + c - d. On the left the nesting sits in the
         // first item, twice over; on the right it is the last item, so both terms have to be
         // opened during the same walk.
         const Cell deepest = t.items(Tag::OpSeq, {t.atom("a"), t.atom("*"), t.atom("b")});
         const Cell middle = t.items(Tag::OpSeq, {deepest, t.atom("+"), t.atom("c")});
         const Cell left = t.items(Tag::OpSeq, {middle, t.atom("-"), t.atom("d")});
         const Cell right1 = t.items(Tag::OpSeq, {t.atom("c"), t.atom("-"), t.atom("d")});
         const Cell right = t.items(Tag::OpSeq, {t.atom("a"), t.atom("*"), t.atom("b"), t.atom("+"), right1});
         return std::pair{t.at(left), t.at(right)};
     },
     true},
    {"nested sequence with a different item",
     [](Terms& t) {
         // Opened, nested reads a + b + c and differs from flat at the third item, b against x.
         const Cell inner = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")});
         const Cell nested = t.items(Tag::OpSeq, {inner, t.atom("+"), t.atom("c")});
         const Cell flat =
             t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("x"), t.atom("+"), t.atom("c")});
         return std::pair{t.at(flat), t.at(nested)};
     },
     false},
    {"variable and a cell above the heap top",
     [](Terms& t) {
         // The second address lies far beyond the last cell pushed. Unify must refuse it without
         // binding x to it and without raising an error.
         const int32_t x = t.var();
         return std::pair{x, x + 1000};
     },
     false},
};

class UnifyTable : public ::testing::TestWithParam<UnifyCase> {};

// Each row gets its own machine, so no binding or heap content carries over. Whatever the outcome,
// PendTop must return to 0, and a plain mismatch must not be reported as an error.
TEST_P(UnifyTable, UnifiesOrNot) {
    Machine m;
    Terms t(m);
    const auto [first, second] = GetParam().build(t);
    EXPECT_EQ(m.engine.Unify(first, second), GetParam().unifies);
    EXPECT_EQ(m.engine.PendTop, 0);
    EXPECT_FALSE(m.engine.ErrorRaised);
}

INSTANTIATE_TEST_SUITE_P(Machine, UnifyTable, ::testing::ValuesIn(kUnifyCases), testing::caseName<UnifyCase>);

// Opening the nested sequence must reach the original cells: X is the first item of inner and
// meets the first a of flat, so the variable itself is bound.
TEST(Unify, NestedSequenceBindsItsVariables) {
    Machine m;
    Terms t(m);
    const int32_t x = t.var();
    const Cell inner = t.items(Tag::OpSeq, {t.ref(x), t.atom("+"), t.atom("b")});
    const Cell nested = t.items(Tag::OpSeq, {inner, t.atom("+"), t.atom("c")});
    const Cell flat = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b"), t.atom("+"), t.atom("c")});
    EXPECT_TRUE(m.engine.Unify(t.at(nested), t.at(flat)));
    EXPECT_EQ(t.value(x), t.atom("a"));
}

TEST(Unify, SequenceThatContainsItselfFailsInsteadOfGrowingWithoutEnd) {
    Machine m;
    Terms t(m);
    // S = a + S: its third item is S itself.
    const Cell self = Cell::make(Tag::OpSeq, m.engine.H + 1);
    // The self cell was made before its items exist and relies on this call placing the first of
    // them at H + 1. A push in between would leave it pointing at something else.
    t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), self});
    const Cell flat = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("a")});
    const int32_t heapBefore = m.engine.H;
    // Opening S once gives a + a + S. The first three items match flat, but S always has more to
    // give, so the two can never end together.
    EXPECT_FALSE(m.engine.Unify(t.at(self), t.at(flat)));
    // The 100 cells are slack for a bounded amount of work; opening S without end would run past
    // them.
    EXPECT_LT(m.engine.H, heapBefore + 100);
    EXPECT_FALSE(m.engine.ErrorRaised);
}

TEST(Unify, ListsAndStructuresBindElementwise) {
    Machine m;
    Terms t(m);
    const int32_t tail = t.var();
    const int32_t y = t.var();
    const int32_t left = t.at(t.list({t.atom("a"), t.atom("b"), t.atom("c")}, t.nil()));
    const int32_t right = t.at(t.list({t.atom("a")}, t.ref(tail)));
    EXPECT_TRUE(m.engine.Unify(left, right));
    // T = [b, c]
    const Cell bound = t.value(tail);
    // The next line uses the value of this cell as the heap address of the list's head, so the
    // test must stop here if the tail is not a pair.
    ASSERT_TRUE(bound.is(Tag::ListPair));
    EXPECT_EQ(t.value(bound.value), t.atom("b"));
    // Y occurs twice: the first k binds it, and the second is compared with that binding.
    const int32_t f1 = t.at(t.structure("g/2", {t.ref(y), t.ref(y)}));
    const int32_t f2 = t.at(t.structure("g/2", {t.atom("k"), t.atom("k")}));
    EXPECT_TRUE(m.engine.Unify(f1, f2));
    const int32_t f3 = t.at(t.structure("g/2", {t.atom("k"), t.atom("j")}));
    EXPECT_FALSE(m.engine.Unify(f1, f3));  // Y is k now
}

// Bind itself refuses the end mark: it returns false and x stays a reference to itself, that is,
// unbound.
TEST(Bind, EndMarkIsNotBound) {
    Machine m;
    Terms t(m);
    const int32_t x = t.var();
    const int32_t end = t.at(Cell::make(Tag::EndMark, 0));
    EXPECT_FALSE(m.engine.Bind(x, end));
    EXPECT_EQ(m.engine.heapAt(x), t.ref(x));
}

TEST(Trail, BindingsOfCellsOlderThanTheChoicePointAreTrailed) {
    Machine m;
    Terms t(m);
    const int32_t old = t.var();
    // This sets the boundary between the two variables: old was pushed before it and young comes
    // after it.
    m.engine.HB = m.engine.H;
    const int32_t young = t.var();
    m.engine.PushCell(t.atom("a"));
    const int32_t value = m.engine.H;
    // A cell newer than the boundary needs no trail entry, since going back to the choice point
    // discards it along with the heap above.
    EXPECT_TRUE(m.engine.Bind(young, value));
    EXPECT_EQ(m.engine.TR, 0);
    EXPECT_TRUE(m.engine.Bind(old, value));
    // Only the older cell is recorded, because it outlives the return to the choice point and
    // would have to be reset. Trail entries are counted from 1, so the first one is read with
    // index 1.
    ASSERT_EQ(m.engine.TR, 1);
    EXPECT_EQ(m.engine.TrailEntry(1), old);
}

// ?- not(eq(f(X, b), f(a, c))) shape: the failed unification leaves X bound, and
// resuming at the alternative keeps the binding.
TEST(Unify, BindingBeforeAMismatchSurvivesIntoTheAlternative) {
    Machine m;
    // The clause stands for eq(Z, Z): the first argument is kept in X1 and then unified with the
    // second.
    m.code.clause("eq/2", 1, {"get_variable X1 A1", "get_value X1 A2"});
    // In the call X meets a and is bound, then b meets c and fails. Control goes to After, so
    // alt_pop is not reached, and the query ends there with success.
    const auto& answers =
        m.ask(1,
              {"alt_push After", "put_structure f/2 A1", "set_variable X1", "set_atom b",
               "put_structure f/2 A2", "set_atom a", "set_atom c", "call eq/2", "alt_pop", "After:"},
              {"X"});
    EXPECT_EQ(testing::describe(answers), "yes 1 [X = a\\r\\n]\n");
}

}  // namespace
}  // namespace vek::machine
