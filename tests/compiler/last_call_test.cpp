// Last calls: a call whose next cell is its clause's deallocate leaves the clause's
// environment before the callee is entered. Programs must answer exactly as on the machine
// that keeps every environment until its deallocate; a deterministic tail recursion runs
// in constant local stack, and a solution of a recursive generator costs the same however
// deep it is found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_fixture.h"

namespace vek::compiler::testing {
namespace {

struct LastCallCase {
    const char* name;
    std::vector<std::string> sentences;  // clauses, directives and queries in order
};

void PrintTo(const LastCallCase& c, std::ostream* out) {
    *out << c.name;
}

// Each shape puts a last call where its environment still matters to something after it:
// a choice point of the clause, an alternative pair of a caller, a cut, a renewal record,
// backtracking into a level whose last call has already been made.
const std::vector<LastCallCase> kCases = {
    {"GeneratorDrivenByFailure",
     {"upto(I, N, I) :- I =< N.", "upto(I, N, X) :- I < N, I1 is I + 1, upto(I1, N, X).",
      "?- upto(1, 5, X), print(X), fail.", "?- upto(1, 3, X).", "?- upto(1, 4, X), X >= 3, print(X)."}},
    {"DisjunctionAsLastGoal",
     {"q(1).", "q(2).", "r(a).", "r(b).", "p(X, Y) :- q(X), ( r(Y) ; Y = c ).", "?- p(X, Y), print(X - Y), fail.",
      "?- p(2, Y)."}},
    {"IfThenElseAsLastGoal",
     {"w(X) :- X > 0.", "s(X, pos) :- w(X).", "s(_, zero).", "c(X, R) :- ( w(X) -> s(X, R) ; s(0, R) ).",
      "?- c(1, R).", "?- c(-1, R).", "?- c(1, R), print(R), fail.", "?- c(-1, zero)."}},
    {"ConditionCallsALastCallThatFails",
     {"deep(0) :- fail.", "deep(N) :- N > 0, M is N - 1, deep(M).", "k(A, B) :- ( deep(3) -> A = y ; A = n ), B = A.",
      "?- k(A, B).", "?- X = 1, ( deep(2) -> print(then) ; print(else(X)) ), nl."}},
    {"NegationOfALastCall",
     {"m(X) :- X = a.", "n(X) :- m(X).", "?- not(n(b)), print(neg).", "?- not(n(a)), print(never).",
      "?- n(Z), print(Z)."}},
    {"CutInTheCallee",
     {"f(X, Y) :- X > 1, !, Y = big.", "f(_, small).", "g(X, Y) :- f(X, Y).", "?- g(2, Y).",
      "?- g(0, Y).", "?- g(2, Y), print(Y), fail."}},
    {"CutAfterAGeneratorInTheSameClause",
     {"n(1).", "n(2).", "n(3).", "h(X) :- n(X), X > 1, !.", "t(X) :- h(X).", "?- t(X).",
      "?- t(X), print(X), fail."}},
    {"CallOfAGoalAsLastGoal",
     {"e(1).", "e(2).", "via(G) :- call(G).", "?- via(e(X)), print(X), fail.", "?- via(nl).", "?- via(e(3))."}},
    {"TailRecursionWithAccumulator",
     {"len([], N, N).", "len([_|T], A, N) :- A1 is A + 1, len(T, A1, N).",
      "sum([], S, S).", "sum([X|T], A, S) :- A1 is A + X, sum(T, A1, S).",
      "?- len([a, b, c, d], 0, N).", "?- sum([1, 2, 3], 0, S), print(S).", "?- len([x], 0, 2)."}},
    {"RenewedVariableInALoop",
     {"loop(N, N) :- !.", "loop(I, N) :- revar(X), X = I, print(X), I1 is I + 1, loop(I1, N).",
      "?- loop(0, 3).", "?- repeat, revar(V), print(V), nl, !."}},
    {"RepeatAndLastCall",
     {"c(N) :- N >= 3.", "r(N) :- repeat, c(N).", "?- r(5), !, print(ok)."}},
    {"FactsAndAssertedClauses",
     {"p(a).", "p(b).", "grow(0) :- !.", "grow(N) :- assert(p(N)), M is N - 1, grow(M).", "?- grow(3).",
      "?- factstolist(p / 1, L).", "?- p(X), print(X), fail."}},
    {"CutInsideACondition",
     {"df :- fail.", "q(1).", "q(2).", "t(X) :- q(Y), ( (X = a, !, df) -> print(then(X, Y)) ; print(else(X, Y)) ), nl.",
      "?- t(a).", "?- t(b)."}},
};

class LastCallTest : public CompilerTest, public ::testing::WithParamInterface<LastCallCase> {
  protected:
    // Every answer of the sentences, each as one text, on a fresh machine.
    std::vector<std::string> answersOf(const std::vector<std::string>& sentences, bool lastCalls, bool fastPaths) {
        restart();
        engine->LastCalls = lastCalls;
        engine->FastPaths = fastPaths;
        std::vector<std::string> answers;
        for (const std::string& sentence : sentences)
            appendAnswersOf(sentence, answers);
        return answers;
    }
};

TEST_P(LastCallTest, SameAnswersAsWithEveryEnvironmentKept) {
    const std::vector<std::string>& sentences = GetParam().sentences;
    const std::vector<std::string> kept = answersOf(sentences, false, false);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(answersOf(sentences, true, false), kept);
    EXPECT_EQ(answersOf(sentences, true, true), kept);
}

INSTANTIATE_TEST_SUITE_P(Programs, LastCallTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LastCallCase>& param) { return param.param.name; });

class LastCallCost : public CompilerTest {
  protected:
    // The cells that the query runs, and its answers' kinds and printed text.
    uint64_t cellsOf(const std::string& query, std::string& printed) {
        printed.clear();
        sink.answers.clear();
        const uint64_t before = engine->CellsRun();
        compileAll({query});
        for (const auto& answer : sink.answers)
            printed += std::to_string(static_cast<int32_t>(answer.kind)) + ":" + answer.printout + ";";
        if (!shared.ErrorText.empty()) printed += "error " + shared.ErrorText;
        return engine->CellsRun() - before;
    }
};

// A count to 20,000 in a local stack of 2,000 slots: each level's frame takes the slot of
// the one before. Keeping every environment overflows.
TEST_F(LastCallCost, TailRecursionRunsInConstantLocalStack) {
    const std::vector<std::string> program = {"count(N, N) :- !.", "count(I, N) :- I1 is I + 1, count(I1, N)."};
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast paths" : "plain");
        machine::Limits limits;
        limits.localSlots = 2000;
        std::string printed;
        restart(limits);
        engine->FastPaths = fast;
        ASSERT_TRUE(compileAll(program));
        cellsOf("?- count(0, 20000), print(done).", printed);
        EXPECT_EQ(printed, "1:done;");

        restart(limits);
        engine->FastPaths = fast;
        engine->LastCalls = false;
        ASSERT_TRUE(compileAll(program));
        cellsOf("?- count(0, 20000), print(done).", printed);
        EXPECT_NE(printed.find("-- Local Stack Overflow --"), std::string::npos) << printed;
    }
}

// Each solution of upto/3 is found one level deeper than the one before; with last calls it
// returns straight to the loop, so every thousand solutions more take the same cells, to
// the cell. Keeping every environment, solution k returns through k frames.
TEST_F(LastCallCost, EverySolutionOfADeepGeneratorCostsTheSame) {
    const std::vector<std::string> program = {"upto(I, N, I) :- I =< N.",
                                              "upto(I, N, X) :- I < N, I1 is I + 1, upto(I1, N, X).",
                                              "loop(N) :- upto(1, N, _), fail.", "loop(_)."};
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast paths" : "plain");
        auto loopCells = [&](bool lastCalls, int n) {
            restart();
            engine->FastPaths = fast;
            engine->LastCalls = lastCalls;
            EXPECT_TRUE(compileAll(program));
            std::string printed;
            const uint64_t cells = cellsOf("?- loop(" + std::to_string(n) + ").", printed);
            EXPECT_EQ(printed, "1:;");
            return static_cast<int64_t>(cells);
        };
        const int64_t second = loopCells(true, 2000);
        EXPECT_EQ(loopCells(true, 3000) - second, second - loopCells(true, 1000));
        const int64_t keptSecond = loopCells(false, 2000);
        EXPECT_GT(loopCells(false, 3000) - keptSecond, 3 * (keptSecond - loopCells(false, 1000)) / 2);
    }
}

}  // namespace
}  // namespace vek::compiler::testing
