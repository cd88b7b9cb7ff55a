// The term inspection built-ins at the machine level: the heap operations they use
// (sequences, flattening, lists), the segments and the principal operator of a
// sequence, and how functor, arg and =.. keep or drop the choice point of their second
// solution. What the built-ins give for each kind of term is covered by the golden
// programs under tests/programs/terms/.
#include "machine/builtins/term_inspection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/engine.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::describe;
using testing::Machine;
using testing::Terms;

// ---- Heap operations -----------------------------------------------------------------------

TEST(TermHeap, ItemCountAndNesting) {
    Machine m;
    Terms t(m);
    const Cell inner = t.items(Tag::OpSeq, {t.atom("b"), t.atom("*"), t.atom("c")});
    const Cell outer = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), inner});
    const Cell group = t.items(Tag::Group, {inner});
    EXPECT_EQ(ItemCount(m.engine, inner.value), 3);
    EXPECT_EQ(ItemCount(m.engine, outer.value), 3);
    EXPECT_EQ(ItemCount(m.engine, 0), 0);
    EXPECT_FALSE(HasNestedSequence(m.engine, inner.value));
    EXPECT_TRUE(HasNestedSequence(m.engine, outer.value));

    // Nested sequences are opened at any depth; a group item stays one item.
    const Cell deeper = t.items(Tag::OpSeq, {outer, t.atom("-"), group});
    const int32_t start = m.engine.H + 1;
    EXPECT_EQ(FlattenInto(m.engine, deeper.value), 7);
    std::vector<std::string> names;
    for (int32_t i = 0; i < 6; ++i)
        names.emplace_back(m.engine.atoms.AtomName(m.engine.heapAt(start + i).value));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "+", "b", "*", "c", "-"}));
    EXPECT_EQ(m.engine.heapAt(start + 6), group);
}

TEST(TermHeap, FlattenRefusesASequenceThatContainsItself) {
    Machine m;
    Terms t(m);
    const Cell sequence = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")});
    // The last item is made the sequence itself.
    m.engine.WriteCell(sequence.value + 2, sequence);
    EXPECT_EQ(FlattenInto(m.engine, sequence.value), -1);
    EXPECT_FALSE(m.engine.ErrorRaised);
}

TEST(TermHeap, FlattenOfDeepNestingDoesNotUseTheCStack) {
    Machine m;
    Terms t(m);
    Cell sequence = t.items(Tag::OpSeq, {t.atom("x")});
    const int depth = 200000;
    for (int i = 0; i < depth; ++i)
        sequence = t.items(Tag::OpSeq, {sequence, t.atom("+"), t.atom("x")});
    EXPECT_EQ(FlattenInto(m.engine, sequence.value), 2 * depth + 1);
}

TEST(TermHeap, BuildSequenceCopiesItemsAndStopsAtAnEndMarker) {
    Machine m;
    Terms t(m);
    const Cell source = t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")});
    const Cell copy = BuildSequence(m.engine, source.value + 1, 2);
    EXPECT_TRUE(copy.is(Tag::OpSeq));
    EXPECT_EQ(ItemCount(m.engine, copy.value), 2);
    EXPECT_EQ(m.engine.heapAt(copy.value + 2), Cell::make(Tag::EndMark, 2));
    EXPECT_EQ(m.engine.heapAt(copy.value - 1), copy);
    const Cell group = BuildSequence(m.engine, source.value, 1, Tag::Group);
    EXPECT_TRUE(group.is(Tag::Group));
    EXPECT_FALSE(m.engine.ErrorRaised);

    BuildSequence(m.engine, source.value, 4);  // runs into the end marker
    EXPECT_TRUE(m.engine.ErrorRaised);
    EXPECT_EQ(m.shared.ErrorText, "-- Runtime Error : unrecoverable heap error --");
}

TEST(TermHeap, ListsBuiltCopiedCountedAndIndexed) {
    Machine m;
    Terms t(m);
    const int32_t start = m.engine.H + 1;
    for (const char* name : {"a", "b", "c"})
        m.engine.PushCell(t.atom(name));
    const Cell list = BuildList(m.engine, start, 3);
    ASSERT_TRUE(list.is(Tag::ListPair));
    m.engine.WriteTerm(list);
    m.engine.FlushItems();
    m.engine.EmitText(1, {});
    EXPECT_EQ(m.shared.PrintoutText, "[a, b, c]\r\n");
    EXPECT_TRUE(BuildList(m.engine, start, 0).is(Tag::Nil));

    EXPECT_EQ(ListLength(m.engine, list.value), 3);
    EXPECT_EQ(m.engine.heapAt(NthListItem(m.engine, list.value, 2)), t.atom("b"));
    EXPECT_EQ(m.engine.heapAt(NthListItem(m.engine, list.value, 9)), t.atom("c"));
    const CopiedItems copied = CopyListItems(m.engine, list.value);
    EXPECT_EQ(copied.count, 3);
    EXPECT_EQ(m.engine.heapAt(copied.start + 2), t.atom("c"));

    // A partial list ends at its unbound tail.
    const Cell partial = t.list({t.atom("x"), t.atom("y")}, t.ref(t.var()));
    EXPECT_EQ(ListLength(m.engine, partial.value), 2);
}

TEST(TermHeap, ACyclicListEndsWhereItsTailsLeadBack) {
    Machine m;
    Terms t(m);
    const Cell list = t.list({t.atom("a"), t.atom("b")}, t.nil());
    // The second pair's tail points back at the first pair.
    const int32_t second = m.engine.heapAt(list.value + 1).value;
    m.engine.WriteCell(second + 1, list);
    EXPECT_EQ(ListLength(m.engine, list.value), 2);
    EXPECT_EQ(CopyListItems(m.engine, list.value).count, 2);
    EXPECT_EQ(m.engine.heapAt(NthListItem(m.engine, list.value, 5)), t.atom("b"));
}

// ---- Segments and the principal operator ------------------------------------------------------

struct SegmentCase {
    const char* name;
    std::vector<const char*> items;  // atoms; "#" stands for a number, "_" for a variable
    int segments;
    int principal;  // offset, -1 for none
};

const SegmentCase kSegments[] = {
    {"a + b * c", {"a", "+", "b", "*", "c"}, 1, 1},
    {"a - b - c rightmost", {"a", "-", "b", "-", "c"}, 1, 3},
    {"2 * 3 + 4", {"#", "*", "#", "+", "#"}, 1, 3},
    {"- a prefix", {"-", "a"}, 1, 0},
    {"- 3 + 4 sign then plus", {"-", "#", "+", "#"}, 1, 2},
    {"a b two segments", {"a", "b"}, 2, -1},
    {"a + - b", {"a", "+", "-", "b"}, 2, 2},
    {"_ sin _", {"_", "sin", "_"}, 1, 1},
    {"SIN in capitals", {"_", "SIN", "_"}, 1, 1},
    {"a mod b", {"a", "mod", "b"}, 1, 1},
    {"single item", {"a"}, 1, -1},
    {"a + trailing", {"a", "+"}, 1, 1},
    {"a b c", {"a", "b", "c"}, 3, -1},
};

void PrintTo(const SegmentCase& c, std::ostream* os) {
    *os << c.name;
}

class Segments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(Segments, CountAndPrincipal) {
    Machine m;
    Terms t(m);
    const SegmentCase& c = GetParam();
    std::vector<Cell> cells;
    for (const char* item : c.items) {
        if (std::string(item) == "#")
            cells.push_back(t.number("3"));
        else if (std::string(item) == "_")
            cells.push_back(t.ref(t.var()));
        else
            cells.push_back(t.atom(item));
    }
    const Cell sequence = t.items(Tag::OpSeq, cells);
    const auto count = static_cast<int32_t>(cells.size());
    EXPECT_EQ(SegmentCount(m.engine, sequence.value, count), c.segments);
    EXPECT_EQ(PrincipalOperator(m.engine, sequence.value, count), c.principal);
}

INSTANTIATE_TEST_SUITE_P(TermHeap, Segments, ::testing::ValuesIn(kSegments), testing::caseName<SegmentCase>);

// An atom reached through a reference is an operator for the principal operator, but
// not for the segments, which look at the items themselves.
TEST(TermHeap, SegmentsDoNotFollowReferences) {
    Machine m;
    Terms t(m);
    const int32_t plus = t.var();
    m.engine.WriteCell(plus, t.atom("+"));
    const Cell sequence = t.items(Tag::OpSeq, {t.atom("a"), t.ref(plus), t.atom("b")});
    EXPECT_EQ(SegmentCount(m.engine, sequence.value, 3), 3);
    EXPECT_EQ(PrincipalOperator(m.engine, sequence.value, 3), 1);
}

// ---- The second solution's choice point ----------------------------------------------------------

// A clause probe :- <load the arguments>, <the built-in>, print(X2): the query calls it
// and fails into it, so that every solution prints X2.
struct Probe {
    Probe(const std::vector<std::string>& load, const char* builtin) {
        std::vector<std::string> body = load;
        body.push_back(builtin);
        body.push_back("put_value X2 A1");
        body.push_back("builtin print/1");
        const int32_t choice = m.code.clause("probe/0", 3, body);
        // The clause starts with its choice cell and its allocate cell.
        callCell = choice + 2 + static_cast<int32_t>(load.size());
    }
    // What all solutions printed, each followed by a blank.
    std::string solutions() {
        const auto& answers =
            m.ask(0, {"call probe/0", "put_sq_string ' ' A1", "builtin print/1", "builtin fail/0"});
        return answers.empty() ? std::string() : answers.back().printout;
    }
    bool markerLeft() const {
        int32_t value = 0;
        return m.engine.FindMarker(callCell, value);
    }
    Machine m;
    int32_t callCell = 0;
};

TEST(SecondSolution, OneSegmentSequenceGivesTwoSolutions) {
    Probe probe({"put_seq A1", "set_atom a", "set_atom +", "set_atom b", "set_end 3", "put_variable X2 A2",
                 "put_variable X3 A3"},
                "builtin functor/3");
    EXPECT_EQ(probe.solutions(), "+ .. ");
    EXPECT_FALSE(probe.markerLeft());
    EXPECT_FALSE(probe.m.engine.ErrorRaised) << probe.m.shared.ErrorText;
}

// A first solution whose choice point is cut away leaves its marker behind; a later
// plain call of the same cell is a first solution again, not the second one.
TEST(SecondSolution, LeftOverMarkerDoesNotMakeAPlainCallASecondSolution) {
    Probe probe({"put_seq A1", "set_atom a", "set_atom +", "set_atom b", "set_end 3", "put_variable X2 A2",
                 "put_variable X3 A3"},
                "builtin functor/3");
    // probe2 :- probe, !.  The cut removes the choice point of functor's second solution.
    probe.m.code.clause("probe2/0", 0, {"call probe/0", "cut"});
    const auto& first = probe.m.ask(0, {"call probe2/0"});
    ASSERT_EQ(first.size(), 1u) << describe(first);
    EXPECT_EQ(first[0].printout, "+");
    EXPECT_TRUE(probe.markerLeft());
    const auto& second = probe.m.ask(0, {"call probe2/0"});
    ASSERT_EQ(second.size(), 1u) << describe(second);
    EXPECT_EQ(second[0].printout, "+");
}

struct OneSolutionCase {
    const char* name;
    std::vector<std::string> load;
    const char* builtin;
    const char* solutions;
};

void PrintTo(const OneSolutionCase& c, std::ostream* os) {
    *os << c.name;
}

const OneSolutionCase kOneSolution[] = {
    {"structure",
     {"put_structure f/1 A1", "set_atom x", "put_variable X2 A2", "put_variable X3 A3"},
     "builtin functor/3",
     "f "},
    {"two segments",
     {"put_seq A1", "set_atom a", "set_atom b", "set_end 2", "put_variable X2 A2", "put_variable X3 A3"},
     "builtin functor/3",
     ".. "},
    {"unbound term built",
     {"put_variable X2 A1", "put_atom foo A2", "put_number 0 A3"},
     "builtin functor/3",
     "foo "},
    {"arg of a list pair",
     {"put_number 1 A1", "put_list A2", "set_atom h", "set_atom t", "put_variable X2 A3"},
     "builtin arg/3",
     "h "},
    {"univ of an atom", {"put_atom abc A1", "put_variable X2 A2"}, "builtin =../2", "[abc] "},
    {"failing first solution of a structure",
     {"put_structure f/1 A1", "set_atom x", "put_atom g A2", "put_variable X2 A3"},
     "builtin functor/3",
     ""},
};

class OneSolution : public ::testing::TestWithParam<OneSolutionCase> {};

TEST_P(OneSolution, DropsTheChoicePointAndItsMarker) {
    const OneSolutionCase& c = GetParam();
    Probe probe(c.load, c.builtin);
    EXPECT_EQ(probe.solutions(), c.solutions);
    EXPECT_FALSE(probe.markerLeft());
    EXPECT_FALSE(probe.m.engine.ErrorRaised) << probe.m.shared.ErrorText;
}

INSTANTIATE_TEST_SUITE_P(SecondSolution, OneSolution, ::testing::ValuesIn(kOneSolution),
                         testing::caseName<OneSolutionCase>);

}  // namespace
}  // namespace vek::machine
