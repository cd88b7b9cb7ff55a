// Tests of SplitText: where pieces are cut, what quotes and comments hide, the five
// messages, and that no byte string makes it read past the end or crash.
#include "component/split_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vek::component {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Joins the unit the given number of times. Zero or a negative count gives an empty string,
// because the loop body never runs.
std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int k = 0; k < times; ++k)
        out += unit;
    return out;
}

struct SplitCase {
    // Becomes the last part of the generated test's name, so it has to be unique in the table and
    // made of letters, digits and underscores only, as GoogleTest requires.
    const char* name;
    std::string text;
    std::vector<std::string> pieces;  // on failure: the pieces emitted before it
    // The view owns nothing, so it must point at text that lives as long as the registered case.
    std::string_view error;           // empty for success
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitTextCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextCases, GivesPiecesOrMessage) {
    const SplitCase& c = GetParam();
    std::vector<std::string> pieces;
    // A sentinel: a successful call must leave the caller's string alone, and a preset text shows
    // a write that an empty string could hide.
    std::string error = "untouched";
    const bool ok = SplitText(c.text, pieces, error);
    // Checked for both outcomes, so a failing case also fixes which pieces were appended before
    // the failure. The match is exact in number and order; an empty list demands that nothing was
    // appended.
    EXPECT_THAT(pieces, ElementsAreArray(c.pieces));
    if (c.error.empty()) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(error, "untouched");
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
    }
}

// With one comma or semicolon after it the piece reaches 200 characters, the shortest length at
// which the table expects a cut.
const std::string kLong199 = std::string(199, 'a');
// One less: with its comma the count is 199 and the text stays whole.
const std::string kLong198 = std::string(198, 'a');

// Some rows need counting. In CutOnceThenCountAgain, "p(" and 99 times "a," make 2 + 198 = 200
// characters, so the cut falls there and 21 pairs remain. In BreakResetsCount, 150 and 60 letters
// would pass 200 together, yet the comma does not cut because the line break started a new count.
// In SlashStarSlashAtEnd the one star cannot both open and close the comment. ControlBytes passes
// explicit lengths because its text holds a NUL, at which a plain literal would end.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitTextCases,
    ::testing::Values(
        // Sentence ends.
        SplitCase{"TwoSentencesOneLine", "a. b.", {"a.", "b."}, {}},
        SplitCase{"BlanksAndTabsAfterPeriodDropped", "a. \t b.", {"a.", "b."}, {}},
        SplitCase{"NumberInsideSentence", "X is 3.14.", {"X is 3.14."}, {}},
        SplitCase{"TermPeriodInsideSentence", "p(a.b).", {"p(a.b)."}, {}},
        SplitCase{"FinalPeriodEndsText", "p :- q.", {"p :- q."}, {}},
        SplitCase{"TextIsTrimmed", " \r\n\t a. \r\n ", {"a."}, {}},
        // Line breaks and TABs end a piece and stay in it.
        SplitCase{"LineBreaksBetweenSentences", "a.\r\nb.", {"a.", "\r\n", "b."}, {}},
        SplitCase{"LineBreakInsideSentence", "p :-\r\n\r\n q.", {"p :-\r\n\r\n", " q."}, {}},
        SplitCase{"TabBetweenArguments", "f(a,\tb).", {"f(a,\t", "b)."}, {}},
        // Quotes.
        SplitCase{"DoubledQuote", "X = 'it''s'.", {"X = 'it''s'."}, {}},
        SplitCase{"DoubledDoubleQuote", "X = \"say \"\"hi\"\".\".", {"X = \"say \"\"hi\"\".\"."}, {}},
        SplitCase{"LineBreakAndPeriodInQuote", "X = 'a.\r\n(b'.", {"X = 'a.\r\n(b'."}, {}},
        SplitCase{"OtherQuoteInsideQuote", "X = 'say \"'.", {"X = 'say \"'."}, {}},
        SplitCase{"EmptyQuotedAtom", "X = ''.", {"X = ''."}, {}},
        SplitCase{"UnclosedQuote", "X = 'abc.", {}, kQuoteNotClosed},
        SplitCase{"QuoteAtVeryEnd", "a.'", {}, kQuoteNotClosed},
        SplitCase{"DoubledQuoteAtEnd", "X = 'ab''", {}, kQuoteNotClosed},
        SplitCase{"UnclosedQuoteAfterSentences", "a. b('x).", {"a."}, kQuoteNotClosed},
        // Line comments.
        SplitCase{"PercentInParentheses", "p(a % b).", {"p(a % b)."}, {}},
        SplitCase{"PercentInBrackets", "p([%]).", {"p([%])."}, {}},
        SplitCase{"LineCommentBetweenSentences", "a. % note.\r\nb.", {"a.", "% note.\r\n", "b."}, {}},
        SplitCase{"LineCommentInsideSentence", "p :- % why\nq.", {"p :- % why\n", "q."}, {}},
        SplitCase{"CommentAfterLastSentence", "a. % done (", {"a."}, {}},
        SplitCase{"PercentAtVeryEnd", "a. %", {"a."}, {}},
        SplitCase{"CommentDirectlyAfterPeriodAtEnd", "a.% done", {"a.% done"}, {}},
        SplitCase{"OnlyAComment", "% nothing here", {}, {}},
        SplitCase{"CommentAfterUnfinishedSentence", "a. b % no end", {"a."}, kSentenceEndMissing},
        // Block comments.
        SplitCase{"BlockCommentEmitsPiece", "a. /* x. ( */ b.", {"a.", "/* x. ( */", " b."}, {}},
        SplitCase{"BlockCommentInsideSentence", "p :- /* x */ q.", {"p :- /* x */", " q."}, {}},
        SplitCase{"ShortestBlockComment", "/**/a.", {"/**/", "a."}, {}},
        SplitCase{"BlockCommentAfterLastSentence", "a. /* done */", {"a.", "/* done */"}, {}},
        SplitCase{"BlockCommentAfterUnfinishedSentence",
                  "a. b /* no end */",
                  {"a.", "b /* no end */"},
                  kSentenceEndMissing},
        SplitCase{"UnclosedBlockComment", "a. /* note", {"a."}, kCommentNotClosed},
        SplitCase{"CommentOpenerAtEnd", "a. /*", {"a."}, kCommentNotClosed},
        SplitCase{"SlashStarSlashAtEnd", "a. /*/", {"a."}, kCommentNotClosed},
        SplitCase{"CommentScanGivesLastCharBack", "(/* x.", {}, kParenthesesNotPaired},
        SplitCase{"QuoteHidesCommentOpener", "'a /* b", {}, kQuoteNotClosed},
        SplitCase{"SlashAtEnd", "a./", {}, kSentenceEndMissing},
        SplitCase{"SlashOperator", "X is 4/2.", {"X is 4/2."}, {}},
        // Parentheses and brackets at a sentence end.
        SplitCase{"UnclosedParenthesis", "a. p(a.", {"a."}, kParenthesesNotPaired},
        SplitCase{"ExtraClosingParenthesis", "p(a)).", {}, kParenthesesNotPaired},
        SplitCase{"UnclosedBracket", "p([a).", {}, kBracketsNotPaired},
        SplitCase{"ExtraClosingBracket", "p(a]).", {}, kBracketsNotPaired},
        SplitCase{"ParenthesisCheckedBeforeBracket", "p([a.", {}, kParenthesesNotPaired},
        SplitCase{"PeriodInsideParenthesesBeforeBreak", "p(a.\nb).", {}, kParenthesesNotPaired},
        SplitCase{"QuotedBracketsDoNotCount", "p('(', \"[\").", {"p('(', \"[\")."}, {}},
        // Long lines.
        SplitCase{"CutAtCommaReaching200", kLong199 + ",b.", {kLong199 + ",", "b."}, {}},
        SplitCase{"NoCutAtComma199", kLong198 + ",b.", {kLong198 + ",b."}, {}},
        SplitCase{"CutAtSemicolon", kLong199 + ";b.", {kLong199 + ";", "b."}, {}},
        SplitCase{"CutOnceThenCountAgain",
                  "p(" + repeat("a,", 120) + "a).",
                  {"p(" + repeat("a,", 99), repeat("a,", 21) + "a)."},
                  {}},
        SplitCase{"BreakResetsCount",
                  std::string(150, 'a') + "\n" + std::string(60, 'a') + ",b.",
                  {std::string(150, 'a') + "\n", std::string(60, 'a') + ",b."},
                  {}},
        SplitCase{"QuotedTextCountsOnce",
                  "p('" + std::string(300, 'x') + "',a).",
                  {"p('" + std::string(300, 'x') + "',a)."},
                  {}},
        SplitCase{"CommentDoesNotCount",
                  "p(/*" + std::string(300, 'x') + "*/" + repeat("a,", 5) + "a).",
                  {"p(/*" + std::string(300, 'x') + "*/", repeat("a,", 5) + "a)."},
                  {}},
        // Failures at the end of the text.
        SplitCase{"EmptyText", "", {}, kSentenceEndMissing},
        SplitCase{"BlankText", " \r\n\t ", {}, kSentenceEndMissing},
        SplitCase{"NoFinalPeriod", "a. b", {"a."}, kSentenceEndMissing},
        // Bytes outside the splitter's character set are ordinary characters.
        SplitCase{"HighBytes", "p(\xE9\x80\xFF).", {"p(\xE9\x80\xFF)."}, {}},
        SplitCase{"ControlBytes", std::string("a\0\x01\x7F", 4) + ".", {std::string("a\0\x01\x7F.", 5)}, {}},
        SplitCase{"HighByteAfterLastPeriod", "a.\xE9", {}, kSentenceEndMissing},
        SplitCase{"HighByteAfterPeriodInsideTerm", "p(a.\x80).", {"p(a.\x80)."}, {}}),
    [](const ::testing::TestParamInfo<SplitCase>& param) { return std::string(param.param.name); });

// Pieces are added behind what the vector already holds, so a caller who reuses a vector has to
// clear it first.
TEST(SplitText, AppendsToExistingPieces) {
    std::vector<std::string> pieces{"old"};
    std::string error;
    ASSERT_TRUE(SplitText("a.", pieces, error));
    EXPECT_THAT(pieces, ElementsAreArray({"old", "a."}));
}

// Every outcome is success or one of the five messages; on success the pieces are
// non-empty and appear in the trimmed text in order.
void expectWellFormed(std::string_view text) {
    std::vector<std::string> pieces;
    std::string error;
    const bool ok = SplitText(text, pieces, error);
    if (!ok) {
        EXPECT_THAT(error, ::testing::AnyOf(std::string(kParenthesesNotPaired),
                                            std::string(kBracketsNotPaired), std::string(kCommentNotClosed),
                                            std::string(kQuoteNotClosed), std::string(kSentenceEndMissing)));
    }
    // The loop also runs after a failure, so pieces emitted before the error must be non-empty and
    // in order too.
    std::size_t from = 0;
    for (const std::string& piece : pieces) {
        // Has to come before the search, since find reports an empty string as found at once and
        // would let it pass. A failed ASSERT leaves only this helper; the calling test goes on
        // with its next text.
        ASSERT_FALSE(piece.empty());
        // Searching from the end of the previous piece rules out overlaps and swapped pieces but
        // allows gaps, which dropped blanks leave. For "a. b." the first piece is found at 0, the
        // search goes on from 2, and "b." is found at 3.
        const std::size_t at = text.find(piece, from);
        ASSERT_NE(at, std::string_view::npos) << "piece not in text";
        from = at + piece.size();
    }
}

TEST(SplitText, EveryByteInEveryPosition) {
    // Each template puts the byte near a different construct: parentheses, a quoted text, a block
    // comment, a line comment, brackets, and the gap between two sentences.
    const std::vector<std::string> templates = {"p(X).", "'a'.", "/* c */", "a.%", "[a].", "a. b."};
    // The counter is an int because a char cannot count up to 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        // Where char is signed, values from 128 up become negative here, so the splitter also
        // meets characters with negative codes.
        const char byte = static_cast<char>(b);
        expectWellFormed(std::string(1, byte));
        // Three in a row lets a sign meet itself, as with a quote that is opened and then doubled.
        expectWellFormed(std::string(3, byte));
        for (const std::string& base : templates) {
            // Runs one past the last character so that the byte is also appended. "p(X)." has 5
            // characters and gives 6 insertions but 5 replacements, hence the separate test for
            // the end below.
            for (std::size_t at = 0; at <= base.size(); ++at) {
                std::string inserted = base;
                inserted.insert(at, 1, byte);
                expectWellFormed(inserted);
                if (at < base.size()) {
                    std::string replaced = base;
                    replaced[at] = byte;
                    expectWellFormed(replaced);
                }
            }
        }
    }
}

TEST(SplitText, RandomTextsOverItsAlphabet) {
    // Mostly signs that matter to the splitter, so openers, doubled quotes and periods before
    // blanks come up often in short texts. One control byte and one byte above 127 stand for the
    // rest.
    const std::string alphabet = "ab.,;()[]'\"%/* \t\r\n\x01\xE9";
    // The fixed seed, with the remainder taken directly from the engine, gives the same texts on
    // every run and platform, so a failure can be repeated. The standard's distributions may
    // differ between libraries.
    std::mt19937 random(20240601);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 39, so the empty text is among them.
        std::string text(random() % 40, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        expectWellFormed(text);
    }
}

}  // namespace
}  // namespace vek::component
