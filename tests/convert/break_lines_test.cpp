// Tests of the line breaker: where long lines are cut, that quoted texts and comments
// are never cut and keep their line breaks, and that the file converter's facts read
// the same after breaking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/fact_checker.h"
#include "convert/markup.h"
#include "convert/query_convert.h"

namespace vek::convert {
namespace {

using testing::FactReader;
using testing::Term;

// A text of `length` characters `fill` with the given signs at 1-based positions.
std::string lineWith(std::size_t length, std::vector<std::pair<std::size_t, char>> signs = {},
                     char fill = 'x') {
    std::string line(length, fill);
    for (auto [position, sign] : signs)
        line[position - 1] = sign;
    return line;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find("\r\n", begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 2;
    }
    return lines;
}

struct CutCase {
    const char* name;
    std::string text;
    std::vector<std::size_t> lengths;  // of the resulting lines
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakLongLinesCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(BreakLongLinesCuts, CutsWhereExpected) {
    const CutCase& c = GetParam();
    const std::string broken = BreakLongLines(c.text);
    std::vector<std::size_t> lengths;
    std::string joined;
    for (const std::string& line : linesOf(broken)) {
        lengths.push_back(line.size());
        joined += line;
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(joined, c.text);  // only line breaks are added
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BreakLongLinesCuts,
    ::testing::Values(
        CutCase{"Short", "abc", {3}}, CutCase{"Length254", lineWith(254, {{150, ','}}), {254}},
        CutCase{"Length255", lineWith(255, {{150, ','}}), {150, 105}},
        CutCase{"BraceBeforeComma", lineWith(300, {{180, ','}, {120, '}'}}), {120, 180}},
        CutCase{"HighestOfAKind", lineWith(300, {{110, ','}, {190, ','}, {199, ' '}}), {190, 110}},
        CutCase{"SemicolonBeforeComma", lineWith(300, {{110, ';'}, {190, ','}}), {110, 190}},
        CutCase{"ParenAndBracketAreOneKind", lineWith(300, {{150, ')'}, {170, ']'}, {190, ' '}}), {170, 130}},
        CutCase{"BlankLast", lineWith(300, {{150, ' '}}), {150, 150}},
        // Without a sign from 100 to 200 the cut falls between two tokens.
        CutCase{"BetweenTokens", lineWith(300, {{150, '+'}}), {150, 150}},
        CutCase{"SymbolAtomNotSplit", lineWith(300, {{200, ':'}, {201, '-'}}), {199, 101}},
        CutCase{"NumberNotSplit", lineWith(300, {{190, '.'}, {120, '+'}}, '1'), {120, 180}},
        CutCase{"BoundaryBeforeASign", lineWith(300, {{99, ','}, {201, ','}}), {200, 100}},
        CutCase{"OneLongNameStaysLong", lineWith(700), {700}},
        // A sign inside a quoted text does not count; position 200 lies outside it.
        CutCase{"SignInQuoteSkipped",
                lineWith(300, {{100, '\''}, {150, ','}, {160, '\''}, {170, ' '}}),
                {170, 130}},
        // Every position from 100 to 200 lies inside the quoted text: the cut comes at the
        // first sign after it.
        CutCase{"WindowInsideQuote",
                lineWith(500, {{50, '"'}, {150, ','}, {260, '"'}, {261, ')'}, {262, ','}, {300, ','}}),
                {261, 239}},
        CutCase{"QuoteToTheEnd", lineWith(600, {{10, '\''}, {150, ','}, {400, ','}}), {600}},
        CutCase{"DoubledQuoteStaysInside",
                lineWith(300, {{90, '\''}, {150, '\''}, {151, '\''}, {160, ','}, {210, '\''}}),
                {300}},
        CutCase{"LineComment", lineWith(300, {{50, '%'}, {150, ','}}), {300}},
        CutCase{"BlockComment",
                lineWith(300, {{50, '/'}, {51, '*'}, {150, ','}, {210, '*'}, {211, '/'}, {250, ','}}),
                {250, 50}}));

TEST(BreakLongLines, SplitsAtEveryKindOfLineBreak) {
    EXPECT_EQ(BreakLongLines(""), "");
    EXPECT_EQ(BreakLongLines("a"), "a\r\n");
    EXPECT_EQ(BreakLongLines("a\r\n"), "a\r\n");
    EXPECT_EQ(BreakLongLines("\r\n"), "\r\n");
    EXPECT_EQ(BreakLongLines("a\rb\nc\r\nd\n\re"), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
    EXPECT_EQ(BreakLongLines("a\r\n\r\n"), "a\r\n\r\n");
}

TEST(BreakLongLines, KeepsLineBreaksInsideQuotesAsTheyAre) {
    EXPECT_EQ(BreakLongLines("f('a\nb\rc\r\nd').\nx"), "f('a\nb\rc\r\nd').\r\nx\r\n");
    EXPECT_EQ(BreakLongLines("f(\"it''s\n\").\r"), "f(\"it''s\n\").\r\n");
    // A line comment ends at its line; a quote in it is not a quote.
    EXPECT_EQ(BreakLongLines("% it's\nf('x\ny')."), "% it's\r\nf('x\ny').\r\n");
}

TEST(BreakLongLines, NulEndsTheTextOnlyOutsideQuotes) {
    EXPECT_EQ(BreakLongLines(std::string("ab\0cd", 5)), "ab\r\n");
    EXPECT_EQ(BreakLongLines(std::string("f('a\0b').\nz", 11)), std::string("f('a\0b').\r\nz\r\n", 14));
}

TEST(SplitProgramLines, CutsOnlyOutsideQuotes) {
    EXPECT_EQ(splitProgramLines("a.\r\nf('x\r\ny').\nb.\r\n"),
              (std::vector<std::string>{"a.", "f('x\r\ny').", "b."}));
    EXPECT_EQ(splitProgramLines(""), std::vector<std::string>{});
}

// The facts of a document with long texts and many attributes read the same after
// breaking, and no line is 255 characters long unless it is one quoted text.
TEST(MarkupToFactLines, BrokenFactsReadTheSame) {
    std::string markup = "<doc";
    for (int i = 0; i < 80; ++i)
        markup += " attribute" + std::to_string(i) + "=\"value, with; signs } " + std::to_string(i) + "\"";
    markup += ">" + std::string(400, 'y') + ", text; with {signs}) and 'quotes' " + std::string(300, 'z') +
              "</doc>";

    std::string error;
    auto [root, facts] = MarkupToFacts(markup, &error);
    auto [lineRoot, lines] = MarkupToFactLines(markup);
    EXPECT_EQ(error, "");

    FactReader before(facts), after(lines);
    auto original = before.readAll();
    auto broken = after.readAll();
    ASSERT_TRUE(original) << before.error();
    ASSERT_TRUE(broken) << after.error();
    ASSERT_EQ(original->size(), 2u);
    ASSERT_EQ(broken->size(), 2u);
    // Same structure and texts (the generated names differ between the two conversions).
    EXPECT_EQ((*broken)[0].args[2].args.size(), 80u);
    for (std::size_t i = 0; i < 80; ++i)
        EXPECT_EQ((*broken)[0].args[2].args[i].args[1].text, (*original)[0].args[2].args[i].args[1].text);
    EXPECT_EQ((*broken)[1].args[1].text, (*original)[1].args[1].text);

    // Only the line that holds the long text, which cannot be cut, stays long.
    const std::vector<std::string> parts = linesOf(lines);
    ASSERT_GT(parts.size(), 5u);
    for (const std::string& line : parts) {
        if (line.find(std::string(400, 'y')) == std::string::npos) {
            EXPECT_LT(line.size(), 255u) << line;
        }
    }
}

}  // namespace
}  // namespace vek::convert
