// The heap collection: programs answer, print and fail exactly as on the machine that
// keeps every heap cell, with a collection at every call that also spoils every dead cell
// it finds (so that a root the marking misses shows at once); and a deterministic loop
// whose heap top passes its memory budget many times over runs within it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_fixture.h"
#include "platform/memory_budget.h"

namespace vek::compiler::testing {
namespace {

struct CollectionCase {
    const char* name;
    std::vector<std::string> sentences;  // clauses, directives and queries in order
    machine::Limits limits{};
    // Cells between collections plus 1: every call for most; the big terms every few
    // thousand cells, so that the marking of the whole heap stays cheap.
    int32_t collectEvery = 1;
};

void PrintTo(const CollectionCase& c, std::ostream* out) {
    *out << c.name;
}

// junk(N) leaves some 6 N heap cells that nothing reaches once it returns: enough to
// fill pages between the cells that the programs keep.
const std::vector<std::string> kPrelude = {
    "junk(0) :- !.", "junk(N) :- _ = f(N, g(N, h)), M is N - 1, junk(M).",
    "p(1).", "p(2).", "p(3).",
    "mem(X, [X|_]).", "mem(X, [_|T]) :- mem(X, T).",
    "mklist(0, []) :- !.", "mklist(N, [N|T]) :- M is N - 1, junk(2), mklist(M, T).",
    "len([], N, N).", "len([_|T], A, N) :- A1 is A + 1, len(T, A1, N).",
};

machine::Limits smallHeap() {
    machine::Limits limits;
    limits.heapCells = 30000;
    return limits;
}

// Each case keeps some cells live across calls that leave garbage around them, through
// one of the machine's places for heap addresses: registers, frames, choice points, the
// trail, alternative pairs, renewal records, the fact collection, clauses in the store.
const std::vector<CollectionCase> kCases = {
    {"BacktrackingIntoOlderBindings",
     {"r(X) :- X = a.", "r(X) :- junk(100), X = b(Y, Y).",
      "?- T = t(V, W), junk(200), r(V), junk(300), W = w, print(T), nl, fail.",
      "?- junk(200), p(X), junk(200), Y = f(X, Z), junk(200), print(Y), nl, fail."}},
    {"CutAfterGarbage",
     {"first(X) :- p(X), junk(100), !.", "?- T = t(A, B), junk(300), first(X), junk(300), print(T - X).",
      "?- junk(300), first(X), junk(300), X > 1."}},
    {"IfThenElse",
     {"?- L = [1, 2, 3], junk(300), ( mem(2, L) -> junk(300), R = yes(L) ; R = no ), junk(300), print(L / R).",
      "?- X = s(Y), junk(300), ( mem(9, [1, 2]) -> Y = yes ; junk(300), Y = no(X) ), junk(200), print(X)."}},
    {"Negation",
     {"bad(X) :- junk(200), X = b.", "?- X = f(Y), junk(300), not(bad(a)), junk(300), Y = z, print(X).",
      "?- X = f(Y), junk(300), not(bad(Y)), print(X)."}},
    {"FactCollection",
     {"fact(a).", "fact(b(C, C)).", "fact([x, y]).", "fact(c) :- junk(10).",
      "?- junk(300), factstolist(fact / 1, L), junk(300), print(L).",
      "?- T = t(L), junk(300), factstolist(fact / 1, L), junk(300), mem(E, L), print(T - E), nl, fail."}},
    {"AssertedClauses",
     {"grow(0) :- !.", "grow(N) :- junk(20), assert(g(N, h(N, _))), M is N - 1, grow(M).",
      "?- junk(200), grow(30), junk(300), g(K, Z), print(K - Z), nl, fail.",
      "?- junk(300), assert(kept(f(1, X, X))), junk(300), kept(T), print(T)."}},
    {"RenewedVariables",
     {"loop(N, N) :- !.", "loop(I, N) :- revar(X), X = I, junk(60), print(X), I1 is I + 1, loop(I1, N).",
      "?- loop(0, 5).", "?- repeat, revar(V), junk(300), print(V), nl, !."}},
    {"DeepTerms",
     {"deep(0, z) :- !.", "deep(N, s(T)) :- M is N - 1, junk(1), deep(M, T).",
      "depth(z, N, N) :- !.", "depth(s(T), A, N) :- A1 is A + 1, junk(1), depth(T, A1, N).",
      "?- deep(20000, T), junk(300), depth(T, 0, D), print(D).",
      "?- deep(300, T), junk(300), print(T)."},
     {},
     2000},
    {"LongLists",
     {"?- mklist(20000, L), junk(300), len(L, 0, N), print(N).",
      "?- mklist(40, L), junk(300), print(L), nl, mem(X, L), X < 3, print(X), nl, fail."},
     {},
     2000},
    {"UnboundVariablesPrintTheirAddresses",
     {"?- X = f(A, B, g(C)), junk(500), print(X), nl, Y = h(D, A), junk(300), print(Y).",
      "?- junk(400), p(X), Y = v(Z), junk(200), print(Y), nl, fail."}},
    {"CallOfAGoal",
     {"?- G = p(X), junk(300), call(G), junk(200), print(X), nl, fail.",
      "?- G = mem(E, [a, b]), junk(300), call(G), junk(300), print(E), nl, fail."}},
    {"Errors",
     {"?- X = f(Y), junk(300), Z is foo + 1.", "?- junk(300), print(a), undefined_thing(1), print(b)."}},
    {"HeapOverflow", {"?- T = t(A), junk(200), mklist(10000, L), print(T)."}, smallHeap(), 100},
};

class HeapCollectionTest : public CompilerTest, public ::testing::WithParamInterface<CollectionCase> {
  protected:
    // Every answer of the sentences on a fresh machine, each as one text with the cells
    // it ran.
    std::vector<std::string> answersOf(const CollectionCase& c, bool collect, bool fastPaths) {
        restart(c.limits);
        engine->FastPaths = fastPaths;
        engine->HeapCollection = collect;
        engine->CollectEvery = c.collectEvery;
        engine->PoisonDeadCells = true;
        EXPECT_TRUE(compileAll(kPrelude));
        std::vector<std::string> answers;
        for (const std::string& sentence : c.sentences) {
            const uint64_t before = engine->CellsRun();
            appendAnswersOf(sentence, answers);
            answers.push_back("cells " + std::to_string(engine->CellsRun() - before));
        }
        return answers;
    }
};

TEST_P(HeapCollectionTest, SameAnswersAsWithoutCollection) {
    const CollectionCase& c = GetParam();
    const std::vector<std::string> kept = answersOf(c, false, false);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(engine->HeapCollections(), 0u);
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast paths" : "plain");
        EXPECT_EQ(answersOf(c, true, fast), kept);
        EXPECT_GT(engine->HeapCollections(), 0u);
    }
    EXPECT_EQ(answersOf(c, false, true), kept);
}

INSTANTIATE_TEST_SUITE_P(Programs, HeapCollectionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CollectionCase>& param) { return param.param.name; });

class HeapCollectionUnderBudget : public CompilerTest {
  protected:
    void TearDown() override { platform::setMemoryBudget(0); }
};

// An outer countdown over an inner loop of 1000: the numbers repeat, so only the heap
// grows, by 8 cells an inner step. The heap top ends near 16 million cells (128 MB), eight
// times the budget; without the collection the heap is refused its storage on the way.
TEST_F(HeapCollectionUnderBudget, DeterministicLoopRunsFarPastItsBudget) {
    const std::vector<std::string> program = {
        "count(N, N) :- !.", "count(I, N) :- I1 is I + 1, count(I1, N).",
        "outer(0) :- !.", "outer(K) :- count(0, 1000), K1 is K - 1, outer(K1).",
    };
    constexpr std::size_t kBudget = std::size_t{16} << 20;
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast paths" : "plain");
        for (const bool collect : {true, false}) {
            restart();
            engine->FastPaths = fast;
            engine->HeapCollection = collect;
            ASSERT_TRUE(compileAll(program));
            platform::setMemoryBudget(platform::memoryInUse() + kBudget);
            sink.answers.clear();
            compileAll({"?- outer(2000), X = f(Y), print(Y)."});
            platform::setMemoryBudget(0);
            if (!collect) {
                EXPECT_NE(shared.ErrorText.find("Overflow"), std::string::npos) << shared.ErrorText;
                continue;
            }
            EXPECT_EQ(shared.ErrorText, "");
            ASSERT_EQ(sink.answers.size(), 1u);
            // The fresh variable printed last is the heap top, as its address.
            const std::string& printed = sink.answers[0].printout;
            ASSERT_EQ(printed.rfind("_", 0), 0u) << printed;
            EXPECT_GT(std::stoll(printed.substr(1)) * static_cast<long long>(sizeof(machine::Cell)),
                      6 * static_cast<long long>(kBudget));
        }
    }
}

}  // namespace
}  // namespace vek::compiler::testing
