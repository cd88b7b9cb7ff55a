// Tests of the markup converter's facts: the worked example and the node kinds, how
// malformed markup ends a level and which message it leaves, and the end-tag index
// against the plain scan.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "convert/fact_checker.h"
#include "convert/fact_match.h"
#include "convert/markup.h"

namespace vek::convert {
namespace {

using testing::FactReader;
using testing::matchFacts;

// One document given to MarkupToFacts. An empty facts list expects no facts at all, and an empty
// error expects that the converter left no message.
struct FactsCase {
    const char* name;
    std::string markup;
    std::vector<std::string> facts;  // placeholders {F} root, {P} its parent, {Cn} drawn names
    std::string error;               // the converter's last message
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so a
// failure shows the case's name instead of a dump of the struct's bytes. It has to stay in the
// namespace of FactsCase for that lookup to work.
void PrintTo(const FactsCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkupFactsCases : public ::testing::TestWithParam<FactsCase> {};

// Level names are drawn anew in each run, so the facts cannot be compared as fixed text. The
// root's name is known from the result and bound to F; the other placeholders are left to
// matchFacts, which returns an empty string on a match.
TEST_P(MarkupFactsCases, WritesFactsInDocumentOrder) {
    const FactsCase& c = GetParam();
    std::string error;
    auto [root, facts] = MarkupToFacts(c.markup, &error);
    // Fatal, because the root name is the binding for F in the next check, and a bad name would
    // make that comparison meaningless.
    ASSERT_TRUE(testing::isGeneratedName(root)) << root;
    EXPECT_EQ(matchFacts(facts, c.facts, {{"F", root}}), "");
    EXPECT_EQ(error, c.error);
    // A second check that does not depend on the expected patterns: the whole output must also
    // parse as facts, so a wrong pattern cannot hide broken quoting.
    FactReader reader(facts);
    EXPECT_TRUE(reader.readAll()) << reader.error();
}

// In a fact, the functor names the level the node stands on, the first argument names the
// enclosing level, and the last one names the level of its children, or is none for a text and
// singleTag for a self-closed element. In WorkedExample, item and note are siblings, so both facts
// start with C1, while pen stands on C2, the level that item's fact names. An element with an end
// tag gets a child level even when nothing is inside: <a></a> still writes an empty text on C1.
INSTANTIATE_TEST_SUITE_P(
    Documents, MarkupFactsCases,
    ::testing::Values(
        FactsCase{"WorkedExample",
                  "<order id=\"7\"><item>pen</item><note/></order>",
                  {"{F}({P},'order',[('id',\"7\")],{C1}).", "{C1}({F},'item',[],{C2}).",
                   "{C2}({C1},'pen',[],none).", "{C1}({F},'note',[],singleTag)."},
                  ""},
        FactsCase{"EmptyInput", "", {}, ""}, FactsCase{"BlankInput", " \r\n\t ", {}, ""},
        // The last text of the top level is joined to the closing empty token.
        FactsCase{"Hello", "hello", {"{F}({P},'hello\r\n',[],none)."}, ""},
        FactsCase{"TextChild", "<a>x</a>", {"{F}({P},'a',[],{C1}).", "{C1}({F},'x',[],none)."}, ""},
        FactsCase{"ElementWithoutChildren",
                  "<a></a><b> </b>",
                  {"{F}({P},'a',[],{C1}).", "{C1}({F},'',[],none).", "{F}({P},'b',[],{C2}).",
                   "{C2}({F},'',[],none)."},
                  ""},
        FactsCase{"AttributeForms",
                  "<a name=\"v\" other=v third='w'/>",
                  {"{F}({P},'a',[('name',\"v\"),('other',\"v\"),('third',\"'w'\")],singleTag)."},
                  ""},
        // Attributes are read only as name = value right after the tag name.
        FactsCase{"BareAttributeEndsTheList",
                  "<a x=1 checked y=2/>",
                  {"{F}({P},'a',[('x',\"1\")],singleTag)."},
                  ""},
        // A value with an odd number of double quotes is empty, written as "".
        FactsCase{"OddQuotesGiveEmptyValue", "<a b=x\"y/>", {"{F}({P},'a',[('b',\"\")],singleTag)."}, ""},
        FactsCase{"LeadingDigitEndsTheLevel",
                  "<a>1</a><1b>x</1b><c/>",
                  {"{F}({P},'a',[],{C1}).", "{C1}({F},'1',[],none)."},
                  "The tagName 1b is invalid"},
        FactsCase{"MissingEndTagEndsTheLevel",
                  "<x/><a>text<b/>",
                  {"{F}({P},'x',[],singleTag)."},
                  "Starting and Ending tags about a are not paired."},
        // An error inside an element ends that element's level only.
        FactsCase{"ErrorKeepsEnclosingLevel",
                  "<a>x<1/>y</a><b/>",
                  {"{F}({P},'a',[],{C1}).", "{C1}({F},'x',[],none).", "{F}({P},'b',[],singleTag)."},
                  "The tagName 1 is invalid"},
        FactsCase{"NestedSameName",
                  "<a><a>x</a><a/><a></a></a><b/>",
                  {"{F}({P},'a',[],{C1}).", "{C1}({F},'a',[],{C2}).", "{C2}({C1},'x',[],none).",
                   "{C1}({F},'a',[],singleTag).", "{C1}({F},'a',[],{C3}).", "{C3}({C1},'',[],none).",
                   "{F}({P},'b',[],singleTag)."},
                  ""},
        FactsCase{"EndTagNamesCompareWithCase",
                  "<a>x</A></a>",
                  {"{F}({P},'a',[],{C1}).", "{C1}({F},'x',[],none)."},
                  "The tagName / is invalid"},
        FactsCase{"ScriptWithAngles",
                  "<script type=\"t\">if (a<b && c>d) x();</script><p/>",
                  {"{F}({P},'script',[('type',\"t\")],{C1}).", "{C1}({F},'if (a<b && c>d) x();',[],none).",
                   "{F}({P},'p',[],singleTag)."},
                  ""},
        // Script content is always text, even when it begins with "<"; it keeps its blanks.
        FactsCase{"ScriptContentIsText",
                  "<SCRIPT> <!-- x --> </Script >",
                  {"{F}({P},'script',[],{C1}).", "{C1}({F},' <!-- x --> ',[],none)."},
                  ""},
        FactsCase{"CDataSectionEndsTheLevel",
                  "<a/><![CDATA[x]]><b/>",
                  {"{F}({P},'a',[],singleTag)."},
                  "unrecognized tag name with leading exclaimation sign "},
        FactsCase{"DeclarationsAndComments",
                  "<?xml version=\"1.0\"?><!DOCTYPE note SYSTEM \"n.dtd\"><!-- it's  here --><!--x-->"
                  "<! raw  text ><r/>",
                  {"{F}({P},'?XML','version = \"1.0\"',pI).",
                   "{F}({P},'!DOCTYPE','note SYSTEM \"n.dtd\"',docType).",
                   "{F}({P},'!--','it''s here',commentTag).", "{F}({P},'!--','x',commentTag).",
                   "{F}({P},'!','raw text',cData).", "{F}({P},'r',[],singleTag)."},
                  ""},
        FactsCase{"TextBetweenElements",
                  "a <b/> c",
                  {"{F}({P},'a',[],none).", "{F}({P},'b',[],singleTag).", "{F}({P},'c\r\n',[],none)."},
                  ""},
        FactsCase{"QuotesInNamesAndTexts",
                  "<a it's='say \"x\"'>l'eau</a>",
                  {"{F}({P},'a',[('it''s',\"'say \"\"x\"\"'\")],{C1}).", "{C1}({F},'l''eau',[],none)."},
                  ""}));

// A malformed construct and the message it must leave. The test supplies the well-formed
// surroundings, so the markup here holds only the broken part.
struct ErrorCase {
    const char* name;
    std::string markup;
    std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkupErrorCases : public ::testing::TestWithParam<ErrorCase> {};

// Each malformed construct ends its level without a fact and leaves its message.
TEST_P(MarkupErrorCases, EndsTheLevelWithItsMessage) {
    const ErrorCase& c = GetParam();
    std::string error;
    // The element in front shows that facts written before the error are kept, and the one behind
    // shows that reading of the level stops there. For EmptyTag the input is <ok/><><after/>, and
    // only the fact of ok is expected.
    auto [root, facts] = MarkupToFacts("<ok/>" + c.markup + "<after/>", &error);
    EXPECT_EQ(matchFacts(facts, {"{F}({P},'ok',[],singleTag)."}, {{"F", root}}), "");
    EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, MarkupErrorCases,
    ::testing::Values(
        ErrorCase{"EmptyTag", "<>", "Empty tag found: <>"},
        ErrorCase{"CommentWithoutEnd", "<!-- x>", "Comment tag without ending: --"},
        ErrorCase{"UnknownExclamation", "<!ENTITY x>",
                  "unrecognized tag name with leading exclaimation sign "},
        ErrorCase{"UnknownQuestion", "<?php x ?>", "unrecognized tag name with leading question sign "},
        ErrorCase{"InstructionWithoutEnd", "<?xml x>", "Processing Instruction tag without ending: ?"},
        ErrorCase{"StrayEndTag", "</a>", "The tagName / is invalid"},
        ErrorCase{"UnpairedElement", "<a>x", "Starting and Ending tags about a are not paired."}));

// A quoted value left open swallows the tag's ">": no ">" follows the "<".
TEST(MarkupToFacts, TagWithoutClosingAngleEndsTheLevel) {
    std::string error;
    // The quote opened before y is still open at the end of the input, so the > after y counts as
    // part of the value.
    auto [root, facts] = MarkupToFacts("<ok/><a x=\"y>", &error);
    EXPECT_EQ(matchFacts(facts, {"{F}({P},'ok',[],singleTag)."}, {{"F", root}}), "");
    EXPECT_EQ(error, "Invalid tag:  > mis-match");
}

// Input and expected tokens of TokenizeMarkup. Each expected list ends with an empty token, which
// the tokenizer appends even to empty input and after an error.
struct TokenCase {
    const char* name;
    std::string markup;
    std::vector<std::string> tokens;
    std::string error;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

class TokenizeMarkupCases : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeMarkupCases, GivesTokens) {
    const TokenCase& c = GetParam();
    std::string error;
    TokenList list = TokenizeMarkup(c.markup, &error);
    EXPECT_EQ(list.tokens, c.tokens);
    // The literal flags run parallel to the tokens, one for each index, so a list of another
    // length would pair flags with the wrong tokens.
    EXPECT_EQ(list.literal.size(), list.tokens.size());
    EXPECT_EQ(error, c.error);
}

// The messages do not all stop the tokenizer. GreaterThanInText notes its error but still gives y,
// whereas ExtraLessThanStops keeps only the text before the first unclosed "<". Script tags are
// matched without regard to case and written in lower case, so </SCRIPT > closes <Script src=x>,
// and the text a<b between them stays one token although it holds a "<".
INSTANTIATE_TEST_SUITE_P(
    Markup, TokenizeMarkupCases,
    ::testing::Values(TokenCase{"Empty", "", {""}, ""},
                      TokenCase{"TextIsTrimmed", "  hello  ", {"hello", ""}, ""},
                      TokenCase{"Element",
                                "<a b=\"c d\">x y</a>",
                                {"<", "a", "b", "=", "\"c d\"", ">", "x y", "<", "/", "a", ">", ""},
                                ""},
                      TokenCase{"LoneGreaterThanIsDropped", "> <a>", {"<", "a", ">", ""}, ""},
                      TokenCase{"GreaterThanInText", "x > y", {"x >", "y", ""}, "< and > do not match"},
                      TokenCase{"ExtraLessThanStops", "a <b <c> d", {"a", ""}, "Extra < found"},
                      TokenCase{"UnclosedTagAtEnd", "a <b", {"a", ""}, "Extra < found"},
                      TokenCase{
                          "Script",
                          "<Script src=x>a<b</SCRIPT >z",
                          {"<", "script", "src", "=", "x", ">", "a<b", "<", "/", "script", ">", "z", ""},
                          ""},
                      TokenCase{"ScriptWithoutEnd",
                                "<script>a<b>",
                                {"<", "script", ">", ""},
                                "</script> tag not found or incorrect"},
                      TokenCase{"ScriptEndWithoutAngle",
                                "<script>a</script x",
                                {"<", "script", ">", "a", ""},
                                "< and > mis-match"},
                      TokenCase{"BlankScriptHasNoContent",
                                "<script> </script>",
                                {"<", "script", ">", "<", "/", "script", ">", ""},
                                ""}));

TEST(TokenizeMarkup, MarksOnlyScriptContentAsLiteral) {
    TokenList list = TokenizeMarkup("<script>a</script><p>a</p>");
    // Script content sits at index 3, after "<", "script" and ">". The paragraph holds the same
    // text a at index 11, where the flag must stay false: the mark depends on where a token comes
    // from, not on what it says.
    std::vector<bool> expected(list.size(), false);
    expected[3] = true;
    EXPECT_EQ(list.literal, expected);
}

// One tag as raw text, with the tokens that TokenizeTag must split it into.
struct TagCase {
    const char* name;
    std::string tag;
    std::vector<std::string> tokens;
    std::string error;
};

void PrintTo(const TagCase& c, std::ostream* os) {
    *os << c.name;
}

class TokenizeTagCases : public ::testing::TestWithParam<TagCase> {};

TEST_P(TokenizeTagCases, GivesTokens) {
    const TagCase& c = GetParam();
    std::string error;
    // The expected value is read after the call has filled error, so the message check has to stay
    // in a separate statement below.
    EXPECT_EQ(TokenizeTag(c.tag, &error), c.tokens);
    EXPECT_EQ(error, c.error);
}

// Quotes decide most of these splits. A quote opens a value only where a new token begins, so x"y
// stays one word. Inside a value, a quote after a backslash, or one standing between two quotes of
// the other kind, does not close it. Blanks within quotes or brackets do not split, which keeps "x
// y" and ![CDATA[x y]] whole. OpenBracket leaves a message and still gives its tokens.
INSTANTIATE_TEST_SUITE_P(
    Tags, TokenizeTagCases,
    ::testing::Values(
        TagCase{"Attributes",
                "<a href=\"x y\" b='c' d=e>",
                {"<", "a", "href", "=", "\"x y\"", "b", "=", "'c'", "d", "=", "e", ">"},
                ""},
        TagCase{"SingleTag", "<br/>", {"<", "br", "/", ">"}, ""},
        TagCase{
            "Instruction", "<?xml version=\"1.0\"?>", {"<", "?xml", "version", "=", "\"1.0\"", "?", ">"}, ""},
        TagCase{"Comment", "<!-- c -->", {"<", "!--", "c", "--", ">"}, ""},
        TagCase{"DocType", "<!DOCTYPE html>", {"<", "!DOCTYPE", "html", ">"}, ""},
        TagCase{"BracketSection", "<![CDATA[x y]]>", {"<", "![CDATA[x y]]", ">"}, ""},
        TagCase{"OpenBracket", "<![CDATA[x>", {"<", "![CDATA[x", ">"}, "bracket [ and ] are not well formed"},
        TagCase{
            "BackslashQuoteDoesNotClose", "<a b=\"x\\\"y\">", {"<", "a", "b", "=", "\"x\\\"y\"", ">"}, ""},
        TagCase{"QuoteBetweenOtherQuotesDoesNotClose",
                "<a b=\"it'\"'s\">",
                {"<", "a", "b", "=", "\"it'\"'s\"", ">"},
                ""},
        TagCase{"QuoteAfterLetterIsPartOfTheName", "<a b=x\"y>", {"<", "a", "b", "=", "x\"y", ">"}, ""},
        TagCase{"ControlCharactersAreDropped", std::string("<a\x01z\x02 b>"), {"<", "az", "b", ">"}, ""},
        TagCase{"TextBeforeTheTag", "x <a>", {"x ", "<", "a", ">"}, ""}));

// A missing outer quote is supplied on either side, so v, "v and v" all become "v". The result is
// one double-quoted text in which a quote is written by doubling it.
TEST(QuoteValue, WritesOneDoubleQuotedText) {
    EXPECT_EQ(QuoteValue("\"7\""), "\"7\"");
    EXPECT_EQ(QuoteValue("v"), "\"v\"");
    EXPECT_EQ(QuoteValue("\"v"), "\"v\"");
    EXPECT_EQ(QuoteValue("v\""), "\"v\"");
    EXPECT_EQ(QuoteValue("\"\""), "\"\"");
    EXPECT_EQ(QuoteValue(""), "\"\"");
    EXPECT_EQ(QuoteValue("\""), "\"\"");
    // A quote inside is treated according to the outer ones. Without them, a"b has an odd number
    // of quotes and comes out empty; with them, as in the line below, the inner quote is kept and
    // doubled.
    EXPECT_EQ(QuoteValue("a\"b"), "\"\"");
    EXPECT_EQ(QuoteValue("\"a\"b\""), "\"a\"\"b\"");
    EXPECT_EQ(QuoteValue("'x'"), "\"'x'\"");
}

// FindEndTag's own messages: a nested opening tag without ">" and tokens that run out.
TEST(FindEndTag, NotesWhyNoEndTagWasFound) {
    // Built by hand to reach the two failures directly. Searching for a meets "<", "a" at index 1,
    // an opening tag of the same name, and then finds no ">" for it. Searching for b passes that
    // tag, since its name differs, and runs to the end; the b at index 3 does not follow a "<" and
    // so opens nothing.
    TokenList list;
    for (const char* token : {"x", "<", "a", "b"})
        list.add(token);
    // Shared by both calls without being cleared. The second comparison holds only because a new
    // message replaces the old one instead of being appended.
    std::string error;
    EXPECT_FALSE(FindEndTag(list, 0, list.size(), "a", &error));
    EXPECT_EQ(error, "Tags mis-match");
    EXPECT_FALSE(FindEndTag(list, 0, list.size(), "b", &error));
    EXPECT_EQ(error, "Open and close tags mis-match");
}

// The index gives the plain scan's result for random token lists and for every range
// the node reader uses (ending at the end of the list or at a "<").
TEST(FindEndTag, IndexAgreesWithTheScan) {
    // Repeated entries act as weights: "<" is drawn 3 times in 12, while "b" is drawn once, so
    // tag-like runs come up often. The entry " a " has blanks around it, to check that both
    // searches treat such a token alike.
    const std::vector<std::string> alphabet = {"<", "<", "<", ">", ">", "/", "/", "a", "a", "b", "x", " a "};
    // The seed is fixed, so a failing round can be run again, and the streamed round, start, end
    // and name locate it.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        TokenList list;
        // Gives 0 to 39 tokens. A length of 0 tests the empty list, whose only range is from 0 to
        // 0.
        const int length = static_cast<int>(random() % 40);
        // Both arguments of add call random(), and C++ leaves open which is evaluated first, so
        // another compiler may build different lists from the same seed.
        for (int i = 0; i < length; ++i)
            list.add(alphabet[random() % alphabet.size()], random() % 20 == 0);
        const MarkupIndex index(list);
        // Ends are exclusive. The end of the list comes first, followed by the position of each
        // "<", because agreement is required only for ranges that the node reader asks for.
        std::vector<std::size_t> ends = {list.size()};
        for (std::size_t i = 0; i < list.size(); ++i)
            if (index.key(i) == "<") ends.push_back(i);
        // Starts run up to and including end, so the empty range is compared as well. The
        // assertion is fatal: one disagreement ends the test instead of flooding the log.
        for (std::size_t end : ends)
            for (std::size_t start = 0; start <= end; ++start)
                for (const char* name : {"a", "b"})
                    ASSERT_EQ(index.findEndTag(start, end, name), FindEndTag(list, start, end, name))
                        << "round " << round << " start " << start << " end " << end << " name " << name;
    }
}

TEST(FreshName, DrawsDistinctNamesOfTheForm) {
    std::set<std::string> names;
    for (int i = 0; i < 100000; ++i) {
        std::string name = FreshName();
        // Comes before the slicing below, since substr and stoul throw on a name that is too short
        // or not hexadecimal.
        ASSERT_TRUE(testing::isGeneratedName(name)) << name;
        const unsigned long a = std::stoul(name.substr(1, 8), nullptr, 16);
        const unsigned long b = std::stoul(name.substr(9, 7), nullptr, 16);
        // The lower bound is 0x10000008 and the upper one 0x7FFFFFFF, so this part takes exactly
        // eight hex digits. The second part lies between 0x1234567 and 0xFFFFFF7, exactly seven
        // digits. These fixed widths make the cuts at 1 and 9 correct without padding; a wider
        // range would break them.
        ASSERT_GE(a, 268435464UL);
        ASSERT_LT(a, 2147483647UL);
        ASSERT_GE(b, 19088743UL);
        ASSERT_LT(b, 268435447UL);
        // The two ranges allow about 4.7e17 pairs. With even draws, a repeat among 100000 names is
        // therefore a sign of a faulty generator rather than of chance.
        ASSERT_TRUE(names.insert(name).second) << "repeated " << name;
    }
}

}  // namespace
}  // namespace vek::convert
