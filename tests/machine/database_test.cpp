// The database built-ins at the machine level: the clause text that the assert family
// hands to the compiler (through a stand-in for the compiler's hook), the refusals before
// anything is written, the compile-error path, and the built-ins that work on the
// registry alone (retractall, retracta, retractz, retracti, predicateNAC, factstolist,
// code 56). Adding, reordering and finding clauses with the real compiler are covered by
// the golden programs under tests/programs/database/.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "machine/clause_database.h"
#include "machine/engine.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::describe;
using testing::Machine;

using Lines = std::vector<std::string>;

// Variables are written as _ and their heap address; the address is left out.
std::string withoutAddresses(const std::string& line) {
    // The match is plain text, so p(_12) becomes p(_) and an atom such as a_1 would become a_ as
    // well. Expected lines must not hold an underscore followed by digits. Two different variables
    // also look alike afterwards, so these tests cannot tell whether a variable is really shared.
    return std::regex_replace(line, std::regex("_[0-9]+"), "_");
}

// Run a query as the component runs a sentence: answers counted from 1.
const std::vector<testing::Answer>& ask(Machine& m, int vars, const std::vector<std::string>& body,
                                        const std::vector<std::string>& names = {}) {
    // Many tests put several queries to one machine and expect the number 1 in each answer, as in
    // "yes 1 []". Without the reset, that number would depend on how many answers came before.
    m.shared.AnswerCount = 0;
    return m.ask(vars, body, names);
}

// A stand-in for the compiler: records the queued clause text and takes it from the
// queue, then does what the test says (append a clause, report an error, nothing).
struct FakeCompiler {
    // The engine is given the address of link and the handler captures this, so the object has to
    // stay in place while queries run. The tests create it after the Machine it refers to and keep
    // both for the whole test.
    explicit FakeCompiler(Machine& machine) : m(machine) {
        m.engine.compilerLink = &link;
        link.onCompile = [this](SentenceSource source) {
            ++calls;
            // These expectations sit inside the hook because they concern the moment of the call:
            // the text comes from the clause queue, and capture mode is still on while the
            // compiler works. The tests check separately that the mode is off once the built-in is
            // done.
            EXPECT_EQ(source, SentenceSource::ClauseQueue);
            EXPECT_TRUE(m.engine.CaptureMode);
            // Only the text of the latest compile is kept, while calls goes on counting over the
            // life of the object.
            lines.clear();
            // The real queue is emptied here, line by line, before onCompile may lay down code.
            // PopLine hands the lines out in the order in which they were written, which is the
            // order the expected texts use.
            while (!m.engine.clauseLines.empty())
                lines.push_back(withoutAddresses(m.engine.PopLine()));
            // An empty onCompile stands for a sentence that was dropped silently: no clause
            // appears, yet result still reports success. A compile error needs result set to false
            // and, for a message, ErrorText set by onCompile.
            if (onCompile) onCompile();
            return result;
        };
    }
    Machine& m;
    testing::TestLink link;
    int calls = 0;
    Lines lines;
    bool result = true;
    std::function<void()> onCompile;
};

// ---- Clause text ---------------------------------------------------------------------------

struct TextCase {
    const char* name;
    int vars;
    // The argument registers must be loaded from A1 upwards, and the number after the slash in the
    // last line says how many of them the built-in reads.
    std::vector<std::string> body;  // loads the arguments and calls the built-in
    Lines lines;
};

// The head line ends in :- when goals follow and in a full stop when none do. A goal ends in a
// comma, or in a full stop if it is the last. A marker argument gets no line of its own but
// replaces the comma of the goal before it, so the six arguments p(X), q(X), '->', r, ';', s give
// four lines: "p(_) :-", "q(_) ->", "r ;", "s .". The bar is written as a semicolon too. Inside
// not, a ';' item after another item takes the place of the comma, while a leading one stays a
// quoted text.
const TextCase kTexts[] = {
    {"fact with strings",
     0,
     {"put_structure p/3 A1", "set_atom a", R"(set_string "s""t")", "set_string 'q''r'", "builtin asserta/1"},
     {R"(p(a,"s""t",'q''r') .)"}},
    {"atom head", 0, {"put_atom go A1", "builtin assertz/1"}, {"go ."}},
    {"rule shares its variables",
     1,
     {"put_structure p/1 A1", "set_variable X1", "put_structure q/1 A2", "set_value X1", "put_atom r A3",
      "builtin assertz/3"},
     {"p(_) :-", "q(_) ,", "r ."}},
    {"arrow and disjunction markers",
     1,
     {"put_structure p/1 A1", "set_variable X1", "put_structure q/1 A2", "set_value X1",
      "put_sq_string '->' A3", "put_atom r A4", "put_sq_string ';' A5", "put_atom s A6", "builtin asserta/6"},
     {"p(_) :-", "q(_) ->", "r ;", "s ."}},
    {"bar marker",
     0,
     {"put_atom p A1", "put_atom a A2", "put_sq_string '|' A3", "put_atom b A4", "builtin assertz/4"},
     {"p :-", "a ;", "b ."}},
    {"string goal that is no marker adds no line",
     0,
     {"put_atom p A1", "put_atom a A2", "put_sq_string 'note' A3", "put_atom b A4", "builtin assertz/4"},
     {"p :-", "a ,", "b ."}},
    {"negation with a disjunction given as items",
     0,
     {"put_atom p A1", "put_structure not/3 A2", "set_atom a", "set_string ';'", "set_atom b",
      "put_atom c A3", "builtin assertz/3"},
     {"p :-", "not(a  ;  b) ,", "c ."}},
    {"negation as the last goal",
     0,
     {"put_atom p A1", "put_structure not/5 A2", "set_atom a", "set_string ';'", "set_atom b",
      "set_string ';'", "set_atom c", "builtin assertz/2"},
     {"p :-", "not(a  ;  b  ;  c) ."}},
    {"marker text not after a comma is kept",
     0,
     {"put_atom p A1", "put_structure not/2 A2", "set_string ';'", "set_atom b", "builtin assertz/2"},
     {"p :-", "not(';',b) ."}},
    {"group and sequence goals",
     0,
     {"put_atom p A1", "put_group A2", "set_atom a", "set_atom b", "set_end 2", "put_seq A3", "set_atom x",
      "set_atom =", "set_atom y", "set_end 3", "builtin assertz/3"},
     {"p :-", "(a,b) ,", "x = y ."}},
    {"asserti writes from its second argument",
     0,
     {"put_number 1 A1", "put_structure p/1 A2", "set_atom x", "put_atom q A3", "builtin asserti/3"},
     {"p(x) :-", "q ."}},
    {"predicateNdx writes from its second argument",
     1,
     {"put_variable X1 A1", "put_structure p/1 A2", "set_atom x", "builtin predicateNdx/2"},
     {"p(x) ."}},
    {"retract", 0, {"put_structure p/1 A1", "set_atom x", "builtin retract/1"}, {"p(x) ."}},
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter; without
// it a failing case would be shown as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class ClauseText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ClauseText, IsQueuedForTheCompiler) {
    Machine m;
    FakeCompiler compiler(m);
    const TextCase& c = GetParam();
    // The answer is not checked here. No onCompile is set, so no clause is ever added and the
    // built-in has nothing to move or compare; NothingCompiledMovesNothing covers what it answers
    // then.
    ask(m, c.vars, c.body);
    // However many goals the clause has, its text goes to the compiler in one call.
    EXPECT_EQ(compiler.calls, 1);
    EXPECT_EQ(compiler.lines, c.lines);
    // Both flags belong to the engine and outlive the built-in. Capture mode left on would make
    // the built-ins that follow be skipped, and QuoteStrings has to be on again after the clause
    // text was written.
    EXPECT_FALSE(m.engine.CaptureMode);
    EXPECT_TRUE(m.engine.QuoteStrings);
    EXPECT_TRUE(m.engine.clauseLines.empty());
}

INSTANTIATE_TEST_SUITE_P(Database, ClauseText, ::testing::ValuesIn(kTexts), testing::caseName<TextCase>);

// ---- Refused before anything is written ----------------------------------------------------

struct RefusedCase {
    const char* name;
    std::vector<std::string> body;
};

// The rows show what is checked up front. The head must be an atom or a structure; numbers, lists
// and double-quoted strings are no goals; a marker needs a goal before it. The position must be a
// whole number, though predicateNdx also takes a variable, as a row of kTexts shows. In the last
// row X1 is bound to f(X1), a term whose text would have no end, so it has to be noticed before
// writing it.
const RefusedCase kRefused[] = {
    {"head a number", {"put_number 1 A1", "builtin assertz/1"}},
    {"head a string", {"put_sq_string 'p' A1", "builtin asserta/1"}},
    {"goal a number", {"put_atom p A1", "put_number 1 A2", "builtin assertz/2"}},
    {"goal a list", {"put_atom p A1", "put_list A2", "set_atom a", "set_atom b", "builtin assertz/2"}},
    {"goal the empty list", {"put_atom p A1", "put_nil A2", "builtin assertz/2"}},
    {"goal a double-quoted string", {R"(put_atom p A1)", R"(put_dq_string "x" A2)", "builtin retract/2"}},
    {"marker directly after the head",
     {"put_atom p A1", "put_sq_string ';' A2", "put_atom q A3", "builtin asserta/3"}},
    {"arrow directly after the head",
     {"put_atom p A1", "put_sq_string '->' A2", "put_atom q A3", "builtin assertz/3"}},
    {"asserti position not a number", {"put_atom a A1", "put_atom p A2", "builtin asserti/2"}},
    {"asserti position with a fraction", {"put_number 1.5 A1", "put_atom p A2", "builtin asserti/2"}},
    {"predicateNdx position an atom", {"put_atom a A1", "put_atom p A2", "builtin predicateNdx/2"}},
    {"predicateNdx of one argument", {"put_atom p A1", "builtin predicateNdx/1"}},
    {"cyclic head",
     {"put_variable X1 A1", "get_structure f/1 A1", "unify_value X1", "put_value X1 A1",
      "builtin assertz/1"}},
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, FailsWithoutCompiling) {
    Machine m;
    FakeCompiler compiler(m);
    // One variable is reserved for all rows because the cyclic head needs X1; the others leave it
    // unused. No names are passed, so the answer shows an empty binding list either way.
    EXPECT_EQ(describe(ask(m, 1, GetParam().body)), "no 1 []\n");
    EXPECT_EQ(compiler.calls, 0);
    EXPECT_FALSE(m.engine.CaptureMode);
    // A refusal is an ordinary failure that the program can backtrack over, not an error that
    // stops the run.
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

INSTANTIATE_TEST_SUITE_P(Database, Refused, ::testing::ValuesIn(kRefused), testing::caseName<RefusedCase>);

TEST(Database, WithoutACompilerAssertFails) {
    Machine m;
    // No link is set on this machine. Unlike halt, which then simply succeeds, assertz has to
    // fail, since it cannot add the clause.
    EXPECT_EQ(describe(ask(m, 0, {"put_atom p A1", "builtin assertz/1"})), "no 1 []\n");
}

// ---- What the compile did ------------------------------------------------------------------

// p/1 with the clauses p(a), p(b) laid down by the assembler; the fake compiler appends
// p(c) when asked to.
struct TwoClauses : ::testing::Test {
    // Members are initialised in the order of their declaration, so m has to stay declared before
    // compiler, whose constructor already writes to the engine.
    TwoClauses() : compiler(m) {
        m.code.clauses("p/1", 0, {{"get_atom a A1"}, {"get_atom b A1"}});
        // The clause laid down is p(c) whatever text was queued, and it goes to the end of the
        // chain. A test that wants the database to match its query therefore has to assert p(c).
        compiler.onCompile = [this] { m.code.clause("p/1", 0, {"get_atom c A1"}); };
    }
    // Reads p/1 back through the machine itself, with the query factstolist(p/1, L). An empty
    // string means that the query gave no answer, which differs from the "L = []" of a predicate
    // without facts.
    std::string facts() {
        const auto& answers = ask(m, 1,
                                  {"put_seq A1", "set_atom p", "set_atom /", "set_number 1", "set_end 3",
                                   "put_variable X1 A2", "builtin factstolist/2"},
                                  {"L"});
        return answers.empty() ? std::string() : answers[0].result;
    }
    Machine m;
    FakeCompiler compiler;
};

TEST_F(TwoClauses, AppendedClauseIsMovedToThePosition) {
    // The compile makes p(c) the third clause, and asserta then moves it to the front: a, b, c
    // becomes c, a, b.
    EXPECT_EQ(describe(ask(m, 0, {"put_structure p/1 A1", "set_atom c", "builtin asserta/1"})), "yes 1 []\n");
    EXPECT_EQ(facts(), "L = [p(c), p(a), p(b)]\r\n");
    // Here the new clause arrives as number 4 of c, a, b, c and is moved to place 2, which gives
    // c, c, a, b.
    EXPECT_EQ(
        describe(ask(m, 0, {"put_number 2 A1", "put_structure p/1 A2", "set_atom c", "builtin asserti/2"})),
        "yes 1 []\n");
    EXPECT_EQ(facts(), "L = [p(c), p(c), p(a), p(b)]\r\n");
    // Position 5 of what are then five clauses cannot be taken: the clause goes again.
    EXPECT_EQ(
        describe(ask(m, 0, {"put_number 5 A1", "put_structure p/1 A2", "set_atom c", "builtin asserti/2"})),
        "no 1 []\n");
    // The list is back to four facts, so a failed asserti leaves no trace of the clause that was
    // compiled for it.
    EXPECT_EQ(facts(), "L = [p(c), p(c), p(a), p(b)]\r\n");
}

TEST_F(TwoClauses, CompileErrorStopsTheRunAndRemovesWhatWasRegistered) {
    compiler.result = false;
    compiler.onCompile = [this] {
        m.code.clause("p/1", 0, {"get_atom c A1"});
        m.shared.ErrorText = "Syntax Error: something";
    };
    // The nl after asserta is there to be cut off: the run ends at the error and gives no answer
    // at all, not even a no.
    const auto& answers =
        ask(m, 0, {"put_structure p/1 A1", "set_atom c", "builtin asserta/1", "builtin nl/0"});
    EXPECT_TRUE(answers.empty()) << describe(answers);
    EXPECT_TRUE(m.engine.ErrorRaised);
    EXPECT_EQ(m.shared.ErrorText, "Syntax Error: something");
    // The error path leaves the built-in early and has to switch capture mode off as well.
    EXPECT_FALSE(m.engine.CaptureMode);
    // Besides the removal of p(c), this shows that a new query runs normally on the same machine
    // after an error.
    EXPECT_EQ(facts(), "L = [p(a), p(b)]\r\n");
}

// This time the failed compile leaves no clause behind. Removing the last clause on every error
// would take p(b), so the clean-up has to depend on whether a clause was really added.
TEST_F(TwoClauses, CompileErrorAfterTheCompilerUndidItsClauseRemovesNothingMore) {
    compiler.result = false;
    compiler.onCompile = [this] { m.shared.ErrorText = "Syntax Error: something"; };
    ask(m, 0, {"put_structure p/1 A1", "set_atom c", "builtin assertz/1"});
    EXPECT_EQ(m.shared.ErrorText, "Syntax Error: something");
    EXPECT_EQ(facts(), "L = [p(a), p(b)]\r\n");
}

// A sentence that the compiler dropped without a message (as it drops a clause whose
// head names a built-in) added no clause: nothing may be moved or removed.
TEST_F(TwoClauses, NothingCompiledMovesNothing) {
    compiler.onCompile = nullptr;
    // If asserta took the last clause for the new one, it would move p(b) to the front. Retract
    // says no although p(a) exists, because it searches with the compiled clause and there is
    // none.
    for (const char* builtin : {"builtin asserta/1", "builtin retract/1", "builtin assertz/1"})
        EXPECT_EQ(describe(ask(m, 0, {"put_structure p/1 A1", "set_atom a", builtin})), "no 1 []\n")
            << builtin;
    // The same holds for predicateNdx: p(a) is clause 1, but without a compiled clause to compare
    // there is no position to report.
    EXPECT_EQ(
        describe(ask(m, 0,
                     {"put_variable X1 A1", "put_structure p/1 A2", "set_atom a", "builtin predicateNdx/2"})),
        "no 1 []\n");
    EXPECT_EQ(facts(), "L = [p(a), p(b)]\r\n");
}

TEST_F(TwoClauses, RetractAndPredicateNdxCompareWithTheAppendedClause) {
    // The appended clause is p(c): there is no equal clause until one is asserted.
    EXPECT_EQ(describe(ask(m, 0, {"put_structure p/1 A1", "set_atom c", "builtin retract/1"})), "no 1 []\n");
    // From here on the chain is a, b, c, and the p(c) at place 3 is the one the following calls
    // should find.
    EXPECT_EQ(describe(ask(m, 0, {"put_structure p/1 A1", "set_atom c", "builtin assertz/1"})), "yes 1 []\n");
    // The compile adds a second p(c) as clause 4 for the comparison. The search finds the equal
    // one at 3, and that number is bound to N; the compiled copy must not count as the match.
    EXPECT_EQ(
        describe(ask(m, 1,
                     {"put_variable X1 A1", "put_structure p/1 A2", "set_atom c", "builtin predicateNdx/2"},
                     {"N"})),
        "yes 1 [N = 3\\r\\n]\n");
    // With a bound position the found place has to agree: p(c) stands at 3, not at 2, so the query
    // fails.
    EXPECT_EQ(describe(ask(
                  m, 0, {"put_number 2 A1", "put_structure p/1 A2", "set_atom c", "builtin predicateNdx/2"})),
              "no 1 []\n");
    // Retract has to remove two clauses, the p(c) it found and the copy compiled for the search.
    // The list below would still show a p(c) if either stayed, or if one of the predicateNdx calls
    // had left its copy.
    EXPECT_EQ(describe(ask(m, 0, {"put_structure p/1 A1", "set_atom c", "builtin retract/1"})), "yes 1 []\n");
    EXPECT_EQ(facts(), "L = [p(a), p(b)]\r\n");
}

// ---- Predicate indicators --------------------------------------------------------------------

// The lines that load the indicator Name/Arity into register A<reg>.
std::vector<std::string> indicator(const std::string& name, const std::string& arity, int reg = 1) {
    // An indicator is a sequence of three items, not a structure named /; one row of kIndicators
    // checks that the structure is refused. The arity is passed as text so that a case can give
    // 1.5, and reg is 2 for retracti, whose first argument is the position.
    return {"put_seq A" + std::to_string(reg), "set_atom " + name, "set_atom /", "set_number " + arity,
            "set_end 3"};
}

// The left side is taken by value, so it can be extended and returned without touching the
// caller's lines. An operator cannot take a bare brace list as an operand, which is why the rows
// write Lines{...}.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct IndicatorCase {
    const char* name;
    std::vector<std::string> body;
    const char* answer;  // of the query
    const char* facts;   // factstolist(p/1, L) afterwards
};

// Retractall succeeds when the predicate is unknown, since nothing is left to remove, whereas
// retracta fails because it has no clause to take. A malformed indicator fails in both. Positions
// for retracti run from 1 to the number of clauses, here 3, so 0 and 4 are refused. Each row also
// gives the facts afterwards, so a refusal that removed something would show.
const IndicatorCase kIndicators[] = {
    {"retractall", indicator("p", "1") + Lines{"builtin retractall/1"}, "yes 1 []\n", "L = []\r\n"},
    {"abolish", indicator("p", "1") + Lines{"builtin abolish/1"}, "yes 1 []\n", "L = []\r\n"},
    {"retractall of an unknown predicate", indicator("zz", "1") + Lines{"builtin retractall/1"}, "yes 1 []\n",
     "L = [p(a), p(b), p(c)]\r\n"},
    {"retractall of another arity", indicator("p", "2") + Lines{"builtin retractall/1"}, "yes 1 []\n",
     "L = [p(a), p(b), p(c)]\r\n"},
    {"retracta", indicator("p", "1") + Lines{"builtin retracta/1"}, "yes 1 []\n", "L = [p(b), p(c)]\r\n"},
    {"retractz", indicator("p", "1") + Lines{"builtin retractz/1"}, "yes 1 []\n", "L = [p(a), p(b)]\r\n"},
    {"retracti 2", Lines{"put_number 2 A1"} + indicator("p", "1", 2) + Lines{"builtin retracti/2"},
     "yes 1 []\n", "L = [p(a), p(c)]\r\n"},
    {"retracti 4 is out of range",
     Lines{"put_number 4 A1"} + indicator("p", "1", 2) + Lines{"builtin retracti/2"}, "no 1 []\n",
     "L = [p(a), p(b), p(c)]\r\n"},
    {"retracti 0 is out of range",
     Lines{"put_number 0 A1"} + indicator("p", "1", 2) + Lines{"builtin retracti/2"}, "no 1 []\n",
     "L = [p(a), p(b), p(c)]\r\n"},
    {"retracti with a fraction",
     Lines{"put_number 1.5 A1"} + indicator("p", "1", 2) + Lines{"builtin retracti/2"}, "no 1 []\n",
     "L = [p(a), p(b), p(c)]\r\n"},
    {"retracta of an unknown predicate", indicator("zz", "1") + Lines{"builtin retracta/1"}, "no 1 []\n",
     "L = [p(a), p(b), p(c)]\r\n"},
    {"arity with a fraction", indicator("p", "1.5") + Lines{"builtin retractall/1"}, "no 1 []\n",
     "L = [p(a), p(b), p(c)]\r\n"},
    {"name not an atom",
     Lines{"put_seq A1", "set_number 1", "set_atom /", "set_number 1", "set_end 3", "builtin retractall/1"},
     "no 1 []\n", "L = [p(a), p(b), p(c)]\r\n"},
    {"middle not a slash",
     Lines{"put_seq A1", "set_atom p", "set_atom -", "set_number 1", "set_end 3", "builtin retractall/1"},
     "no 1 []\n", "L = [p(a), p(b), p(c)]\r\n"},
    {"arity not a number",
     Lines{"put_seq A1", "set_atom p", "set_atom /", "set_atom a", "set_end 3", "builtin retractall/1"},
     "no 1 []\n", "L = [p(a), p(b), p(c)]\r\n"},
    {"four items",
     Lines{"put_seq A1", "set_atom p", "set_atom /", "set_number 1", "set_atom x", "set_end 4",
           "builtin retractall/1"},
     "no 1 []\n", "L = [p(a), p(b), p(c)]\r\n"},
    {"two items", Lines{"put_seq A1", "set_atom p", "set_atom /", "set_end 2", "builtin retractall/1"},
     "no 1 []\n", "L = [p(a), p(b), p(c)]\r\n"},
    {"a structure", Lines{"put_structure //2 A1", "set_atom p", "set_number 1", "builtin retractall/1"},
     "no 1 []\n", "L = [p(a), p(b), p(c)]\r\n"},
    {"an atom", Lines{"put_atom p A1", "builtin retracta/1"}, "no 1 []\n", "L = [p(a), p(b), p(c)]\r\n"},
};

void PrintTo(const IndicatorCase& c, std::ostream* os) {
    *os << c.name;
}

class Indicators : public ::testing::TestWithParam<IndicatorCase> {};

TEST_P(Indicators, RemoveClauses) {
    Machine m;
    // Three different facts make it visible which clause went: the first, the middle and the last
    // removal each leave another list.
    m.code.clauses("p/1", 0, {{"get_atom a A1"}, {"get_atom b A1"}, {"get_atom c A1"}});
    const IndicatorCase& c = GetParam();
    EXPECT_EQ(describe(ask(m, 0, c.body)), c.answer);
    // The list is read by a second query, also after retractall: a predicate emptied of its
    // clauses gives an empty list, not a failure.
    const auto& answers =
        ask(m, 1, indicator("p", "1") + Lines{"put_variable X1 A2", "builtin factstolist/2"}, {"L"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result, c.facts);
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

INSTANTIATE_TEST_SUITE_P(Database, Indicators, ::testing::ValuesIn(kIndicators),
                         testing::caseName<IndicatorCase>);

// ---- predicateNAC ----------------------------------------------------------------------------

TEST(Database, PredicateNACCountsClausesAndPlaceholders) {
    Machine m;
    m.code.clauses("p/1", 0, {{"get_atom a A1"}, {"get_atom b A1"}, {"get_atom c A1"}});
    m.code.predicate("known/2");  // referred to, no clauses
    // A3 is left unbound here, so the built-in reports the count in C; the caller loads only the
    // name and the arity.
    auto count = [&m](const std::vector<std::string>& load) {
        return describe(ask(m, 1, load + Lines{"put_variable X1 A3", "builtin predicateNAC/3"}, {"C"}));
    };
    EXPECT_EQ(count({"put_atom p A1", "put_number 1 A2"}), "yes 1 [C = 3\\r\\n]\n");
    // The name is matched without regard to case, and the arity 1.9 is cut to 1. The indicator
    // built-ins are stricter and refuse an arity with a fraction.
    EXPECT_EQ(count({"put_atom P A1", "put_number 1.9 A2"}), "yes 1 [C = 3\\r\\n]\n");
    // An unknown predicate has the count 0 and the query still succeeds; a wrong type of argument
    // makes it fail, as in the two cases after the next.
    EXPECT_EQ(count({"put_atom p A1", "put_number 2 A2"}), "yes 1 [C = 0\\r\\n]\n");
    // known/2 has no clauses but was referred to, and the entry made for that reference counts as
    // 1. A result of 1 therefore does not prove that a clause exists.
    EXPECT_EQ(count({"put_atom known A1", "put_number 2 A2"}), "yes 1 [C = 1\\r\\n]\n");
    EXPECT_EQ(count({"put_sq_string 'p' A1", "put_number 1 A2"}), "no 1 []\n");
    EXPECT_EQ(count({"put_atom p A1", "put_atom one A2"}), "no 1 []\n");
    // A bound count is compared.
    EXPECT_EQ(describe(ask(
                  m, 0, {"put_atom p A1", "put_number 1 A2", "put_number 3 A3", "builtin predicateNAC/3"})),
              "yes 1 []\n");
    EXPECT_EQ(describe(ask(
                  m, 0, {"put_atom p A1", "put_number 1 A2", "put_number 2 A3", "builtin predicateNAC/3"})),
              "no 1 []\n");
    ask(m, 0, indicator("p", "1") + Lines{"builtin retractall/1"});
    // Retractall removes the three clauses but leaves one entry as a placeholder, so the count
    // falls to 1 and not to 0.
    EXPECT_EQ(count({"put_atom p A1", "put_number 1 A2"}), "yes 1 [C = 1\\r\\n]\n");
}

// ---- factstolist -----------------------------------------------------------------------------

TEST(Database, FactsToListCollectsFactsInOrderAndSkipsRules) {
    Machine m;
    // p(a, 1).  p(X, Y) :- q(X, Y).  p(b, 2).
    m.code.clauses(
        "p/2", 2,
        {{"get_atom a A1", "get_number 1 A2"},
         {"get_variable X1 A1", "get_variable X2 A2", "put_value X1 A1", "put_value X2 A2", "call q/2"},
         {"get_atom b A1", "get_number 2 A2"}});
    m.code.clause("r/1", 1, {"get_variable X1 A1", "put_value X1 A1", "builtin print/1"});
    auto collect = [&m](const char* name, const char* arity) {
        return describe(
            ask(m, 1, indicator(name, arity) + Lines{"put_variable X1 A2", "builtin factstolist/2"}, {"L"}));
    };
    // The rule between the two facts is passed over without ending the collection, and q/2, which
    // has no clauses, is not called.
    EXPECT_EQ(collect("p", "2"), "yes 1 [L = [p(a, 1), p(b, 2)]\\r\\n]\n");
    EXPECT_EQ(collect("r", "1"), "yes 1 [L = []\\r\\n]\n");
    EXPECT_EQ(collect("zz", "1"), "yes 1 [L = []\\r\\n]\n");
    // The list argument must be unbound; the indicator well formed.
    EXPECT_EQ(describe(ask(m, 0, indicator("p", "2") + Lines{"put_nil A2", "builtin factstolist/2"})),
              "no 1 []\n");
    EXPECT_EQ(describe(ask(m, 1, {"put_atom p A1", "put_variable X1 A2", "builtin factstolist/2"})),
              "no 1 []\n");
    // The caller's registers and continuation are back after the collection.
    m.code.clause(
        "s/1", 1,
        Lines{"get_variable X1 A1"} + indicator("p", "2") +
            Lines{"put_variable X2 A2", "builtin factstolist/2", "put_value X1 A1", "builtin print/1"});
    // The collection runs the clauses of p/2, which load registers and set up environments of
    // their own. X1 of s/1 was filled before it and is printed after it, so the output is "kept"
    // only if the caller's state was put back.
    const auto& answers = ask(m, 0, {"put_atom kept A1", "call s/1"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].printout, "kept");
}

// ---- Code 56 -----------------------------------------------------------------------------------

TEST(Database, Code56ComparesAtomsAndTheHeadClausesOfTwoPredicates) {
    Machine m;
    m.code.clause("a/1", 0, {"get_atom x A1"});
    m.code.clauses("b/1", 0, {{"get_atom x A1"}, {"get_atom y A1"}});
    m.code.clause("c/1", 0, {"get_atom y A1"});
    // The built-in is called by its number, with the argument count 2 in the second field.
    auto compare = [&m](const std::vector<std::string>& load) {
        return describe(ask(m, 0, load + Lines{"builtin #56 #2"}));
    };
    // Atoms compare without regard to case, so x and X are equal.
    EXPECT_EQ(compare({"put_atom x A1", "put_atom X A2"}), "yes 1 []\n");
    EXPECT_EQ(compare({"put_atom x A1", "put_atom y A2"}), "no 1 []\n");
    // The arguments q and r play no part: what is compared is the first clause of each predicate,
    // a(x) with b(x). The second clause b(y) does not matter.
    EXPECT_EQ(compare({"put_structure a/1 A1", "set_atom q", "put_structure b/1 A2", "set_atom r"}),
              "yes 1 []\n");
    EXPECT_EQ(compare({"put_structure a/1 A1", "set_atom q", "put_structure c/1 A2", "set_atom r"}),
              "no 1 []\n");
    // zz/1 has no clause to compare with, which counts as different.
    EXPECT_EQ(compare({"put_structure a/1 A1", "set_atom q", "put_structure zz/1 A2", "set_atom r"}),
              "no 1 []\n");
    // A structure and an atom do not match even when the names agree, and two equal numbers fail
    // as well, so equality of the arguments alone is not enough.
    EXPECT_EQ(compare({"put_structure a/1 A1", "set_atom q", "put_atom a A2"}), "no 1 []\n");
    EXPECT_EQ(compare({"put_number 1 A1", "put_number 1 A2"}), "no 1 []\n");
}

}  // namespace
}  // namespace vek::machine
