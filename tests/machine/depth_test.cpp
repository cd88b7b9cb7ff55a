// Size and depth: a recursion of a million calls, a list of 100,000 elements built,
// unified and printed, and a structure nested a million levels unified and printed. None
// of these may depend on the depth of the C++ stack.
#include <gtest/gtest.h>

#include <string>

#include "machine/engine.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::Machine;

// Cells that build f(f(...f(leaf)...)) with depth functors into register X<into>,
// alternating the registers into and scratch.
std::vector<std::string> nested(const char* functor, const char* leaf, int depth, int into, int scratch) {
    std::vector<std::string> body;
    body.reserve(static_cast<std::size_t>(2 * depth));
    // The innermost structure goes into the register that, after the alternation, leaves
    // the outermost one in `into`.
    int current = depth % 2 == 1 ? into : scratch;
    body.push_back("put_structure_x " + std::string(functor) + " X" + std::to_string(current));
    body.push_back("set_atom " + std::string(leaf));
    for (int level = 1; level < depth; ++level) {
        const int next = current == into ? scratch : into;
        body.push_back("put_structure_x " + std::string(functor) + " X" + std::to_string(next));
        body.push_back("set_value X" + std::to_string(current));
        current = next;
    }
    return body;
}

TEST(Depth, MillionCallsOfARecursivePredicate) {
    constexpr int kDepth = 1000000;
    Machine m;
    // walk(z) :- !.   walk(s(X)) :- walk(X).
    // (The choice point of each call is gone before the recursive call: the first
    // clause fails, trust drops it.)
    m.code.clauses("walk/1", 1,
                   {{"get_atom z A1", "neck_cut"},
                    {"get_structure s/1 A1", "unify_variable X1", "put_value X1 A1", "call walk/1"}});
    std::vector<std::string> body = nested("s/1", "z", kDepth, 1, 2);
    body.emplace_back("put_value X1 A1");
    body.emplace_back("call walk/1");
    EXPECT_EQ(testing::describe(m.ask(2, body)), "yes 1 []\n");
    EXPECT_FALSE(m.engine.ErrorRaised) << m.shared.ErrorText;
}

TEST(Depth, ListOfHundredThousandElementsBuiltUnifiedAndPrinted) {
    constexpr int kLength = 100000;
    Machine m;
    // L = [1, ..., n] into X1 (through X3/X4); then [1, ..., n-1|T] with T in X2 (through
    // X5/X6); unify the two.
    std::vector<std::string> body{"put_nil X3"};
    int current = 3;
    for (int i = kLength; i >= 1; --i) {
        const int next = current == 3 ? 4 : 3;
        body.push_back("put_list X" + std::to_string(next));
        body.push_back("set_number " + std::to_string(i));
        body.push_back("set_value X" + std::to_string(current));
        current = next;
    }
    body.push_back("put_value X" + std::to_string(current) + " A1");
    body.emplace_back("get_variable X1 A1");
    body.emplace_back("set_variable X2");
    current = 2;
    for (int i = kLength - 1; i >= 1; --i) {
        const int next = current == 5 ? 6 : 5;
        body.push_back("put_list X" + std::to_string(next));
        body.push_back("set_number " + std::to_string(i));
        body.push_back("set_value X" + std::to_string(current));
        current = next;
    }
    body.push_back("put_value X" + std::to_string(current) + " A1");
    body.emplace_back("get_value X1 A1");

    const auto& answers = m.ask(6, body, {"L", "T"});
    std::string expected = "L = [";
    for (int i = 1; i <= kLength; ++i)
        expected += (i > 1 ? ", " : "") + std::to_string(i);
    expected += "]\r\nT = [" + std::to_string(kLength) + "]\r\n";
    ASSERT_EQ(answers.size(), 1u) << m.shared.ErrorText;
    EXPECT_EQ(answers[0].kind, AnswerKind::Yes);
    EXPECT_TRUE(answers[0].result == expected) << answers[0].result.substr(0, 200);
}

TEST(Depth, StructureNestedAMillionLevelsUnifiedAndPrinted) {
    constexpr int kDepth = 1000000;
    Machine m;
    // X = f(f(...f(a)...)) built twice, the second copy with a variable at the bottom;
    // unifying them binds the variable, then X is printed.
    std::vector<std::string> body = nested("f/1", "a", kDepth, 1, 3);
    std::vector<std::string> second = nested("f/1", "a", kDepth - 1, 4, 5);
    // The second copy's innermost argument is the variable Y (X2) instead of f(a).
    second[1] = "set_variable X2";
    body.insert(body.end(), second.begin(), second.end());
    body.emplace_back("put_value X4 A1");
    body.emplace_back("get_value X1 A1");

    const auto& answers = m.ask(5, body, {"X", "Y"});
    std::string expected = "X = ";
    expected.reserve(static_cast<std::size_t>(3 * kDepth + 32));
    for (int i = 0; i < kDepth; ++i)
        expected += "f(";
    expected += "a";
    expected.append(static_cast<std::size_t>(kDepth), ')');
    expected += "\r\nY = f(a)\r\n";
    ASSERT_EQ(answers.size(), 1u) << m.shared.ErrorText;
    EXPECT_EQ(answers[0].kind, AnswerKind::Yes);
    EXPECT_TRUE(answers[0].result == expected) << answers[0].result.substr(0, 200);
}

TEST(Depth, DeeplyNestedCycleIsReportedWithoutCrash) {
    constexpr int kDepth = 200000;
    Machine m;
    m.code.clause("eq/2", 1, {"get_variable X1 A1", "get_value X1 A2"});
    // X = f(f(...f(X)...)): a cycle closing a long way down.
    std::vector<std::string> body = nested("f/1", "a", kDepth, 3, 4);
    body[1] = "set_variable X1";
    body.emplace_back("put_value X1 A1");
    body.emplace_back("put_value X3 A2");
    body.emplace_back("call eq/2");
    const auto& answers = m.ask(4, body, {"X"});
    ASSERT_EQ(answers.size(), 1u) << m.shared.ErrorText;
    EXPECT_EQ(answers[0].kind, AnswerKind::No);
    std::string expected = "X = ";
    for (int i = 0; i < kDepth; ++i)
        expected += "f(";
    expected += "recursive_occurrence_error";
    expected.append(static_cast<std::size_t>(kDepth), ')');
    expected += "\r\n";
    EXPECT_TRUE(answers[0].result == expected) << answers[0].result.substr(0, 200);
}

}  // namespace
}  // namespace vek::machine
