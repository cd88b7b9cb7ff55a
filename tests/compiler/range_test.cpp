// The range checks, in pairs: one case at the limit that compiles, one just over it with
// the exact message.
#include "compiler_fixture.h"

namespace vek::compiler::testing {
namespace {

using RangeTest = CompilerTest;

// "?- f(V1..V100), f(V101..V200), " as pieces, then the last part.
std::vector<std::string> withVariables(int count, const std::string& lastPart) {
    std::vector<std::string> pieces;
    for (int from = 1; from <= count; from += 100) {
        const int to = std::min(count, from + 99);
        pieces.push_back((from == 1 ? "?- f(" : "f(") + numbered("V", from, to) + "),");
    }
    pieces.push_back(lastPart);
    return pieces;
}

// items separated by separator, spread over pieces of perPiece items; the first piece
// begins with head and the last ends with tail.
std::vector<std::string> spread(const std::string& head, const std::string& item, int count,
                                const std::string& separator, const std::string& tail, int perPiece = 100) {
    std::vector<std::string> pieces{head};
    for (int from = 0; from < count; from += perPiece) {
        const int n = std::min(perPiece, count - from);
        pieces.push_back(repeated(item, n, separator) + (from + n < count ? separator : tail));
    }
    return pieces;
}

TEST_F(RangeTest, Variables) {
    EXPECT_EQ(compile(withVariables(200, "f(" + numbered("V", 201, 254) + "). ")).rfind("error", 0),
              std::string::npos);
    restart();
    EXPECT_EQ(errorOf(withVariables(200, "f(" + numbered("V", 201, 255) + ").")),
              "Range Check Error 5: too many variables used");
}

TEST_F(RangeTest, TemporariesOfStructures) {
    // 200 variables, then a list two levels down whose cells all take temporaries.
    const std::string list53 = "foo(g([" + repeated("a", 53) + "])).";
    const std::string atLimit = compile(withVariables(200, list53));
    EXPECT_NE(atLimit.find("put_nil X201"), std::string::npos) << atLimit;
    EXPECT_NE(atLimit.find("put_list X254"), std::string::npos) << atLimit;
    restart();
    EXPECT_EQ(errorOf(withVariables(200, "foo(g([" + repeated("a", 54) + "])).")),
              "Range Check Error 2: too many elements in structure(s)");
}

TEST_F(RangeTest, TokensOfOnePart) {
    // foo(a1, ..., a254). is a part of 511 tokens and a goal of 254 arguments.
    const std::string atLimit = compile(spread("?- foo(", "a", 254, ",", ")."));
    EXPECT_NE(atLimit.find("call foo/254"), std::string::npos) << atLimit;
    restart();
    EXPECT_EQ(errorOf(spread("?- foo(", "a", 255, ",", ").")), "Range Check Error 7: a sentence is too long");
}

TEST_F(RangeTest, TokensOfOneTopLevelPart) {
    EXPECT_EQ(errorOf(spread("?- foo([", "a", 2100, ",", "]).")),
              "Range Check Error 6: logic statement is too long");
}

TEST_F(RangeTest, TopLevelAlternatives) {
    const std::string atLimit = compile(spread("?-", "a", 255, ";", "."));
    EXPECT_EQ(atLimit.rfind("error", 0), std::string::npos) << atLimit;
    restart();
    EXPECT_EQ(errorOf(spread("?-", "a", 256, ";", ".")),
              "Range Check Error 4: too many ORs in a logic statement");
}

TEST_F(RangeTest, MessagesOfEveryKind) {
    const char* messages[] = {
        "Range Check Error 1: too many goals in one Rule",
        "Range Check Error 2: too many elements in structure(s)",
        "Range Check Error 3: too many arguments in a sentence",
        "Range Check Error 4: too many ORs in a logic statement",
        "Range Check Error 5: too many variables used",
        "Range Check Error 6: logic statement is too long",
        "Range Check Error 7: a sentence is too long",
        "Range Check Error 8: a sentence is too long to handle",
    };
    for (int kind = 1; kind <= 8; ++kind) {
        coding->clearErrorFlags();
        EXPECT_TRUE(coding->RangeCheck(-5, 10, static_cast<RangeKind>(kind)));
        EXPECT_TRUE(coding->RangeCheck(9, 10, static_cast<RangeKind>(kind)));
        EXPECT_FALSE(coding->RangeCheck(10, 10, static_cast<RangeKind>(kind)));
        EXPECT_EQ(shared.ErrorText, messages[kind - 1]);
    }
}

}  // namespace
}  // namespace vek::compiler::testing
