// Terms nested a million levels deep, built at run time by a program, given to every
// operation that walks a term: printing and answer writing, unification, comparison,
// evaluation, assert and the term inspection built-ins. None of them may depend on the
// depth of the C++ stack. The same nesting written in the program text is refused by the
// compiler with its range message instead.
#include <gtest/gtest.h>

#include <string>

#include "session.h"

namespace vek::hostile {
namespace {

constexpr int kDepth = 1000000;

// wN(A, T): T is A wrapped in N functors f/1, for N = 1, 10, ..., 1000000; pN(E0, E):
// E is 1 + (1 + ... E0) with N additions. Built by calls ten at a time, so that no
// number is made for counting.
std::string decadeBuilders(const std::string& prefix, const std::string& step) {
    std::string text = prefix + "1(A, " + step + ").\n";
    const char* vars = "ABCDEFGHIJK";
    for (int n = 10; n <= kDepth; n *= 10) {
        const std::string lower = prefix + std::to_string(n / 10);
        text += prefix + std::to_string(n) + "(A, K) :- ";
        for (int i = 0; i < 10; ++i)
            text += lower + "(" + vars[i] + ", " + vars[i + 1] + ")" + (i < 9 ? ", " : ".\n");
    }
    return text;
}

std::string nestedText(int depth, const std::string& leaf) {
    std::string text;
    text.reserve(static_cast<std::size_t>(3 * depth) + leaf.size());
    for (int i = 0; i < depth; ++i)
        text += "f(";
    text += leaf;
    text.append(static_cast<std::size_t>(depth), ')');
    return text;
}

// The outcomes are compared by hand: a failed comparison of megabyte texts would print
// them whole.
void expectText(const std::string& actual, const std::string& expected, const char* what) {
    EXPECT_TRUE(actual == expected) << what << ": " << actual.size() << " bytes, expected " << expected.size()
                                    << "; begins " << actual.substr(0, 80);
}

class DeepTerms : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        session_ = new Session;
        const Outcome loaded = session_->run(decadeBuilders("w", "f(A)") + decadeBuilders("p", "1 + A"));
        ASSERT_FALSE(loaded.hasError()) << loaded.error;
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    // Runs a goal through a clause of its own, so that the query has no variables to
    // report; the one answer of the query.
    static Outcome prove(const std::string& body) {
        const Outcome defined = session_->run(":- retractall(goal/0).\ngoal :- " + body + ".");
        EXPECT_FALSE(defined.hasError()) << defined.error;
        return session_->run("?- goal.");
    }
    static Session* session_;
};

Session* DeepTerms::session_ = nullptr;

const std::string kMillion = "w" + std::to_string(kDepth);

TEST_F(DeepTerms, PrintAndAnswerWriteEveryLevel) {
    const Outcome out = session_->run("?- " + kMillion + "(a, T), print(T).");
    ASSERT_FALSE(out.hasError()) << out.error;
    ASSERT_EQ(out.answers.size(), 1u);
    const std::string text = nestedText(kDepth, "a");
    expectText(out.printout, text, "printed");
    expectText(out.answers[0], "yes T = " + text + "\r\n", "answer");
}

struct GoalCase {
    const char* what;
    std::string body;
    const char* answer;  // "yes " or "no "
};

TEST_F(DeepTerms, UnificationComparisonAndEvaluation) {
    // = and == evaluate both sides before they compare them, so these also evaluate
    // terms of a million levels (a structure that names no function is its own value).
    const GoalCase cases[] = {
        // Equal terms unify, and the variable at the bottom of one is bound.
        {"unify and ==", kMillion + "(a, T), " + kMillion + "(V, U), T = U, V == a, T == U", "yes "},
        // A difference at the very bottom.
        {"a different leaf", kMillion + "(a, T), " + kMillion + "(b, U), T \\= U", "yes "},
        {"a million additions", "p" + std::to_string(kDepth) + "(0, E), X is E, X == " + std::to_string(kDepth),
         "yes "},
    };
    for (const GoalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = prove(c.body);
        EXPECT_FALSE(out.hasError()) << out.error;
        EXPECT_EQ(out.answers, std::vector<std::string>{c.answer});
    }
}

// functor, arg and =.. look at the outermost level only; what they give is printed.
TEST_F(DeepTerms, TermInspection) {
    const Outcome out = prove(kMillion +
                              "(a, T), functor(T, N, A), arg(1, T, S), T =.. [F, S2], U =.. [g, T], "
                              "print(N, '/', A, ' ', F, ' '), print(S), print(' '), print(S2), print(' '), print(U)");
    EXPECT_FALSE(out.hasError()) << out.error;
    EXPECT_EQ(out.answers, std::vector<std::string>{"yes "});
    const std::string inner = nestedText(kDepth - 1, "a");
    expectText(out.printout, "f/1 f " + inner + " " + inner + " g(" + nestedText(kDepth, "a") + ")", "printed");
}

// assert writes the clause as text and compiles it: a deep term is far more tokens than
// one statement may hold, so the compiler refuses it with its range message, the run
// ends, and the predicate is left without the clause. (The writer is the part that sees
// the depth; a hundred thousand levels keep this case quick.)
TEST_F(DeepTerms, AssertOfADeepTermIsRefusedByTheCompiler) {
    const Outcome out = session_->run("?- w100000(a, T), assert(deep(T)).");
    EXPECT_EQ(out.error, "Range Check Error 6: logic statement is too long");
    EXPECT_EQ(out.answers, std::vector<std::string>{"error "});
    const Outcome after = session_->run("?- deep(X).");
    EXPECT_EQ(after.answers, std::vector<std::string>{"no "}) << after.error;
}

// Nesting written in the program text: the compiler counts tokens and refuses the
// sentence long before its depth matters.
TEST(DeepSourceText, NestingInTheTextIsRefused) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"a million levels in a query", "?- X = " + nestedText(kDepth, "a") + "."},
        {"a million levels in a fact", "deep(" + nestedText(kDepth, "a") + ")."},
        {"a million open parentheses", "?- X = " + std::string(static_cast<std::size_t>(kDepth), '(') + "a."},
        {"a million list brackets", "?- X = " + std::string(static_cast<std::size_t>(kDepth), '[') + "a" +
                                        std::string(static_cast<std::size_t>(kDepth), ']') + "."},
        {"a million levels over many lines", "?- X = " + nestedText(kDepth / 100, "a") + "\n" +
                                                 std::string(static_cast<std::size_t>(kDepth / 100), '\n') + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        const Outcome out = session.run(c.text);
        EXPECT_TRUE(out.hasError());
        EXPECT_EQ(out.answers, std::vector<std::string>{"error "});
        // The machine is usable afterwards.
        const Outcome next = session.run("?- X = f(f(a)).");
        EXPECT_EQ(next.answers, std::vector<std::string>{"yes X = f(f(a))\r\n"}) << next.error;
    }
}

}  // namespace
}  // namespace vek::hostile
