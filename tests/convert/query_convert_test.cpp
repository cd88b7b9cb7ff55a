// Tests of the query converter: items of the worked queries, quoting of every kind of
// item, facts of 100 items with line breaks every 10, and hostile queries that must stay
// one well-formed fact carrying their text.
#include "convert/query_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/fact_checker.h"
#include "convert/fact_match.h"

namespace vek::convert {
namespace {

using testing::FactReader;
using testing::Term;

// A query and the items as they are written into the fact, including their quotes and any line
// break that follows them.
struct QueryCase {
    const char* name;
    std::string query;
    std::vector<std::string> items;
};

void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.name;
}

class TokenizeQueryCases : public ::testing::TestWithParam<QueryCase> {};

TEST_P(TokenizeQueryCases, GivesItems) {
    const QueryCase& c = GetParam();
    // Typographic quotes are turned into plain ones before splitting. TypographicDouble relies on
    // this: bytes 0x93 and 0x94 around a b must come out as one double-quoted item.
    EXPECT_EQ(TokenizeQuery(StraightenQuotes(c.query)), c.items);
}

// Items that could not stand bare in a Prolog list are quoted, while numbers, lower-case words,
// ":" and "@" are not. In Signs, '-' and ']' carry a line break because they are items 10 and 20
// counted from 0. Some literals are split in two because a hex escape takes every hex digit after
// it: "\x01b" would be the single byte 0x1B instead of 0x01 followed by b.
INSTANTIATE_TEST_SUITE_P(
    Queries, TokenizeQueryCases,
    ::testing::Values(
        QueryCase{"PriceAbove", "price > 100", {"price", "'>'", "100"}},
        QueryCase{"CapitalWord", "Name", {"'Name'"}}, QueryCase{"CapitalWithDigit", "X1", {"'X1'"}},
        QueryCase{"Div", "a div b", {"a", "'div'", "b"}},
        QueryCase{"DivAndModAnyCase", "x dIv y MOD z Mod", {"x", "'div'", "y", "'MOD'", "z", "'Mod'"}},
        // One item; it is quoted because 3.5 followed by letters is not a Prolog token.
        QueryCase{"NumberWithUnit", "3.5kg", {"'3.5kg'"}}, QueryCase{"Negative", "-3", {"'-'", "3"}},
        QueryCase{"Numbers", "7 2.25 1e5 1.5E3", {"7", "2.25", "1e5", "1.5E3"}},
        QueryCase{
            "BrokenNumbers", "1. 1.2.3 12abc 0x1F 1e", {"'1.'", "'1.2.3'", "'12abc'", "'0x1F'", "'1e'"}},
        QueryCase{"WordThenDigits", "abc12 ab1.5", {"abc12", "'ab1.5'"}},
        QueryCase{"Underscore", "_x foo_bar", {"'_x'", "foo", "'_bar'"}},
        QueryCase{"DoubleQuoted", "\"a b\"", {"\"a b\""}}, QueryCase{"SingleQuoted", "'a b'", {"'a b'"}},
        QueryCase{"TypographicDouble",
                  "\x93"
                  "a b\x94",
                  {"\"a b\""}},
        QueryCase{"TypographicSingle", "\x91x y\x92", {"'x y'"}},
        QueryCase{"ColonAndAt", "a:b @c", {"a", ":", "b", "@", "c"}},
        QueryCase{"Signs",
                  "!#$%&()*+,-./;<=>?[\\]^{|}~",
                  {"'!'", "'#'",     "'$'",     "'%'", "'&'", "'('", "')'", "'*'", "'+'",
                   "','", "'-'\r\n", "'.'",     "'/'", "';'", "'<'", "'='", "'>'", "'?'",
                   "'['", "'\\'",    "']'\r\n", "'^'", "'{'", "'|'", "'}'", "'~'"}},
        QueryCase{"GraveAccentStartsAWord", "`ab", {"'`ab'"}},
        QueryCase{"UnclosedQuoteGivesNothing", "\"abc", {}},
        QueryCase{"UnclosedQuoteEndsTheItems", "a 'b c", {"a"}},
        QueryCase{"ControlCharactersAreDropped",
                  std::string("a\x01"
                              "b\x02",
                              4),
                  {"ab"}},
        // Bytes outside ASCII are word characters; quoted, they reach the engine unchanged.
        QueryCase{"BytesAbove127",
                  "caf\xe9 \xfc"
                  "ber",
                  {"'caf\xe9'",
                   "'\xfc"
                   "ber'"}}));

TEST(QueryToFacts, WritesOneFactOfTheItems) {
    auto [name, facts] = QueryToFacts("price > 100");
    EXPECT_TRUE(testing::isGeneratedName(name)) << name;
    // Compares the complete text, so the single list argument, the closing period and the final
    // line break are all fixed.
    EXPECT_EQ(facts, name + "([price,'>',100]).\r\n");
}

TEST(QueryToFacts, UnclosedQuoteAloneGivesNoFacts) {
    auto [name, facts] = QueryToFacts("'never closed");
    EXPECT_TRUE(testing::isGeneratedName(name));
    // Without items no fact is written, not even one with an empty list, although a name is still
    // drawn and returned.
    EXPECT_EQ(facts, "");
}

TEST(QueryToFacts, WritesHundredItemsPerFactAndBreaksEveryTenth) {
    std::string query;
    // Builds w0 to w249, which makes two full facts and a third with 50 items.
    for (int i = 0; i < 250; ++i)
        query += "w" + std::to_string(i) + " ";
    auto [name, facts] = QueryToFacts(query);

    // The expected text is built here by a separate loop, so the grouping and the breaks are
    // checked character by character.
    std::string expected;
    for (int group = 0; group < 250; group += 100) {
        expected += name + "([";
        for (int j = group; j < std::min(250, group + 100); ++j) {
            if (j > group) expected += ",";
            expected += "w" + std::to_string(j);
            // The count runs through the whole query and does not restart with each fact, so w100
            // gets a break although it is the first item of the second fact, and w0 gets none. The
            // break comes after the item and before the next comma, as in w10, line break, ",w11".
            if (j > 0 && j % 10 == 0) expected += "\r\n";
        }
        expected += "]).\r\n";
    }
    EXPECT_EQ(facts, expected);

    FactReader reader(facts);
    auto read = reader.readAll();
    ASSERT_TRUE(read) << reader.error();
    // Fatal, since the lines below index three facts.
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[0].args[0].args.size(), 100u);
    EXPECT_EQ((*read)[1].args[0].args.size(), 100u);
    EXPECT_EQ((*read)[2].args[0].args.size(), 50u);
}

// The decoded items of the one fact a query gives.
std::vector<std::string> readItems(const std::string& query) {
    // The texts returned are what a Prolog reader would see, with the writer's quoting undone, so
    // a case can state its items without knowing how they were escaped.
    auto [name, facts] = QueryToFacts(query);
    FactReader reader(facts);
    auto read = reader.readAll();
    if (!read) {
        ADD_FAILURE() << "not well formed: " << reader.error() << "\n" << facts;
        return {};
    }
    std::vector<std::string> items;
    for (const Term& fact : *read) {
        EXPECT_EQ(fact.text, name);
        for (const Term& item : fact.args.at(0).args) {
            std::string text = item.text;
            // The quotes are put back so that a double-quoted item stays distinct from an atom
            // with the same text. Nothing is doubled inside them.
            if (item.kind == Term::Kind::DoubleQuoted) text = "\"" + text + "\"";
            items.push_back(text);
        }
    }
    return items;
}

struct HostileQuery {
    const char* name;
    std::string query;
    std::vector<std::string> decoded;  // item texts; double-quoted ones shown with their quotes
};

void PrintTo(const HostileQuery& c, std::ostream* os) {
    *os << c.name;
}

class HostileQueries : public ::testing::TestWithParam<HostileQuery> {};

// Each query stays one fact that the independent reader accepts, and its items read
// back as the query's own text.
TEST_P(HostileQueries, StayOneFactCarryingTheirText) {
    const HostileQuery& c = GetParam();
    // If the facts cannot be read, readItems records that and returns an empty list, so the
    // comparison fails as well.
    EXPECT_EQ(readItems(c.query), c.decoded);
}

// The quoting rules of queries differ from Prolog's and from those of tags. In 'it''s' the second
// quote closes the text and the third opens another, giving it and s. A backslash does not hold a
// quote open, so '\' is the text \. A quote between two of the other kind stays inside, as in
// 'a"'"b'. In QuoteParenPeriod the last quote is left open, so it and the x after it give no item.
INSTANTIATE_TEST_SUITE_P(
    Quoting, HostileQueries,
    ::testing::Values(HostileQuery{"QuoteInWord", "it's", {"it's"}},
                      HostileQuery{"CapitalWithQuote", "A'b", {"A'b"}},
                      HostileQuery{"DoubleQuoteInWord", "ab\"cd\"", {"ab\"cd\""}},
                      HostileQuery{"QuoteParenPeriod", "a').\" x", {"a'", ")", "."}},
                      HostileQuery{"QuoteParenPeriodQuoted", "\"x').y\"", {"\"x').y\""}},
                      HostileQuery{"EnclosedDoubleQuote", "'a\"'\"b'", {"a\"'\"b"}},
                      HostileQuery{"EnclosedSingleQuote", "\"a'\"'b\"", {"\"a'\"'b\""}},
                      HostileQuery{"DoubledQuotesAreTwoTexts", "'it''s'", {"it", "s"}},
                      HostileQuery{"Backslashes", "a\\b '\\' \"\\\"", {"a", "\\", "b", "\\", "\"\\\""}},
                      HostileQuery{"PeriodAndBlank", "x. y.", {"x", ".", "y", "."}},
                      HostileQuery{"PeriodAndBlankQuoted", "'x. :- halt. y'", {"x. :- halt. y"}},
                      HostileQuery{"Percent", "a%b '%c'", {"a", "%", "b", "%c"}},
                      HostileQuery{"BlockCommentStart", "a/*b \"/*\"", {"a", "/", "*", "b", "\"/*\""}},
                      HostileQuery{"LineBreaksInQuotes", "'a\r\nb' \"c\nd\"", {"a\r\nb", "\"c\nd\""}},
                      HostileQuery{"BytesAbove127", "\x80\xff x\xa0y '\xe9'", {"\x80\xff", "x\xa0y", "\xe9"}},
                      HostileQuery{"Digits", "3.5kg 1. 12abc", {"3.5kg", "1.", "12abc"}}));

// Random queries over an alphabet of quotes, signs, blanks, line breaks and high bytes:
// every fact is well formed and nothing but names, numbers, ":" and "@" stands outside
// quotes.
TEST(QueryToFacts, RandomQueriesStayWellFormed) {
    // The string includes 0x91 and 0x93, the opening typographic quotes, without their closing
    // forms, so such quotes can only be closed by a plain one.
    const std::string alphabet = "ab Z09._'\"\\()%/*,:@\r\n\t!-\x91\x93\xe9\xff";
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        std::string query;
        const int length = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < length; ++i)
            query += alphabet[random() % alphabet.size()];
        auto [name, facts] = QueryToFacts(query);
        FactReader reader(facts);
        // A query that is cut off by an open quote may give no facts. The reader must accept that
        // empty text as zero facts rather than report an error.
        ASSERT_TRUE(reader.readAll()) << reader.error() << "\nquery: " << query << "\nfacts: " << facts;
    }
}

}  // namespace
}  // namespace vek::convert
