// The trace of a run: the call, exit, redo and fail ports of every call of a user
// predicate, in the order the run passes them, with the goal's depth and its arguments as
// they are at that port.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler_fixture.h"
#include "machine/tracer.h"

namespace vek::compiler::testing {
namespace {

class TracerTest : public CompilerTest {
  protected:
    // The trace of the query after the program, and the query's answers' printouts.
    std::string trace(const std::vector<std::string>& program, const std::string& query) {
        restart();
        std::ostringstream out;
        machine::Tracer tracer(out);
        EXPECT_TRUE(compileAll(program));
        engine->SetTracer(&tracer);
        sink.answers.clear();
        compileAll({query});
        engine->SetTracer(nullptr);
        return out.str();
    }
};

TEST_F(TracerTest, PortsOfARecursion) {
    // After the answer the run looks for another: it goes back into the innermost call,
    // whose second clause fails, and the failure goes out through every level.
    EXPECT_EQ(trace({"app([], L, L).", "app([H|T], L, [H|R]) :- app(T, L, R)."}, "?- app([1], [2], [1, 2])."),
              "  Call: (1) app([1], [2], [1,2])\n"
              "  Call: (2) app([], [2], [2])\n"
              "  Exit: (2) app([], [2], [2])\n"
              "  Exit: (1) app([1], [2], [1,2])\n"
              "  Redo: (2) app([], [2], [2])\n"
              "  Fail: (2) app([], [2], [2])\n"
              "  Fail: (1) app([1], [2], [1,2])\n");
}

TEST_F(TracerTest, RedoAndFailOnBacktracking) {
    // mem/2 exits with its second clause still to try; the test after it fails, and the
    // run goes back into mem/2 (redo, with the binding undone). Trying the next clause
    // of a call that has not exited is no port.
    const std::string text =
        trace({"mem(X, [X|_]).", "mem(X, [_|T]) :- mem(X, T).", "big(X) :- X > 5."}, "?- mem(X, [1, 7]), big(X).");
    EXPECT_EQ(text,
              "  Call: (1) mem(_2, [1,7])\n"
              "  Exit: (1) mem(1, [1,7])\n"
              "  Call: (1) big(1)\n"
              "  Fail: (1) big(1)\n"
              "  Redo: (1) mem(_2, [1,7])\n"
              "  Call: (2) mem(_2, [7])\n"
              "  Exit: (2) mem(7, [7])\n"
              "  Exit: (1) mem(7, [1,7])\n"
              "  Call: (1) big(7)\n"
              "  Exit: (1) big(7)\n"
              "  Redo: (2) mem(_2, [7])\n"
              "  Call: (3) mem(_2, [])\n"
              "  Fail: (3) mem(_2, [])\n"
              "  Fail: (2) mem(_2, [7])\n"
              "  Fail: (1) mem(_2, [1,7])\n");
    EXPECT_EQ(trace({"mem(X, [X|_]).", "mem(X, [_|T]) :- mem(X, T)."}, "?- mem(z, [a])."),
              "  Call: (1) mem(z, [a])\n"
              "  Call: (2) mem(z, [])\n"
              "  Fail: (2) mem(z, [])\n"
              "  Fail: (1) mem(z, [a])\n");
}

TEST_F(TracerTest, ACutAndAnIfThenElseLeaveNoRedo) {
    EXPECT_EQ(trace({"first(X, [X|_]) :- !.", "first(X, [_|T]) :- first(X, T).",
                     "pick(X, Y) :- ( X > 1 -> Y = big ; Y = small ).", "ok(_)."},
                    "?- first(A, [2, 3]), pick(A, B), ok(B)."),
              "  Call: (1) first(_3, [2,3])\n"
              "  Exit: (1) first(2, [2,3])\n"
              "  Call: (1) pick(2, _13)\n"
              "  Exit: (1) pick(2, big)\n"
              "  Call: (1) ok(big)\n"
              "  Exit: (1) ok(big)\n");
}

// A built-in's second solution (functor/3 of an operator sequence gives the principal
// operator, then the sequence's own name) is a choice point of the goal that called it.
TEST_F(TracerTest, ABuiltinsSecondSolutionRedoesItsCaller) {
    const std::string text = trace({"nm(T, F) :- functor(T, F, _).", "ok(_)."}, "?- ok(x), nm(a + b, F), F \\== '+'.");
    EXPECT_EQ(text.find("  Call: (1) ok(x)\n  Exit: (1) ok(x)\n  Call: (1) nm("), 0u) << text;
    EXPECT_NE(text.find("  Redo: (1) nm("), std::string::npos) << text;
    EXPECT_EQ(text.find("Fail: (1) ok(x)"), std::string::npos) << text;
}

// The tracer leaves the answers as they are.
TEST_F(TracerTest, TheAnswersStayTheSame) {
    const std::vector<std::string> program = {"app([], L, L).", "app([H|T], L, [H|R]) :- app(T, L, R)."};
    const std::string query = "?- app(X, Y, [1, 2]), print(X), nl, fail.";
    trace(program, query);
    std::vector<std::string> traced;
    for (const auto& answer : sink.answers) traced.push_back(answer.printout);
    restart();
    ASSERT_TRUE(compileAll(program));
    sink.answers.clear();
    compileAll({query});
    std::vector<std::string> plain;
    for (const auto& answer : sink.answers) plain.push_back(answer.printout);
    EXPECT_EQ(traced, plain);
    ASSERT_FALSE(plain.empty());
}

}  // namespace
}  // namespace vek::compiler::testing
