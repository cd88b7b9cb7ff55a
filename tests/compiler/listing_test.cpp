// Cell-exact listings of single sentences compiled on an empty store (so the sentence
// starts at cell 1): goals, heads, structures, lists, sequences, groups, and the
// control constructs at the top level and inside groups.
#include "compiler_fixture.h"

namespace vek::compiler::testing {
namespace {

// One row of a table: a sentence and the full listing it must compile to. All three members point
// to string literals, which live for the whole run, so rows can be copied freely and own nothing.
struct ListingCase {
    // Becomes the last part of the test's name through the generators below, so it must be made of
    // characters googletest accepts there (letters and digits, no spaces or dashes) and be unique
    // within its table.
    const char* name;
    // A single sentence with its closing full stop. Its opening decides how the listing ends:
    // after "?-" or ":-" the cells close with answer and stop, while a fact or rule closes with
    // deallocate.
    const char* source;
    // Compared as whole text, so spacing counts. The raw string opens directly with "1:" and ends
    // with a newline after the last cell. Cell numbers and jump operands are absolute: one cell
    // more or less early in a sentence renumbers every cell after it and every operand that points
    // past it, so the whole row has to be rewritten.
    const char* cells;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ListingCase. Without it a failing case would be described by the raw bytes of the struct,
// that is, by pointer values.
void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter comes in through WithParamInterface because CompilerTest already brings the
// googletest Test base; TestWithParam would add a second one. googletest constructs a new fixture
// object for each row, so no row depends on the order in which the tables run.
class ListingTest : public CompilerTest, public ::testing::WithParamInterface<ListingCase> {};

// Runs once for each row of every table instantiated below. Only the listing is checked, so a row
// can call goals such as foo/2 that it doesn't define.
TEST_P(ListingTest, CompilesToExactCells) {
    // The sentence is added to the failure message because the listings alone don't show which
    // source produced them.
    EXPECT_EQ(compile(std::string(GetParam().source)), GetParam().cells) << GetParam().source;
}

// Registers are numbered with the sentence's variables first and the temporaries after them;
// allocate counts only the variables. In HeadStructuresListsAndSequences allocate is 3, and the
// temporaries are X4 to X6. There Y and Z get X1 and X2, and X gets X3, although X is written
// first: g(X) is parked in X4 and matched only at cell 19, after the other arguments. Bodies work
// the other way round: an inner term is built before the cell that refers to it, as g(a) in X1
// before f/1. The operand of set_end and unify_end is the number of items, so Y + 1 ends with 3.
const ListingCase kGoalsAndHeads[] = {
    {"QueryGoal", "?- foo(a, X).", R"(1: jump 2
2: allocate 1
3: jump 4
4: put_atom a, A1
5: put_variable X1, A2
6: call foo/2
7: answer
8: stop
)"},
    {"FactWithRepeatedVariable", "p(X, X).", R"(1: jump 2
2: allocate 1
3: jump 4
4: get_variable X1, A1
5: get_value X1, A2
6: deallocate
)"},
    {"NestedStructureBuiltFirst", "?- foo(f(g(a))).", R"(1: jump 2
2: allocate 0
3: jump 4
4: put_structure_x g/1, X1
5: set_atom a
6: put_structure f/1, A1
7: set_value X1
8: call foo/1
9: answer
10: stop
)"},
    {"ListBuiltFromLastElement", "?- foo([a, b]).", R"(1: jump 2
2: allocate 0
3: jump 4
4: put_nil X1
5: put_list X2
6: set_atom b
7: set_value X1
8: put_list A1
9: set_atom a
10: set_value X2
11: call foo/1
12: answer
13: stop
)"},
    {"InfixGoalBecomesBuiltin", "?- X is Y + 1.", R"(1: jump 2
2: allocate 2
3: jump 4
4: put_variable X1, A1
5: put_seq A2
6: set_variable X2
7: set_atom +
8: set_number 1
9: set_end 3
10: builtin is/2
11: answer
12: stop
)"},
    {"NameBeforeBlankAndGroupIsASequence", "?- foo(bar (x)).", R"(1: jump 2
2: allocate 0
3: jump 4
4: put_group X1
5: set_atom x
6: set_end 1
7: put_seq A1
8: set_atom bar
9: set_value X1
10: set_end 2
11: call foo/1
12: answer
13: stop
)"},
    {"ListWithTailAndStrings", "?- foo([X | T], \"dq\", 'sq', 2.5).", R"(1: jump 2
2: allocate 2
3: jump 4
4: put_list A1
5: set_variable X1
6: set_variable X2
7: put_dq_string "dq", A2
8: put_sq_string 'sq', A3
9: put_number 2.5, A4
10: call foo/4
11: answer
12: stop
)"},
    {"EmptyListAndEmptyArguments", "?- foo([], bar()).", R"(1: jump 2
2: allocate 0
3: jump 4
4: put_nil A1
5: put_structure bar/0, A2
6: call foo/2
7: answer
8: stop
)"},
    {"SequenceArgumentsOfAStructureFirst", "?- foo(f(a + b, c)).", R"(1: jump 2
2: allocate 0
3: jump 4
4: put_seq X1
5: set_atom a
6: set_atom +
7: set_atom b
8: set_end 3
9: put_structure f/2, A1
10: set_value X1
11: set_atom c
12: call foo/1
13: answer
14: stop
)"},
    {"GroupArgumentWithStringsInside", "?- foo((a, \"s\")).", R"(1: jump 2
2: allocate 0
3: jump 4
4: put_group A1
5: set_atom a
6: set_string "s"
7: set_end 2
8: call foo/1
9: answer
10: stop
)"},
    {"SymbolNameBeforeGroupIsAnOperator", "?- +(1, 2) = X.", R"(1: jump 2
2: allocate 1
3: jump 4
4: put_group X2
5: set_number 1
6: set_number 2
7: set_end 2
8: put_seq A1
9: set_atom +
10: set_value X2
11: set_end 2
12: put_variable X1, A2
13: builtin =/2
14: answer
15: stop
)"},
    {"HeadStructuresListsAndSequences", "p(f(g(X), a + b), [Y, 2 | Z], 'q').", R"(1: jump 2
2: allocate 3
3: jump 4
4: get_structure f/2, A1
5: unify_variable X4
6: unify_variable X5
7: get_seq X5
8: unify_atom a
9: unify_atom +
10: unify_atom b
11: unify_end 3
12: get_list A2
13: unify_variable X1
14: unify_variable X6
15: get_list X6
16: unify_number 2
17: unify_variable X2
18: get_sq_string 'q', A3
19: get_structure_x g/1, X4
20: unify_variable X3
21: deallocate
)"},
    {"HeadListWithoutTail", "p([a, b]).", R"(1: jump 2
2: allocate 0
3: jump 4
4: get_list A1
5: unify_atom a
6: unify_variable X1
7: get_list X1
8: unify_atom b
9: unify_variable X2
10: get_nil X2
11: deallocate
)"},
    {"HeadSequenceWithStructureItem", "p(a + f(b)).", R"(1: jump 2
2: allocate 0
3: jump 4
4: get_seq A1
5: unify_atom a
6: unify_atom +
7: unify_variable X1
8: unify_end 3
9: get_structure_x f/1, X1
10: unify_atom b
11: deallocate
)"},
    {"HeadGroupAndEmptyList", "p((a, B), []).", R"(1: jump 2
2: allocate 1
3: jump 4
4: get_group A1
5: unify_atom a
6: unify_variable X1
7: unify_end 2
8: get_nil A2
9: deallocate
)"},
    {"AnonymousVariablesAreDistinct", "?- f(_, _) = f(1, 2).", R"(1: jump 2
2: allocate 2
3: jump 4
4: put_structure f/2, A1
5: set_variable X1
6: set_variable X2
7: put_structure f/2, A2
8: set_number 1
9: set_number 2
10: builtin =/2
11: answer
12: stop
)"},
    {"RuleWithBody", "p(X) :- q(X, Y), r(Y).", R"(1: jump 2
2: allocate 2
3: jump 4
4: get_variable X1, A1
5: jump 6
6: put_value X1, A1
7: put_variable X2, A2
8: call q/2
9: put_value X2, A1
10: call r/1
11: deallocate
)"},
};
// The generator names each test after its row, as in
// GoalsAndHeads/ListingTest.CompilesToExactCells/QueryGoal; by default it would be a bare index
// that shifts when a row is inserted.
INSTANTIATE_TEST_SUITE_P(GoalsAndHeads, ListingTest, ::testing::ValuesIn(kGoalsAndHeads),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// These rows chiefly pin the jump operands. The operand of try and retry is the cell of the next
// alternative, and each branch but the last jumps past the whole construct: in
// GroupThreeAlternatives try 7 leads to retry 10, which leads to trust, and both jumps go to 12.
// The operand of alt_push_else is the first cell of the else branch, or, with no else, the cell
// after the then branch, as 8 in GroupIfThenWithoutElse. For a negation alt_push names the cell
// after alt_pop_fail. A cut that opens the body gives neck_cut, a later one cut.
const ListingCase kControl[] = {
    {"TopLevelDisjunctionInRule", "p :- a ; b.", R"(1: jump 2
2: allocate 0
3: jump 4
4: try 7
5: call a/0
6: jump 9
7: trust
8: call b/0
9: deallocate
)"},
    {"TopLevelIfThenElseQuery", "?- c -> d ; e.", R"(1: jump 2
2: allocate 0
3: alt_push_else 8
4: call c/0
5: alt_pop
6: call d/0
7: jump 9
8: call e/0
9: answer
10: stop
)"},
    {"TopLevelIfThenWithoutElse", "?- c -> d.", R"(1: jump 2
2: allocate 0
3: alt_push_else 7
4: call c/0
5: alt_pop
6: call d/0
7: answer
8: stop
)"},
    {"TopLevelThreeAlternatives", "?- a ; b ; c.", R"(1: jump 2
2: allocate 0
3: try 6
4: call a/0
5: jump 11
6: retry 9
7: call b/0
8: jump 11
9: trust
10: call c/0
11: answer
12: stop
)"},
    {"GroupIfThenElse", "?- (c -> d ; e).", R"(1: jump 2
2: allocate 0
3: jump 4
4: alt_push_else 9
5: call c/0
6: alt_pop
7: call d/0
8: jump 10
9: call e/0
10: answer
11: stop
)"},
    {"GroupIfThenWithoutElse", "?- (a -> b).", R"(1: jump 2
2: allocate 0
3: jump 4
4: alt_push_else 8
5: call a/0
6: alt_pop
7: call b/0
8: answer
9: stop
)"},
    {"GroupThreeAlternatives", "?- (a ; b ; c).", R"(1: jump 2
2: allocate 0
3: jump 4
4: try 7
5: call a/0
6: jump 12
7: retry 10
8: call b/0
9: jump 12
10: trust
11: call c/0
12: answer
13: stop
)"},
    {"BarSeparatesAlternativesInGroups", "?- (a | b).", R"(1: jump 2
2: allocate 0
3: jump 4
4: try 7
5: call a/0
6: jump 9
7: trust
8: call b/0
9: answer
10: stop
)"},
    {"NeckCutFirstInBody", "p :- !, q.", R"(1: jump 2
2: allocate 0
3: jump 4
4: jump 5
5: neck_cut
6: call q/0
7: deallocate
)"},
    {"CutLaterInBody", "p :- q, !.", R"(1: jump 2
2: allocate 0
3: jump 4
4: jump 5
5: call q/0
6: cut
7: deallocate
)"},
    {"Negation", "?- not(member(X, L)).", R"(1: jump 2
2: allocate 2
3: jump 4
4: alt_push 9
5: put_variable X1, A1
6: put_variable X2, A2
7: call member/2
8: alt_pop_fail
9: answer
10: stop
)"},
    {"NegatedConjunctionIsDisjunctionOfNegations", "?- not((a, b)).", R"(1: jump 2
2: allocate 0
3: jump 4
4: try 9
5: alt_push 8
6: call a/0
7: alt_pop_fail
8: jump 13
9: trust
10: alt_push 13
11: call b/0
12: alt_pop_fail
13: answer
14: stop
)"},
    {"NotInsideNotCancels", "?- not(not(a)).", R"(1: jump 2
2: allocate 0
3: jump 4
4: call a/0
5: answer
6: stop
)"},
    {"TopLevelAlternativesRenewVariables", "?- X = 1 ; X = 2.", R"(1: jump 2
2: allocate 1
3: try 8
4: put_variable X1, A1
5: put_number 1, A2
6: builtin =/2
7: jump 12
8: trust
9: put_variable X1, A1
10: put_number 2, A2
11: builtin =/2
12: answer
13: stop
)"},
    // Variables of a group with alternatives get their registers, unbound, before the
    // group: the goals after it read them whichever branch ran.
    {"GroupVariablesAreSetBeforeTheGroup", "?- (X = 1 ; X = 2).", R"(1: jump 2
2: allocate 1
3: jump 4
4: set_variable X1
5: try 10
6: put_value X1, A1
7: put_number 1, A2
8: builtin =/2
9: jump 14
10: trust
11: put_value X1, A1
12: put_number 2, A2
13: builtin =/2
14: answer
15: stop
)"},
    {"BranchVariableUsedAfterIfThenElse", "p(X) :- (X > 0 -> Y = pos ; Y = neg), q(Y).", R"(1: jump 2
2: allocate 2
3: jump 4
4: get_variable X1, A1
5: jump 6
6: set_variable X2
7: alt_push_else 16
8: put_value X1, A1
9: put_number 0, A2
10: builtin >/2
11: alt_pop
12: put_value X2, A1
13: put_atom pos, A2
14: builtin =/2
15: jump 19
16: put_value X2, A1
17: put_atom neg, A2
18: builtin =/2
19: put_value X2, A1
20: call q/1
21: deallocate
)"},
    {"AllocateCoversEveryGroupVariable", "?- (a(X, Y) ; b).", R"(1: jump 2
2: allocate 2
3: jump 4
4: set_variable X1
5: set_variable X2
6: try 11
7: put_value X1, A1
8: put_value X2, A2
9: call a/2
10: jump 13
11: trust
12: call b/0
13: answer
14: stop
)"},
    // Top-level alternatives set their variables afresh, each in a register of its own.
    {"TopLevelAlternativesKeepOneRegisterPerVariable", "?- X = 1 ; Y = 2 ; X = 3.", R"(1: jump 2
2: allocate 2
3: try 8
4: put_variable X1, A1
5: put_number 1, A2
6: builtin =/2
7: jump 17
8: retry 13
9: put_variable X2, A1
10: put_number 2, A2
11: builtin =/2
12: jump 17
13: trust
14: put_variable X1, A1
15: put_number 3, A2
16: builtin =/2
17: answer
18: stop
)"},
    {"DirectiveKeepsItsNeckJump", ":- a ; b.", R"(1: jump 2
2: allocate 0
3: try 7
4: jump 5
5: call a/0
6: jump 9
7: trust
8: call b/0
9: answer
10: stop
)"},
};
// A table runs only through an instantiation of its own, so a new one needs a line like this. The
// prefix must differ from GoalsAndHeads, since both instantiate the same suite; it also lets the
// two tables reuse a row name without a clash.
INSTANTIATE_TEST_SUITE_P(Control, ListingTest, ::testing::ValuesIn(kControl),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace vek::compiler::testing
