// The machine's fast paths (clauses passed over by try when their first argument cannot
// match or their numeric guard fails, call targets kept in the call cache, built-ins run
// without a frame, straight runs of cells taken at once, calls, returns and runs that
// follow each other without the run loop between them) must give exactly what the plain
// way gives: every program below runs twice, with the fast paths on and off, and every
// answer (kind, bindings, printed text, error) and the program's tables after it must be
// the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler_fixture.h"
#include "platform/stop_flag.h"

namespace vek::compiler::testing {
namespace {

struct FastPathCase {
    const char* name;
    std::vector<std::string> sentences;  // clauses, directives and queries in order
    bool skips = false;                  // try passes over at least one clause
    machine::Limits limits{};            // the machine's capacities
    const char* expected = nullptr;      // a text that some answer must contain
};

void PrintTo(const FastPathCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<FastPathCase> kCases = {
    {"ListRecursion",
     {"app([], L, L).", "app([H|T], L, [H|R]) :- app(T, L, R).", "nrev([], []).",
      "nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).", "?- nrev([1, 2, 3, 4], R).",
      "?- app(X, Y, [1, 2]).", "?- app([a], b, Z)."},
     true},
    {"ConstantsInRetryChain",
     {"c(a, 1).", "c(b, 2).", "c(c, 3).", "c(d, 4).", "?- c(c, X).", "?- c(d, X).", "?- c(e, X).",
      "?- c(X, Y).", "?- c(b, 2), print(found).", "?- c(5, X)."},
     true},
    {"CutAfterSkippedClause",
     {"f([], none) :- !.", "f([H|_], H) :- !.", "f(_, other).", "?- f([], X).", "?- f([a, b], X).",
      "?- f(foo, X).", "?- f(L, X).", "m2(b).", "m2(c).", "h(a, 1).", "h(_, 2) :- !.",
      "?- m2(X), h(X, R), print(X), fail."},
     true},
    {"Structures",
     {"s(point(X, Y), X).", "s(line(A, B), A).", "s(other, z).", "?- s(line(1, 2), R).", "?- s(other, R).",
      "?- s(nothing, R).", "?- s(point(3, 4), R).", "?- s(T, R)."},
     true},
    {"NumbersAndArithmetic",
     {"fib(0, 0).", "fib(1, 1).", "fib(N, F) :- N > 1, N1 is N - 1, N2 is N - 2, fib(N1, F1), fib(N2, F2), F is F1 + F2.",
      "?- fib(12, F).", "?- fib(1, F).", "?- X is 2 * 3, X > 5, integer(X), print(X)."},
     true},
    {"FirstCallOfTheQuerySkips",
     {"q([], a).", "q([_|_], b).", "?- q([1], X).", "?- q(L, X).", "?- q(x, X).", "?- q([], X), q([2], Y)."},
     true},
    {"InsideIfThenElseAndNegation",
     {"q([], a).", "q([_|_], b).", "m(1).", "m(2).",
      "?- ( q([1], X) -> print(X) ; print(no) ), nl.", "?- not(q(foo, _)), print(negated).",
      "?- ( (m(Y), q([Y], Z)) -> print(Z) ; print(none) ).", "?- ( q(7, X) ; X = alt ), print(X)."},
     true},
    {"BuiltinsAtTheStartOfAQuery",
     {"?- X is 1 + 2.", "?- 1 < 2, print(less).", "?- X = 1 ; X = 2.", "?- var(V), novar(a), atom(a), atomic(1).",
      "?- 3 >= 4.", "?- X == X, a \\== b, a \\= b."},
     false},
    {"NumericBuiltins",
     {"?- X is 1 + 2, print(V), nl, print(X).", "?- X is 7 - 10, Y is X * 2.5, print(Y).", "?- 3 is 1 + 2.",
      "?- X is Y + 1.", "?- X is a + 1, print(X).", "?- X is 1 + 2 + 3, print(X).", "?- X is 2 / 4, print(X).",
      "?- X is 5, Y is X, print(Y).", "?- 1 < 2, 2 =< 2, 3 > 2, 3 >= 4.", "?- 1 < a.", "?- 1.5 >= 1.5, print(V).",
      "?- N = 4, M is N - 1, M > 2, print(M).", "?- X = 2, X is 1 + 1, print(same)."},
     false},
    {"CallsAfterTheDatabaseChanges",
     {"r(0).", "?- r(X).", "?- assertz(r(1)), r(1), print(added).", "?- retract(r(0)), r(Y).",
      "?- retractall(r(_)), r(Z).", "?- assertz(t(1)), t(A).", "?- asserta(r(9)), r(B)."},
     false},
    {"ConstantsUnifiedWithVariables",
     {"p(X, X).", "t(Z, A) :- Z = A.", "m(1).", "m(2).", "?- X = 1, print(X), print(V).",
      "?- a = X, Y = X, print(Y), print(W).", "?- X = Y, Y = \"str\", print(X).", "?- [] = L, print(L), print(W).",
      "?- X = 1, X = 2.", "?- p(1, Y), print(Y), print(W).", "?- p(Y, foo), print(Y).", "?- t(3, R), print(R).",
      "?- m(N), (N = 1 -> V0 = a ; V0 = b), print(V0), fail.", "?- f(X) = f(1), print(X)."},
     false},
    {"IdentityAndUnificationOfPlainTerms",
     {"m(1).", "m(2).", "m(3).", "?- X = 1, X == 1, print(V).", "?- X == Y.", "?- X \\== Y, print(V).",
      "?- X = Y, X == Y, print(X).", "?- 1 == 1.0.", "?- \"ab\" == \"ab\".", "?- \"ab\" == \"AB\".",
      "?- 'ab' \\== \"ab\".", "?- [] == [].", "?- 2 \\== 3, print(V).", "?- X = \"s\", Y = X, print(Y).",
      "?- m(N), N \\== 2, print(N), fail.", "?- m(N), M = N, print(M), print(W), fail.", "?- 1 = 2.",
      "?- X = a, X == a.", "?- T = f(A, B, C), m(N), B = A, C = B, C = N, print(T), fail.",
      "?- m(N), A = B, B = A, A = N, print(B), fail.", "?- T = g(A, B), m(N), A = N, B = A, print(T), fail.",
      "?- T = f(A, B), m(N), (N = 1 -> A = B ; (N = 2 -> B = 7 ; true)), print(T), nl, fail."},
     false},
    {"TryOutcomesKeptAcrossCallsAndChanges",
     {"n(1, a).", "n(2, b).", "n(3, c).", "s(f(_), one).", "s(g(_), two).", "s(f(_, _), three).",
      "?- n(2, X), n(3, Y), n(2, Z), n(1, W), print([X, Y, Z, W]).", "?- n(2.0, X).", "?- n(4, X).",
      "?- s(g(1), A), s(f(2), B), s(f(3, 4), C), s(g(5), D), print([A, B, C, D]).", "?- assertz(n(2, d)).",
      "?- n(2, X), print(X), fail.", "?- retract(n(1, a)), n(1, X).", "?- n(3, X), print(X).", "m(1, a).",
      "m(2, b).", "first :- m(2, X), print(X).", "again :- m(2, X), print(X), fail.", "again.",
      "?- first, assertz(m(2, c)), again."},
     true},
    // Runs of put, set and get_variable cells are taken at once.
    {"StraightCellsBuildTerms",
     {"show(T) :- print(T), nl.", "mk(A, B, p(A, B, [A|B], q(B), [], \"s\", 'q', 2.5)).",
      "?- mk(1, [x], R), show(R).", "?- mk(V, W, R), show(R), print(V), print(W).",
      "?- show(f([1, 2 | T], (a, b), [[], [c]], g(h(i)))).", "?- Y is (2 + 3) * 4 - 1, show(Y).",
      "tail(L, [0|L]).", "?- tail([1], L), show(L).", "?- X = [a|Y], Y = [], show(X).",
      "swap(A, B, B, A).", "?- swap(1, f(2), X, Y), show([X, Y])."},
     false,
     {},
     "p(1, [x], [1, x], q([x]), [], "},
    // Head matching inside runs: read and write mode, failures at each kind of cell.
    {"MatchingCellsInRuns",
     {"p(f(X, [a, 1 | T], g), X, T).", "?- p(f(1, [a, 1, 2], g), A, B), print([A, B]).", "?- p(S, 7, [z]), print(S).",
      "?- p(f(1, [a, 2], g), A, B).", "?- p(f(1, [b | _], g), A, B).", "?- p(f(1, [a, 1], h), A, B).",
      "?- X = [Y | Z], p(f(1, X, g), A, B), print([Y, Z, B]).", "e(a + b * c, r).", "?- e(a + b * c, R), print(R).",
      "?- e(X, R), print(X).", "?- e(a + b, R).", "grp((x, y), ok).", "?- grp((x, y), R), print(R).",
      "?- grp(G, R), print(G).", "same(X, X).", "?- same(f(A, b), f(a, B)), print([A, B]).", "?- same(f(A), g(A)).",
      "n([], [], 0).", "?- n(L, M, Z), print([L, M, Z]).", "?- n([], [x], 0).", "deep(f(g(h(X))), X).",
      "?- deep(f(g(h(1))), Y), print(Y).", "?- deep(T, 2), print(T).", "?- deep(f(g(k(1))), Y).",
      "both(X, f(X, X)).", "?- both(1, f(A, B)), print([A, B]).", "?- both(1, f(A, 2))."},
     false,
     {},
     "[1, [2]]"},
    // The heap fills up inside such a run: the overflow comes at the same cell.
    {"StraightCellsAtTheHeapLimit",
     {"keep(_).", "loop(0) :- !.",
      "loop(N) :- keep(p(N, [N, N, N], q(N, N), [N|N])), print(N), nl, N1 is N - 1, loop(N1).", "?- loop(50).",
      "build(N, f(N, g(N, [N, N]), h(N))).", "loop2(0) :- !.",
      "loop2(N) :- build(N, T), print(N), nl, N1 is N - 1, loop2(N1).", "?- loop2(50)."},
     false,
     machine::Limits{.heapCells = 150},
     "Heap-Stack Overflow"},
    // Bindings recorded on a trail that fills up inside a run of head cells.
    {"TrailFillsInsideARun",
     {"mk(0, []) :- !.", "mk(N, [_ | T]) :- N1 is N - 1, mk(N1, T).", "all([]).",
      "all([a | T]) :- print(x), all(T).", "?- mk(40, L), (true ; true), all(L)."},
     false,
     machine::Limits{.trailEntries = 20},
     "Trail Overflow"},
    // Built-ins that know when backtracking resumes them (by the count of cells run)
    // between calls, returns and runs that follow each other without the loop.
    {"BuiltinsResumedBetweenChainedCalls",
     {"?- assertz(c(0)).", "tick(N) :- c(M), retract(c(M)), N is M + 1, assertz(c(N)).",
      "loop(N) :- repeat, tick(N), N >= 3, !.", "?- loop(N), print(N).", "a2(T, N, X) :- arg(N, T, X).",
      "w(T, N, X) :- a2(T, N, X), X \\== b.", "?- w(f(a, b, c), 1, X), print(X), nl, fail.",
      "u(T, L) :- T =.. L.", "?- u(f(a, b), L), print(L), nl, u(T, [g, 1]), print(T), nl, fail."},
     false,
     {},
     "3"},
    // A cut in a condition drops the choice point that the condition's alternative pair
    // was pushed with; the next choice point takes the same slot, so that a failure of
    // the first clause of s/1 resumes the pair (the else branch), not the second clause.
    // A clause passed over must leave the same outcome.
    {"SkipWhereACutPairSharesTheSlot",
     {"q.", "q.", "s(a).", "s(b).", "p :- q, ( (true, !, s(b)) -> print(then) ; print(else) ).", "?- p.",
      "r :- q, ( (true, !, s(a)) -> print(then) ; print(else) ).", "?- r."},
     false,
     {},
     "else"},
    // Clauses whose guard (a numeric comparison of two arguments, after register moves)
    // fails are passed over; any other kind of argument is left to the clause.
    {"GuardsThatFail",
     {"tk(X, Y, Z, A) :- X =< Y, !, Z = A.",
      "tk(X, Y, Z, A) :- X1 is X - 1, Y1 is Y - 1, Z1 is Z - 1, tk(X1, Y, Z, A1), tk(Y1, Z, X, A2), "
      "tk(Z1, X, Y, A3), tk(A1, A2, A3, A).",
      "?- tk(8, 4, 1, A), print(A).", "?- tk(2.5, 2.0, 1, A).",
      "c(X, Y, low) :- Y > X, !.", "c(X, Y, high) :- X > 10.", "c(X, _, mid) :- X >= 0.", "c(_, _, neg).",
      "?- c(5, 9, R), print(R).", "?- c(20, 1, R), print(R).", "?- c(3, 1, R), print(R).",
      "?- c(-3, -7, R), print(R), fail.", "?- c(3, \"s\", R), print(R).", "?- c(a, 1, R), print(R).",
      "?- c(X, 1, R), print(R).",
      "w(X, Y) :- Y < X.", "w(_, _) :- print(second).", "?- w(1, 2), print(yes).", "?- w(2, 1), print(yes), fail.",
      "?- w(1, 2), 1 < 0."},
     true,
     {},
     "[2]"},
    // A head that unifies two of its arguments (f(N, N)) is passed over when both are
    // constants that cannot unify; numbers compare by value, atoms without regard to
    // letter case, and a quoted atom, a compound term or a variable is left to the clause.
    {"ValueGuardsThatFail",
     {"count(N, N) :- !.", "count(I, N) :- I1 is I + 1, count(I1, N).", "?- count(0, 5), print(counted).",
      "same(X, X, Y) :- !, print(Y).", "same(_, _, _) :- print(-).",
      "?- same(1, 1.0, a), same(2, 3, b), same(1.5, 1.5, c), same(abc, 'ABC', d), same(abc, 'abc', e).",
      "?- same(abc, aBC, f), same(abc, abd, g), same([], [], h), same([], x, i), same(x, [], j).",
      "?- same(1, one, k), same(f(1), f(1), l), same([1], [1], m), same(X, 2, n), Y = 3, same(Y, 3, o).",
      "?- same(1000000000000, 1000000000000, p), same(1000000000000, 1000000000001, q), same(\"s\", s, r).",
      "?- same(1, 2, s), fail."},
     true,
     {},
     "counted"},
    {"DeepSkipsKeepTheirChoicePoints",
     {"k(a, 1).", "k(b, 2).", "k(b, 3).", "k(c, 4).", "k(X, 5).", "?- k(b, N).", "?- k(c, N).", "?- k(z, N).",
      "?- k(b, N), N > 2, print(N)."},
     true},
    // The heap fills up at the pushes of is, before its sum may enter the number table.
    {"IsAtTheHeapLimit",
     {"up(N) :- M is N + 1, up(M).", "?- up(0)."},
     false,
     machine::Limits{.heapCells = 46},
     "Heap-Stack Overflow"},
};

// Runs sentences on a fresh machine with the fast paths on or off.
class FastPathRunner : public CompilerTest {
  protected:
    // The answers in order, each as one text.
    std::vector<std::string> runAll(const std::vector<std::string>& sentences, machine::Limits limits,
                                    bool fastPaths, uint64_t& skipped) {
        restart(limits);
        engine->FastPaths = fastPaths;
        std::vector<std::string> answers;
        for (const std::string& sentence : sentences)
            appendAnswersOf(sentence, answers);
        // What the sentences leave in the program's tables: a number, atom, string or
        // clause added on one way only shows here.
        answers.push_back("tables: " + std::to_string(engine->numbers.count()) + " numbers, " +
                          std::to_string(engine->atoms.count()) + " atoms, " + std::to_string(engine->quoted.count()) +
                          " strings, " + std::to_string(engine->registry.count()) + " entries, code top " +
                          std::to_string(engine->CodeTopOf()));
        skipped = engine->SkippedClauses;
        return answers;
    }
};

class FastPathTest : public FastPathRunner, public ::testing::WithParamInterface<FastPathCase> {
  protected:
    std::vector<std::string> runAll(bool fastPaths, uint64_t& skipped) {
        return FastPathRunner::runAll(GetParam().sentences, GetParam().limits, fastPaths, skipped);
    }
};

TEST_P(FastPathTest, SameAnswersWithAndWithoutFastPaths) {
    uint64_t skippedPlain = 0, skippedFast = 0;
    const std::vector<std::string> plain = runAll(false, skippedPlain);
    const std::vector<std::string> fast = runAll(true, skippedFast);
    ASSERT_GT(plain.size(), 1u);  // answers besides the tables
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(skippedPlain, 0u);
    if (GetParam().skips) {
        EXPECT_GT(skippedFast, 0u);
    }
    if (const char* expected = GetParam().expected) {
        EXPECT_TRUE(std::any_of(plain.begin(), plain.end(),
                                [&](const std::string& answer) { return answer.find(expected) != std::string::npos; }))
            << "no answer contains " << expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FastPathTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FastPathCase>& param) { return param.param.name; });

// A clause passed over writes neither its choice point nor its frame, and its guard
// pushes nothing: at every size of the local stack and of the heap, the overflow must
// come where it comes without passing over, with the same text printed before it.
TEST_F(FastPathRunner, SkipsAtEveryStackAndHeapLimit) {
    // Each program on a machine of its own: an overflow ends the program's later sentences.
    const std::vector<std::vector<std::string>> programs = {
        {"tk(X, Y, Z, A) :- X =< Y, !, Z = A.",
         "tk(X, Y, Z, A) :- print(X), X1 is X - 1, Y1 is Y - 1, Z1 is Z - 1, tk(X1, Y, Z, A1), tk(Y1, Z, X, A2), "
         "tk(Z1, X, Y, A3), tk(A1, A2, A3, A).",
         "app([], L, L).", "app([H|T], L, [H|R]) :- print(H), app(T, L, R).",
         "?- app([1, 2, 3, 4, 5, 6], [7], L), tk(5, 3, 1, A), print(A)."},
        // The deepest frames are those of clauses passed over.
        {"leaf([]).", "leaf([_|_]).", "down(0) :- print(leaf), leaf([x]).", "down(N) :- M is N - 1, down(M).",
         "?- down(3), print(done)."},
        {"g(X, Y) :- X > Y, !.", "g(_, _).", "down(0) :- print(guard), g(1, 2).", "down(N) :- M is N - 1, down(M).",
         "?- down(3), print(done)."},
        {"e(X, Y) :- X = 1, Y == 2.", "e(_, _).", "?- print(start), e(A, B), print(A)."},
        {"count(N, N) :- !.", "count(I, N) :- print(I), I1 is I + 1, count(I1, N).", "?- count(0, 6), print(done)."}};
    std::size_t overflows = 0;
    for (const std::vector<std::string>& sentences : programs) {
        for (int32_t size = 10; size <= 400; ++size) {
            for (const bool local : {true, false}) {
                machine::Limits limits;
                (local ? limits.localSlots : limits.heapCells) = size;
                // A sentence refused at a small size can leave a recursion without its
                // base clause, which last calls run in constant local stack: the heap
                // ends it.
                if (local) limits.heapCells = 1 << 16;
                uint64_t skippedPlain = 0, skippedFast = 0;
                const std::vector<std::string> plain = runAll(sentences, limits, false, skippedPlain);
                const std::vector<std::string> fast = runAll(sentences, limits, true, skippedFast);
                ASSERT_EQ(fast, plain) << (local ? "local slots " : "heap cells ") << size;
                overflows += std::count_if(plain.begin(), plain.end(), [](const std::string& answer) {
                    return answer.find("Overflow") != std::string::npos;
                });
            }
        }
    }
    // The sizes reach both the overflows and the runs that complete.
    EXPECT_GT(overflows, 0u);
}

// A run counts the same cells both ways, also where clauses are passed over, so that a
// cell budget ends it at the same cell; and the fast paths still run under a budget (the
// fuzzers bound every run so).
TEST_F(FastPathRunner, ACellBudgetEndsTheRunAtTheSameCellBothWays) {
    const std::vector<std::string> program = {
        "k(a, 1).", "k(b, 2).", "k(b, 3).", "k(c, 4).", "g(X) :- X > 5.", "g(_).",
        "app([], L, L).", "app([H|T], L, [H|R]) :- app(T, L, R).",
        "count(N, N) :- !.",
        "count(I, N) :- k(c, _), g(I), !, app([a, b, c], [d], _), I1 is I + 1, count(I1, N)."};
    const std::string query = "?- count(0, 30), print(done).";
    // What the query prints and its count of cells, with the budget (0: none).
    auto run = [&](bool fast, uint64_t budget, uint64_t& cells, uint64_t& skipped) {
        restart({});
        engine->FastPaths = fast;
        EXPECT_TRUE(compileAll(program));
        platform::setCellBudget(budget);
        const uint64_t before = engine->CellsRun();
        sink.answers.clear();
        compileAll({query});
        platform::setCellBudget(0);
        cells = engine->CellsRun() - before;
        skipped = engine->SkippedClauses;
        std::string answers;
        for (const auto& answer : sink.answers) answers += std::to_string(static_cast<int>(answer.kind)) + ":" + answer.printout + ";";
        return answers + std::to_string(static_cast<int>(shared.RunState));
    };
    uint64_t cells = 0, fastCells = 0, skipped = 0, fastSkipped = 0;
    const std::string done = run(false, 0, cells, skipped);
    ASSERT_EQ(done, "1:done;0");
    EXPECT_EQ(run(true, 0, fastCells, fastSkipped), done);
    EXPECT_EQ(fastCells, cells);
    EXPECT_GT(fastSkipped, 0u);
    // At every budget both ways stop after the same cells with the same outcome: a
    // budget passed inside a pass-over stops the plain run where the fast one stops.
    bool stopped = false;
    for (uint64_t budget = 1; budget <= cells; budget += budget + 40 < cells ? 7 : 1) {
        uint64_t used = 0, fastUsed = 0;
        const std::string plain = run(false, budget, used, skipped);
        EXPECT_EQ(run(true, budget, fastUsed, fastSkipped), plain) << budget;
        EXPECT_EQ(fastUsed, used) << budget;
        EXPECT_EQ(used, std::min(budget, cells)) << budget;
        stopped = stopped || plain != done;
    }
    EXPECT_TRUE(stopped);
}

// The shared expectations above could hold for two equally wrong runs; these pin what
// the fast way answers.
TEST_F(CompilerTest, FastPathAnswers) {
    ASSERT_TRUE(compileAll({"app([], L, L).", "app([H|T], L, [H|R]) :- app(T, L, R).", "k(a, 1).", "k(b, 2).",
                            "k(b, 3).", "k(c, 4)."}));
    sink.answers.clear();
    ASSERT_TRUE(compileAll({"?- app([1, 2], [3], L)."}));
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(sink.answers[0].kind, machine::AnswerKind::Yes);
    EXPECT_NE(sink.answers[0].result.find("L = [1, 2, 3]"), std::string::npos) << sink.answers[0].result;

    sink.answers.clear();
    ASSERT_TRUE(compileAll({"?- k(b, N), print(N), fail."}));
    ASSERT_FALSE(sink.answers.empty());
    EXPECT_EQ(sink.answers.back().printout, "23");
    EXPECT_GT(engine->SkippedClauses, 0u);
}

}  // namespace
}  // namespace vek::compiler::testing
