// Built-in names as the compiler uses them: goals whose name and arity are in the
// built-in table become built-in calls, others predicate calls; a clause whose head is a
// built-in is dropped.
#include "compiler_fixture.h"
#include "machine/builtins/builtin_table.h"

namespace vek::compiler::testing {
namespace {

using BuiltinNameTest = CompilerTest;

// a1, a2, ..., an as an argument list spread over pieces of 100 arguments.
std::vector<std::string> goalPieces(const std::string& name, int arguments) {
    // For 126 arguments the pieces are the opening "?- name(", a1 to a100 with a comma, and a101
    // to a126 with the closing ").". At least one argument is needed, as the closing text comes
    // from the loop.
    std::vector<std::string> pieces{"?- " + name + "("};
    for (int from = 1; from <= arguments; from += 100) {
        const int to = std::min(arguments, from + 99);
        pieces.push_back(numbered("a", from, to) + (to < arguments ? "," : ")."));
    }
    return pieces;
}

TEST_F(BuiltinNameTest, GoalsByCaseAndArity) {
    // The expected cell carries the table's spelling, not the query's: predicatendx is listed as
    // predicateNdx. A name with the wrong arity is an ordinary call, as random/0 and random/4 show
    // on either side of the accepted 1 and 3.
    const struct {
        const char* query;
        const char* cell;
    } cases[] = {
        {"?- tRUE.", "builtin true/0"},
        {"?- fail.", "builtin fail/0"},
        {"?- atom(a).", "builtin atom/1"},
        {"?- atom.", "call atom/0"},
        {"?- nl(X).", "call nl/1"},
        {"?- print.", "builtin print/0"},
        {"?- print(a, b).", "builtin print/2"},
        {"?- predicateNdx.", "builtin predicateNdx/0"},
        {"?- PREDICATENDX_is_a_variable.", "error: Syntax Error : not a Prolog clause"},
        {"?- predicatendx(a, b, c, d, e, f, g).", "builtin predicateNdx/7"},
        {"?- random.", "call random/0"},
        {"?- random(X).", "builtin random/1"},
        {"?- random(X, Y, Z).", "builtin random/3"},
        {"?- random(A, B, C, D).", "call random/4"},
        {"?- datenow(D, T).", "builtin datenow/2"},
        {"?- dATENOW(D, T).", "call dATENOW/2"},
        {"?- X =.. Y.", "builtin =../2"},
        {"?- X iS 1.", "builtin is/2"},
    };
    for (const auto& c : cases) {
        // Restarting before each query keeps the rows independent of one another.
        restart();
        EXPECT_EQ(callCellOf(c.query), c.cell) << c.query;
    }
}

// One argument past the limit is not an error: the goal turns into a predicate call. The line end
// in the searched text pins the whole arity.
TEST_F(BuiltinNameTest, PrintTakesUpTo126Arguments) {
    const std::string listing126 = compile(goalPieces("print", 126));
    EXPECT_NE(listing126.find(": builtin print/126\n"), std::string::npos) << listing126;
    restart();
    const std::string listing127 = compile(goalPieces("print", 127));
    EXPECT_NE(listing127.find(": call print/127\n"), std::string::npos) << listing127;
}

TEST_F(BuiltinNameTest, TableCaseRules) {
    // BuiltinCode gives 0 for a name it does not find. true matches in any letter case, whereas
    // datenow does not match in capitals.
    EXPECT_EQ(machine::BuiltinCode("TRUE", 0), 1);
    EXPECT_EQ(machine::BuiltinCode("True", 0), 1);
    EXPECT_EQ(machine::BuiltinCode("DATENOW", 2), 0);
    EXPECT_EQ(machine::BuiltinCode("datenow", 2), 120);
}

TEST_F(BuiltinNameTest, ClauseOfABuiltinIsDroppedOthersStored) {
    // nl/0 and =/2 are built-ins, so their clauses leave no head, while nl/1 and atom/0 differ in
    // arity and are stored. Dropping is silent: compileAll still succeeds and ErrorText stays
    // empty.
    ASSERT_TRUE(compileAll({"nl :- true.", "nl(X) :- true.", "X = Y.", "atom :- true."}));
    EXPECT_EQ(engine->registry.FindHead("nl", 0), 0);
    EXPECT_NE(engine->registry.FindHead("nl", 1), 0);
    EXPECT_EQ(engine->registry.FindHead("=", 2), 0);
    EXPECT_NE(engine->registry.FindHead("atom", 0), 0);
    EXPECT_EQ(shared.ErrorText, "");
}

}  // namespace
}  // namespace vek::compiler::testing
