// Hostile markup: texts, script contents, attribute names and values, comments and
// declarations that hold quotes, backslashes, periods, "%", "/*", line breaks and bytes
// above 127 must each give well-formed facts that carry their text; random markup must
// always give facts the independent reader accepts, before and after line breaking.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convert/fact_checker.h"
#include "convert/markup.h"
#include "convert/query_convert.h"

namespace vek::convert {
namespace {

using testing::FactReader;
using testing::Term;

// Texts to be placed into each context. An entry must not be empty, because the quoted-value
// contexts call back() on it. Contexts that cannot carry a text exclude it through applies, so a
// new entry may be unusable in some of them, but it must still give well-formed facts there.
const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {
        "it's",           "l'eau d'ici",   "say \"hi\"",   "''",
        "\"\"",           "a\\b",          "\\",           "x. y.",
        "x').",           "')). :- halt.", "\"). halt. %", "100%",
        "a % b",          "/* c */",       "/*",           "*/",
        "line1\r\nline2", "a\nb\rc",       "\x80\xa9\xff", "\xe9t\xe9 \x93quoted\x94",
        "a\tb",           "x'),('y",       "it''s",        "0'a",
    };
    return texts;
}

std::vector<Term> readFacts(const std::string& facts) {
    FactReader reader(facts);
    auto read = reader.readAll();
    if (!read) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty list returned. Callers must check for that before indexing.
        ADD_FAILURE() << "not well formed: " << reader.error() << "\n" << facts;
        return {};
    }
    return *read;
}

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Declarations and comments come back with their blanks rewritten, such as version="1.0" as
// version = "1.0", so both sides are compared without them. The cast matters where char is signed:
// byte 0xE9 would be -23 there and would be dropped along with the blanks.
std::string withoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) > 32) out += c;
    return out;
}

// Every quote in the text follows a letter or digit, so a tag tokenizer keeps it inside
// its word instead of starting a quoted value.
bool quotesFollowWords(std::string_view text) {
    // For example, it's passes because the quote follows t, while it''s fails at its second quote
    // and say "hi" fails at the quote after the blank. Capitals do not count as letters here. The
    // test for i == 0 must come first, since text[i - 1] would otherwise index before the start.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] == '\'' || text[i] == '"') && (i == 0 || !((text[i - 1] >= 'a' && text[i - 1] <= 'z') ||
                                                                (text[i - 1] >= '0' && text[i - 1] <= '9'))))
            return false;
    return true;
}

// One place in a document where a text can stand. The test runs markup, then found on the facts
// read back, and compares that with expected. When applies is false only this comparison is left
// out; the facts must still be well formed.
struct Context {
    const char* name;
    std::function<bool(const std::string&)> applies;
    std::function<std::string(const std::string&)> markup;
    // Where the text lands in the facts, and what it must read as.
    std::function<std::string(const std::vector<Term>&)> found;
    // Differs from the text itself where the converter changes it, for instance by keeping the
    // single quotes around a value.
    std::function<std::string(const std::string&)> expected;
};

// The accessors follow the shape of a fact: argument 1 is the tag name or text and argument 2 the
// attribute list or the content of a declaration. An attribute value is thus args 2, first pair,
// second element. Fact 0 belongs to the element and fact 1 to the text inside it. Using at() turns
// a missing part into an exception instead of an invalid read.
const std::vector<Context>& contexts() {
    static const std::vector<Context> list = {
        {"Text", [](const std::string& h) { return !has(h, "<") && !has(h, ">"); },
         [](const std::string& h) { return "<a>" + h + "</a>"; },
         [](const std::vector<Term>& facts) { return facts.at(1).args.at(1).text; },
         [](const std::string& h) { return std::string(h); }},
        {"Script", [](const std::string&) { return true; },
         [](const std::string& h) { return "<script>" + h + "</script>"; },
         [](const std::vector<Term>& facts) { return facts.at(1).args.at(1).text; },
         [](const std::string& h) { return h; }},
        {"DoubleQuotedValue",
         [](const std::string& h) {
             return !has(h, "\"") && !has(h, "<") && !has(h, ">") && h.back() != '\\';
         },
         [](const std::string& h) { return "<a v=\"" + h + "\"/>"; },
         [](const std::vector<Term>& facts) { return facts.at(0).args.at(2).args.at(0).args.at(1).text; },
         [](const std::string& h) { return h; }},
        {"SingleQuotedValue",
         [](const std::string& h) {
             // Double quotes are allowed here. The text say "hi" holds two and comes back whole,
             // whereas "). halt. % holds one and is expected to read as empty.
             return !has(h, "'") && !has(h, "<") && !has(h, ">") && h.back() != '\\';
         },
         [](const std::string& h) { return "<a v='" + h + "'/>"; },
         [](const std::vector<Term>& facts) { return facts.at(0).args.at(2).args.at(0).args.at(1).text; },
         [](const std::string& h) {
             // The single quotes are part of the value; an odd number of double quotes empties it.
             return std::count(h.begin(), h.end(), '"') % 2 ? std::string() : "'" + h + "'";
         }},
        {"AttributeName",
         [](const std::string& h) {
             // The listed characters would end the name or begin another token, so the text could
             // not come back as one attribute name. What passes includes it's, a\b and x').
             return h.find_first_of(" \t\r\n/=<>!?[") == std::string::npos && quotesFollowWords(h);
         },
         [](const std::string& h) { return "<a " + h + "=1/>"; },
         [](const std::vector<Term>& facts) { return facts.at(0).args.at(2).args.at(0).args.at(0).text; },
         [](const std::string& h) { return h; }},
        {"Comment",
         [](const std::string& h) {
             // Two hyphens could be taken for the end of the comment, and a "[" would start a
             // bracket section. No current text holds either, so these conditions guard texts
             // added later.
             return !has(h, "<") && !has(h, ">") && !has(h, "--") && !has(h, "[") && quotesFollowWords(h);
         },
         [](const std::string& h) { return "<!-- " + h + " -->"; },
         [](const std::vector<Term>& facts) { return withoutBlanks(facts.at(0).args.at(2).text); },
         [](const std::string& h) { return withoutBlanks(h); }},
        {"Instruction",
         [](const std::string& h) {
             return !has(h, "<") && !has(h, ">") && !has(h, "[") && quotesFollowWords(h);
         },
         [](const std::string& h) { return "<?xml " + h + " ?>"; },
         [](const std::vector<Term>& facts) { return withoutBlanks(facts.at(0).args.at(2).text); },
         [](const std::string& h) { return withoutBlanks(h); }},
        {"DocType",
         [](const std::string& h) {
             return !has(h, "<") && !has(h, ">") && !has(h, "[") && quotesFollowWords(h);
         },
         [](const std::string& h) { return "<!DOCTYPE " + h + ">"; },
         [](const std::vector<Term>& facts) { return withoutBlanks(facts.at(0).args.at(2).text); },
         [](const std::string& h) { return withoutBlanks(h); }},
        {"CData",
         [](const std::string& h) {
             // The blank that markup puts after "<!" makes the tag name a bare "!", which is the
             // form written as cData. Without it the text would join the name, as in <!ENTITY x>,
             // and the tag would be rejected.
             return !has(h, "<") && !has(h, ">") && !has(h, "[") && quotesFollowWords(h);
         },
         [](const std::string& h) { return "<! " + h + ">"; },
         [](const std::vector<Term>& facts) { return withoutBlanks(facts.at(0).args.at(2).text); },
         [](const std::string& h) { return withoutBlanks(h); }},
    };
    return list;
}

// The parameter is an index into contexts(). The plain TESTs further down share the suite's name
// but not this fixture, and they run once each.
class HostileMarkup : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileMarkup, EveryTextStaysInsideItsQuotes) {
    const Context& context = contexts()[GetParam()];
    int applied = 0;
    for (const std::string& hostile : hostileTexts()) {
        SCOPED_TRACE(std::string(context.name) + " with: " + hostile);
        const std::string markup = context.markup(hostile);
        std::string error;
        auto [root, facts] = MarkupToFacts(markup, &error);
        // Reading and line breaking are checked before applies is asked, so texts that break the
        // markup in this context are covered too.
        const std::vector<Term> read = readFacts(facts);
        // Breaking the lines changes nothing that the reader sees.
        EXPECT_EQ(readFacts(BreakLongLines(facts)), read);
        if (!context.applies(hostile)) continue;
        ++applied;
        EXPECT_EQ(error, "");
        // Guards read[0] below, and covers the empty list that readFacts returns after a failure.
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read[0].text, root);
        EXPECT_EQ(context.found(read), context.expected(hostile));
    }
    // Keeps a context from passing because its filter lets almost nothing through. AttributeName
    // is the tightest, with seven texts left.
    EXPECT_GT(applied, 5);
}

// The range excludes its end, so 0 to 8 covers the nine contexts. A context added to the list is
// not run until the 9 is raised.
INSTANTIATE_TEST_SUITE_P(Contexts, HostileMarkup, ::testing::Range<std::size_t>(0, 9),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique, so the context names have to keep
                             // to that.
                             return std::string(contexts()[param.param].name);
                         });

// Random markup over an alphabet of signs, quotes, brackets, blanks, line breaks and
// high bytes: whatever the parser makes of it, the facts are well formed, and line
// breaking leaves them the same.
TEST(HostileMarkup, RandomMarkupGivesWellFormedFacts) {
    // Openers, closers and whole tags are mixed with single signs, so the random strings reach
    // scripts, comments and nested elements, both closed and left open.
    const std::vector<std::string> pieces = {
        "<",  ">",    "/",   "=",    "!",         "?",        "-",         "--",   "[",   "]",
        "'",  "\"",   "\\",  " ",    "%",         "/*",       "a",         "b",    "x1",  "\r\n",
        "\n", "\xe9", "<a>", "</a>", "<b/>",      "<script>", "</script>", "<!--", "-->", "<?xml",
        "?>", "v=",   ").",  ". ",   "<![CDATA[", "]]>",      "<!DOCTYPE"};
    std::mt19937 random(99);
    for (int round = 0; round < 5000; ++round) {
        std::string markup;
        const int length = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            markup += pieces[random() % pieces.size()];
        auto [root, facts] = MarkupToFacts(markup);
        FactReader reader(facts);
        auto read = reader.readAll();
        ASSERT_TRUE(read) << reader.error() << "\nmarkup: " << markup << "\nfacts: " << facts;
        const std::string broken = BreakLongLines(facts);
        FactReader brokenReader(broken);
        // Compares the complete results of both readers, so the terms must be equal in kind, text
        // and order, not merely readable.
        ASSERT_EQ(brokenReader.readAll(), read) << "markup: " << markup;
    }
}

// Any bytes at all, NUL included: the converters never fail and their facts stay well
// formed; the line breaker keeps what the reader sees.
TEST(HostileMarkup, AnyBytesGiveWellFormedFacts) {
    std::mt19937 random(2024);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        const int length = static_cast<int>(random() % 120);
        // Covers the full byte range, including NUL and control characters, which the piece list
        // above does not hold.
        for (int i = 0; i < length; ++i)
            input += static_cast<char>(random() % 256);
        // The braces form one initializer list, which requires both converters to return the same
        // type. The same bytes go through each of them.
        for (const auto& [name, facts] : {MarkupToFacts(input), QueryToFacts(input)}) {
            FactReader reader(facts);
            auto read = reader.readAll();
            ASSERT_TRUE(read) << reader.error() << "\nfacts: " << facts;
            FactReader brokenReader(BreakLongLines(facts));
            ASSERT_EQ(brokenReader.readAll(), read);
        }
        // The input here is raw bytes rather than facts, so only the line ending can be promised:
        // the output is empty or ends with a line break.
        const std::string lines = BreakLongLines(input);
        EXPECT_TRUE(lines.empty() || lines.ends_with("\r\n"));
    }
}

}  // namespace
}  // namespace vek::convert
