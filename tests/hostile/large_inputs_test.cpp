// Texts at and past the compiler's sizes: names and strings of a megabyte, statements of
// thousands of tokens, and the variable count of a sentence at its limit. What fits runs;
// what does not gets the compiler's range message, and the next sentence runs as usual.
#include <gtest/gtest.h>

#include <string>

#include "session.h"

namespace vek::hostile {
namespace {

const std::string kMegabyte(std::size_t{1} << 20, 'x');

// Names are cut to 32 characters: a name of a megabyte is its first 32.
TEST(LargeTexts, NameOfAMegabyteKeepsItsFirst32Characters) {
    Session session;
    const Outcome out = session.run("?- X = a" + kMegabyte + ", print(X).");
    EXPECT_FALSE(out.hasError()) << out.error;
    EXPECT_EQ(out.printout, "a" + kMegabyte.substr(0, 31));
    ASSERT_EQ(out.answers.size(), 1u);
    EXPECT_EQ(out.answers[0], "yes X = a" + kMegabyte.substr(0, 31) + "\r\n");
}

// Strings keep every byte: written, compared, converted and asserted as a clause.
TEST(LargeTexts, StringsOfAMegabyte) {
    Session session;
    const std::string dq = "\"" + kMegabyte + "\"";
    const std::string sq = "'" + kMegabyte + "'";
    struct Case {
        const char* what;
        std::string goal;
        std::string printout;
    };
    const Case cases[] = {
        // A double-quoted string is written with its quotes, a single-quoted one without.
        {"printed", "print(" + dq + ")", dq},
        {"single-quoted, printed", "print(" + sq + ")", kMegabyte},
        {"kinds converted", "sQuoteXdQuote(" + sq + ", D), isQuote(D, K), print(K)", "dq"},
        {"compared with a longer one", "compareStr(yes, " + dq + ", \"" + kMegabyte + "y\", R), print(R)", "-1"},
        {"compared with itself", "compareStr(yes, " + dq + ", " + dq + ", R), print(R)", "0"},
        {"a megabyte of characters is no name", "name(A, " + dq + "), print(A)", ""},
        {"asserted and read back", "assert(big(" + dq + ")), big(S), print(S)", dq},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = session.run(":- retractall(big/1).\ngoal :- " + c.goal + ".\n?- goal.\n:- retractall(goal/0).");
        EXPECT_FALSE(out.hasError()) << out.error;
        EXPECT_TRUE(out.printout == c.printout) << out.printout.size() << " bytes: " << out.printout.substr(0, 60);
    }
}

// A query of n goals "true" spread over lines of 50: 2n tokens in all, each top-level
// part only two tokens long.
std::string manyGoals(int goals) {
    std::string text = "?- ";
    for (int i = 1; i <= goals; ++i)
        text += std::string("true") + (i < goals ? (i % 50 == 0 ? ",\n" : ", ") : ".");
    return text;
}

// One top-level part of n list elements spread over lines of 50.
std::string longPart(int elements) {
    std::string text = "?- X = [";
    for (int i = 1; i <= elements; ++i)
        text += std::string("a") + (i < elements ? (i % 50 == 0 ? ",\n" : ", ") : "], true.");
    return text;
}

TEST(LargeTexts, StatementsOfThousandsOfTokens) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // empty: runs
    };
    const Case cases[] = {
        {"2048 goals, 4096 tokens", manyGoals(2048), ""},
        {"10000 goals", manyGoals(10000), ""},
        {"a part of 255 tokens", longPart(127), ""},
        {"a part of 601 tokens", longPart(300), "Range Check Error 7: a sentence is too long"},
        {"a part of 4095 tokens", longPart(2047), "Range Check Error 6: logic statement is too long"},
        // A line without commas is one piece: its tokens are counted by the lexer.
        {"a line of 603 tokens", "?- X is 1" + [] {
             std::string sum;
             for (int i = 0; i < 300; ++i)
                 sum += " + 1";
             return sum;
         }() + ".",
         "Error Too many lexical tokens "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        const Outcome out = session.run(c.text);
        if (c.error.empty()) {
            EXPECT_FALSE(out.hasError()) << out.error;
            ASSERT_FALSE(out.answers.empty());
            EXPECT_EQ(out.answers[0].rfind("yes ", 0), 0u);
        } else {
            EXPECT_EQ(out.error.rfind(c.error, 0), 0u) << out.error.substr(0, 200);
        }
        const Outcome next = session.run("?- X = a.");
        EXPECT_EQ(next.answers, std::vector<std::string>{"yes X = a\r\n"}) << next.error;
    }
}

// A clause or query with n distinct variables, in goals of ten over several lines.
std::string withVariables(const std::string& head, int count) {
    std::string text = head;
    for (int i = 1; i <= count; ++i)
        text += "V" + std::to_string(i) + " = " + std::to_string(i) + (i < count ? (i % 10 == 0 ? ",\n" : ", ") : "");
    return text + ".";
}

TEST(LargeTexts, VariablesOfASentenceAtTheirLimit) {
    struct Case {
        int variables;
        bool fits;
    };
    for (const Case c : {Case{254, true}, Case{255, false}, Case{256, false}}) {
        SCOPED_TRACE(std::to_string(c.variables) + " variables");
        Session session;
        const Outcome clause = session.run(withVariables("many :- ", c.variables) + "\n?- many.");
        const Outcome query = session.run(withVariables("?- ", c.variables));
        if (c.fits) {
            EXPECT_EQ(clause.answers, std::vector<std::string>{"yes "}) << clause.error;
            ASSERT_EQ(query.answers.size(), 1u) << query.error;
            EXPECT_NE(query.answers[0].find("\r\nV254 = 254\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(clause.error, "Range Check Error 5: too many variables used");
            EXPECT_EQ(query.error, "Range Check Error 5: too many variables used");
        }
    }
}

}  // namespace
}  // namespace vek::hostile
