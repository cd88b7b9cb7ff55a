// Every store and stack of the machine at its limit, reached with small injected limits
// through whole programs (compiled and run by the real compiler and machine). Each case
// runs a program that fits, then one that needs more than the limit: the second ends with
// the store's run-time message, and the same session runs the next query normally.
//
//   store                 limit (default)           what happens at the limit
//   heap                  268435445 cells           "-- Heap-Stack Overflow --"
//   local stack           268435445 slots           "-- Local Stack Overflow --"
//   trail                 268435445 entries         "-- Trail Overflow --"
//   unification stack     65525 cells               "-- Unification Stack Overflow --"
//   alternative stack     65525 entries             "-- Stack Overflow: too many ";" and "->" --"
//   code store            268435445 cells           "-- Too many codes in one rule(program) --"
//   quoted strings        65525 strings (fixed)     "-- Too many quoted strings --"
//   registry              no limit below 2^31       grows past the 65525 entries an image holds
//   atom table            no limit below 2^31       as the registry
//   number-text table     no limit below 2^31       as the registry
//
// The last three have no message: their indices are 32 bits wide in the machine, and
// only an image is limited to 65525 entries of each (the image loader refuses more).
#include <gtest/gtest.h>

#include <string>

#include "machine/engine.h"
#include "session.h"
#include "store/quoted_store.h"

namespace vek::hostile {
namespace {

using machine::Limits;

struct LimitCase {
    const char* store;
    Limits limits;
    std::string program;
    std::string fits;      // a query that stays below the limit
    std::string tooMuch;   // the same work, larger
    std::string_view message;
    // The code store keeps what was compiled: once full it stays full, and every later
    // sentence ends with its message. Every other store is emptied after a run.
    bool staysFull = false;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.store;
}

const std::string kList =
    "list(0, L, L) :- !.\n"
    "list(N, Acc, L) :- M is N - 1, list(M, [N|Acc], L).\n";

LimitCase limitCases[] = {
    {"heap", Limits{.heapCells = 2000}, kList, "list(20, [], L)", "list(2000, [], L)", machine::kHeapOverflow},
    // Every call pushes an environment frame; a recursion that is not the last goal
    // keeps them all.
    {"local stack", Limits{.localSlots = 600},
     "down(0) :- !.\n"
     "down(N) :- M is N - 1, down(M), true.\n",
     "down(10)", "down(500)", machine::kLocalOverflow},
    // Binding variables made before a choice point trails each of them.
    {"trail", Limits{.trailEntries = 40},
     kList +
         "vars(0, []) :- !.\n"
         "vars(N, [_|T]) :- M is N - 1, vars(M, T).\n"
         "bind([]).\n"
         "bind([x|T]) :- bind(T).\n"
         "choice.\n"
         "choice.\n",
     "vars(10, L), choice, bind(L)", "vars(200, L), choice, bind(L)", machine::kTrailOverflow},
    // f(f(f(a, x), x), x): unifying two such terms keeps one pending pair per level.
    {"unification stack", Limits{.pendingCells = 64},
     "left(0, T, T) :- !.\n"
     "left(N, Acc, T) :- M is N - 1, left(M, f(Acc, x), T).\n",
     "left(10, a, X), left(10, a, Y), X = Y", "left(200, a, X), left(200, a, Y), X = Y",
     machine::kPendingOverflow},
    // An if-then-else keeps its pair of entries while its condition runs; here the
    // condition is the recursive call.
    {"alternative stack", Limits{.altEntries = 40},
     "nest(0) :- !.\n"
     "nest(N) :- M is N - 1, (nest(M) -> true ; fail).\n",
     "nest(5)", "nest(100)", machine::kAltOverflow},
    // Each assert compiles a clause into the code store.
    {"code store", Limits{.codeCells = 3000},
     "grow(0) :- !.\n"
     "grow(N) :- assert(fact(N)), M is N - 1, grow(M).\n",
     "grow(5)", "grow(1000)", machine::kTooManyCodes, true},
};

class StoreLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(StoreLimit, FitsThenOverflowsWithItsMessage) {
    const LimitCase& c = GetParam();
    Session session(c.limits);
    const Outcome loaded = session.run(c.program);
    ASSERT_FALSE(loaded.hasError()) << loaded.error;

    const Outcome fits = session.run("?- " + c.fits + ".");
    EXPECT_FALSE(fits.hasError()) << fits.error;
    ASSERT_FALSE(fits.answers.empty());
    EXPECT_EQ(fits.answers[0].rfind("yes ", 0), 0u) << fits.answers[0];

    const Outcome over = session.run("?- " + c.tooMuch + ".");
    EXPECT_EQ(over.error, c.message);
    EXPECT_EQ(over.answers, std::vector<std::string>{"error "});

    const Outcome again = session.run("?- " + c.fits + ".");
    if (c.staysFull) {
        EXPECT_EQ(again.error, c.message);
        return;
    }
    // The machine is reset after the failed run: the next query runs as before.
    EXPECT_FALSE(again.hasError()) << again.error;
    ASSERT_FALSE(again.answers.empty());
    EXPECT_EQ(again.answers[0].rfind("yes ", 0), 0u);
}

std::string limitName(const ::testing::TestParamInfo<LimitCase>& info) {
    std::string name;
    for (const char* c = info.param.store; *c != 0; ++c)
        name += *c == ' ' ? '_' : *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Limits, StoreLimit, ::testing::ValuesIn(limitCases), limitName);

// A program text larger than the code store: the compiler's cells run out while a clause
// is compiled; the text stops there with the code store's message. The store stays full,
// so every later sentence, a query too, ends with the same message.
TEST(CodeStoreLimit, ProgramTextLargerThanTheStore) {
    Session session(Limits{.codeCells = 200});
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "fact(" + std::to_string(i) + ").\n";
    const Outcome out = session.run(text);
    EXPECT_EQ(out.error, machine::kTooManyCodes);
    EXPECT_EQ(out.answers, std::vector<std::string>{"error "});
    EXPECT_GT(session.engine().registry.CountClauses("fact", 1), 1);
    const Outcome next = session.run("?- fact(0).");
    EXPECT_EQ(next.error, machine::kTooManyCodes);
}

// The quoted-string store holds 65525 strings, whatever the other limits: the next one
// made at run time stops the run with its message.
TEST(QuotedStringLimit, TheNextStringStopsTheRun) {
    Session session;
    const Outcome loaded = session.run(
        "strings(0) :- !.\n"
        "strings(N) :- atomic2SQ(a, _), M is N - 1, strings(M).\n");
    ASSERT_FALSE(loaded.hasError()) << loaded.error;
    const Outcome out = session.run("?- strings(70000).");
    EXPECT_EQ(out.error, store::kTooManyQuoted);
    EXPECT_EQ(out.answers, std::vector<std::string>{"error "});
}

// The registry and the atom and number tables take more entries at run time than an
// image may hold; the last ones made are found and written as they were made.
TEST(TablesPastTheImageLimit, SeventyThousandEntriesEach) {
    Session session;
    const Outcome loaded = session.run(
        "atoms(0) :- !.\n"
        "atoms(N) :- name(N, D), name(A, [a|D]), M is N - 1, atoms(M).\n"
        "numbers(0) :- !.\n"
        "numbers(N) :- X is N + 0.5, M is N - 1, numbers(M).\n"
        "preds(0) :- !.\n"
        "preds(N) :- name(N, D), name(P, [p|D]), T =.. [P, N], assert(T), M is N - 1, preds(M).\n");
    ASSERT_FALSE(loaded.hasError()) << loaded.error;
    const std::size_t atomsBefore = static_cast<std::size_t>(session.engine().atoms.count());

    const Outcome atoms = session.run("?- atoms(70000), name(A, [a, 7, 0, 0, 0, 0]), print(A).");
    EXPECT_FALSE(atoms.hasError()) << atoms.error;
    EXPECT_EQ(atoms.printout, "a70000");
    EXPECT_GE(static_cast<std::size_t>(session.engine().atoms.count()), atomsBefore + 70000);

    const Outcome numbers = session.run("?- numbers(70000), X is 69999 + 0.5, print(X).");
    EXPECT_FALSE(numbers.hasError()) << numbers.error;
    EXPECT_EQ(numbers.printout, "69999.5");
    EXPECT_GT(session.engine().numbers.count(), 70000);

    const Outcome preds = session.run("?- preds(70000), p69999(X), p1(Y), print(X, ' ', Y).");
    EXPECT_FALSE(preds.hasError()) << preds.error;
    // (Two answer variables: the answer's line breaks follow the printed text.)
    EXPECT_EQ(preds.printout.rfind("69999 1", 0), 0u) << preds.printout;
    EXPECT_GT(session.engine().registry.count(), 70000);
}

}  // namespace
}  // namespace vek::hostile
