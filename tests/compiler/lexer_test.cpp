// The lexer: token kinds and texts, names, numbers and signs, the space marker, quoted
// strings and comments (also across pieces), consult lines, the end token and the
// lexer's own messages.
#include "compiler_fixture.h"
#include "store/symbol_tables.h"

namespace vek::compiler::testing {
namespace {

using LexerTest = CompilerTest;

// Scans short texts and compares the token table, printed as one line by the fixture's tokensOf,
// with the expected one. The lexer keeps state between scans: an open comment or quote, the error
// flags and the indexes of stored strings all carry over within a test. The order of rows and
// calls therefore matters, and a test that needs a clean state resets it explicitly.
struct TokenCase {
    const char* text;
    const char* tokens;
};

TEST_F(LexerTest, TokenTables) {
    // The space marker appears where a blank parts a name from a parenthesis, and after some names
    // that end the text. The last row expects string indexes 1 and 2 because no row before it
    // stores a string; both quote styles count in one sequence.
    const TokenCase cases[] = {
        {"p(X) :- q(X, Y).", "p ( X ) :- q ( X , Y ) ."},
        {"X = 12.5e3.", "X = 12.5e3 ."},
        {"fooBar foo_1 X1 _Y", "fooBar foo_1 X1 _Y"},
        {"consult(my.file).", "consult ( my . file ) ."},
        {"a /* note */ b", "a b <sp>"},
        {"foo", "foo <sp>"},
        {"foo % comment", "foo"},
        {"?- foo", "?- foo"},
        {"foo (a)", "foo <sp> ( a )"},
        {"foo\r\n(a)", "foo <sp> ( a )"},
        {"foo(a)", "foo ( a )"},
        {"1e5 1E+5 7.", "1e5 1E+5 7 ."},
        {"f(1e+)", "f ( non_convertible_number )"},
        {"\\== \\= \\ =.. == =< = >= > -> < :- : ?- ?", "\\== \\= \\ =.. == =< = >= > -> < :- : ?- ?"},
        {"[a|T] ; ! # $ & @ ^ ` { } ~", "[ a | T ] ; ! # $ & @ ^ ` { } ~"},
        {"a\tb\x80 c", "a b c <sp>"},
        {"% only a comment", ""},
        {"foo(\"x\", 'y')", "foo ( \"1 , '2 )"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(tokensOf(c.text), c.tokens) << c.text;
}

TEST_F(LexerTest, SignBelongsToTheNumberOnlyAfterNoOperand) {
    // A sign joins the number at the start of the text or after an opening bracket or a comma.
    // After a number, a variable, a name or a closing bracket it stands alone, so even X is -1
    // gives a separate minus. A blank after the sign also parts them.
    const TokenCase cases[] = {
        {"f(-1)", "f ( -1 )"},
        {"[-1]", "[ -1 ]"},
        {"-1", "-1"},
        {"+2", "+2"},
        {"- 1", "- 1"},
        {"X-1", "X - 1"},
        {"3 -1", "3 - 1"},
        {"f(a)-1", "f ( a ) - 1"},
        {"X is -1", "X is - 1"},
        {"[a]-1", "[ a ] - 1"},
        {"a, -2.5e-3", "a , -2.5e-3"},
        {"a->b", "a -> b <sp>"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(tokensOf(c.text), c.tokens) << c.text;
}

TEST_F(LexerTest, KindCodes) {
    EXPECT_EQ(tokensOf("?- X foo 12 ( ) , -> ; [ ] | 'a' \"b\" :- ."),
              "?- X foo 12 ( ) , -> ; [ ] | '1 \"2 :- .");
    // Variable, name and number have the codes 10, 11 and 12; the others equal the ASCII code of
    // the token's first character, such as 45 for -> and 58 for :-.
    const uint16_t kinds[] = {63, 10, 11, 12, 40, 41, 44, 45, 59, 91, 93, 124, 39, 34, 58, 46};
    ASSERT_EQ(coding->tokenCount(), 16);
    // Token slots count from 1, the array from 0. The count is asserted first so that the loop
    // stays within both.
    for (int32_t slot = 1; slot <= 16; ++slot)
        EXPECT_EQ(coding->token(slot).kind, kinds[slot - 1]) << slot;
    EXPECT_EQ(tokensOf("foo"), "foo <sp>");
    EXPECT_EQ(coding->token(2).kind, 32);
}

TEST_F(LexerTest, QuotedStringsGoToTheStore) {
    EXPECT_EQ(tokensOf("p(X) :- q(X, 'it''s')."), "p ( X ) :- q ( X , '1 ) .");
    // A doubled quote stands for one quote character, while the other kind of quote is plain text.
    // Indexes run on from scan to scan, hence 1, 2 and 3.
    EXPECT_EQ(engine->quoted.textOf(1), "it's");
    EXPECT_EQ(tokensOf("\"a 'b' c\"."), "\"2 .");
    EXPECT_EQ(engine->quoted.textOf(2), "a 'b' c");
    EXPECT_EQ(tokensOf("\"say \"\"hi\"\"\"."), "\"3 .");
    EXPECT_EQ(engine->quoted.textOf(3), "say \"hi\"");
}

TEST_F(LexerTest, LongNamesAndNumbers) {
    const std::string name40(40, 'a');
    // A name is cut to its first 32 characters without an error.
    EXPECT_EQ(tokensOf(name40 + "."), std::string(32, 'a') + " .");
    // A number that does not fit a token keeps its value rather than its first 32
    // characters.
    const std::string digits40 = "1234567890123456789012345678901234567890";
    EXPECT_EQ(tokensOf(digits40 + "."),
              store::NumberTable::FormatNumber(1234567890123456789012345678901234567890.0) + " .");
    EXPECT_EQ(coding->token(1).kind, tkNumber);
    // Exactly 32 digits still fit and are kept as written. The fraction below has 34 characters,
    // so it is replaced by its formatted value.
    const std::string digits32(32, '7');
    EXPECT_EQ(tokensOf(digits32 + "."), digits32 + " .");
    const std::string longFraction = std::string(31, '1') + ".25";
    EXPECT_EQ(tokensOf(longFraction + "."),
              store::NumberTable::FormatNumber(1111111111111111111111111111111.25) + " .");
}

TEST_F(LexerTest, CommentAndQuoteCarryOverToTheNextPiece) {
    EXPECT_EQ(tokensOf("a /* open"), "a");
    EXPECT_EQ(tokensOf("still inside */ b"), "b <sp>");

    // The string gets its index as soon as it opens. The next scan adds the rest to the same entry
    // and yields no second string token.
    EXPECT_EQ(tokensOf("x('ab"), "x ( '1");
    EXPECT_EQ(tokensOf("cd', y)"), ", y )");
    EXPECT_EQ(engine->quoted.textOf(1), "abcd");

    EXPECT_EQ(tokensOf("z /* open"), "z");
    // Without this reset the next text would be read as part of the open comment.
    coding->resetLexicalState();
    EXPECT_EQ(tokensOf("w"), "w <sp>");
}

TEST_F(LexerTest, EmptyTextScansToNothing) {
    // ScanText returns false here without an error. A text holding only a comment differs: it
    // scans successfully to zero tokens.
    coding->setText("");
    EXPECT_FALSE(coding->ScanText());
    EXPECT_FALSE(coding->errorReported());
}

TEST_F(LexerTest, TokenLimit) {
    // 127 names, 126 commas and the closing space marker make 254. One more name and comma would
    // make 256, which is refused.
    EXPECT_EQ(tokensOf(repeated("a", 127, ",")), repeated("a", 127, " , ") + " <sp>");  // 254 tokens
    EXPECT_EQ(tokensOf(repeated("a", 128, ",")), "error: Error Too many lexical tokens ");
}

struct MessageCase {
    const char* text;
    // Without the "error: " that tokensOf puts in front.
    const char* message;
};

TEST_F(LexerTest, MessagesShowTheTextReadUpToTheOffendingCharacter) {
    // In the first row reading stops at the a after 12, so the message ends with 12. In the last,
    // a dot followed by e3 is no fraction but ends the sentence, which makes e3 extra text.
    const MessageCase cases[] = {
        {"?- X = 12abc.", "Error: Digit(s) as the first part of an atom in ?- X = 12"},
        {"3_x", "Error: Digit(s) as the first part of an atom in 3"},
        {"?- X = abc1.5.", "Error: Name of atom contains a dot in ?- X = abc1.5"},
        {"X2.0", "Error: Name of atom contains a dot"},
        {"a */ b.", "Error: Missing comment start mark \"/*\"  in a "},
        {"foo(a). bar(b).", "Error: Extra character(s) after \".\" in foo(a). "},
        {"X = 12.e3.", "Error: Extra character(s) after \".\" in X = 12."},
    };
    for (const MessageCase& c : cases) {
        // The row before has left its error set, so it is cleared before the next scan.
        coding->clearErrorFlags();
        EXPECT_EQ(tokensOf(c.text), std::string("error: ") + c.message) << c.text;
    }
    coding->clearErrorFlags();
    EXPECT_EQ(tokensOf("foo(a). % a comment may follow"), "foo ( a ) .");
}

}  // namespace
}  // namespace vek::compiler::testing
