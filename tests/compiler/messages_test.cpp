// Every message of the compiler, byte for byte, and the roll-back of the failed
// sentence: the code top is back at the sentence start and RunState is Stopped.
#include "compiler_fixture.h"

namespace vek::compiler::testing {
namespace {

struct MessageCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageTest : public CompilerTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageTest, ReportsAndLeavesNoCell) {
    // A clause first, so that the failed sentence starts on a store that is not empty.
    ASSERT_EQ(compile("base(1)."),
              "1: jump 2\n2: allocate 0\n3: jump 4\n4: get_number 1, A1\n5: deallocate\n");
    EXPECT_EQ(errorOf(GetParam().pieces), GetParam().message);
    EXPECT_TRUE(coding->errorReported());
    EXPECT_NE(engine->registry.FindHead("base", 1), 0);
}

const MessageCase kMessages[] = {
    // Lexer.
    {"DigitsBeforeName", {"?- X = 12abc."}, "Error: Digit(s) as the first part of an atom in ?- X = 12"},
    {"DotInName", {"?- X = abc1.5."}, "Error: Name of atom contains a dot in ?- X = abc1.5"},
    {"CommentEndWithoutStart", {"a */ b."}, "Error: Missing comment start mark \"/*\"  in a "},
    {"TwoSentencesInOnePiece", {"foo(a). bar(b)."}, "Error: Extra character(s) after \".\" in foo(a). "},
    {"TooManyTokens", {"?- " + repeated("a", 130, ",") + "."}, "Error Too many lexical tokens "},
    // Sentence and group level.
    {"CloseParenOpensNothing", {"?- foo)."}, "Error: \"(\" mismatch"},
    {"CloseBracketOpensNothing", {"?- foo]."}, "Error: \"[\" mismatch"},
    {"BracketStillOpen", {"?- foo([a)."}, "Error: \"]\" mismatch"},
    {"ParenStillOpen", {"?- foo(a."}, "Error: \")\" mismatch"},
    {"ParenStillOpenOverPieces", {"p :- q(a,", "b."}, "Error: \")\" mismatch"},
    {"TooManyTopLevelSeparators",
     {"?- " + repeated("a", 126, ",") + "."},
     "Error: Too many Clauses in one line"},
    {"TooManyGroupSeparators",
     {"?- (" + repeated("a", 125, ",") + ")."},
     "Error: Too many Clauses in one line"},
    {"ArrowNotFirstInGroup", {"?- (a, b -> c)."}, "Error: syntax error of \"->\""},
    // Part checks.
    {"ParenthesesNeeded", {"?- foo bar."}, "Error: parentheses are needed"},
    {"TwoInfixOperators", {"?- X = f(A = B)."}, "Error: not a Prolog clause"},
    {"EmptyClause", {"?- a, , b."}, "Syntax Error : empty clause"},
    {"VariableAsGoal", {"?- X."}, "Syntax Error : not a Prolog clause"},
    {"ItemOutsideParentheses", {"?- foo(a) b."}, "Syntax Error: some item not inside parentheses"},
    {"SecondQuery", {"?- p ?- q."}, "Last \"?-\" does not end up with \".\""},
    {"SecondNeck", {"p :- q :- r."}, "Error: At most one \":-\" in each rule"},
    {"NeckInQuery", {"?- p :- q."}, "Error: Query Should NOT CONTAIN \":-\""},
    {"HeadNotEndingTheRule", {"p, q."}, "Error: not a valid rule"},
    {"EmptyArgument", {"?- foo(a,,b)."}, "Error: empty argument"},
    {"EmptyLastListElement", {"?- foo([a|])."}, "Error: empty argument"},
    // Top-level control.
    {"ArrowAfterTopLevelOr", {"?- a ; b -> c."}, "Error: syntax error of outmost \"->\""},
    {"ThirdAlternativeOfTopLevelArrow", {"?- a -> b ; c ; d."}, "\"->\" syntax error"},
    {"ThirdAlternativeOfGroupArrow", {"?- (a -> b ; c ; d)."}, "\"->\" syntax error"},
    // A parser message after the scan stopped before a comment shows the text read.
    {"MessageAfterEndAndComment", {"?- foo bar. % note"}, "Error: parentheses are needed in ?- foo bar. "},
    // Choices of this compiler for forms the language leaves open.
    {"QueryInsideRuleBody", {"p :- a ?- b."}, "Last \"?-\" does not end up with \".\""},
    {"SecondArrowAtTopLevel", {"?- a -> b -> c."}, "Error: syntax error of outmost \"->\""},
    {"StringAsHead", {"'p' :- q."}, "Error: not a valid rule"},
    {"StringWithArguments", {"?- 'p'(a)."}, "Syntax Error : not a Prolog clause"},
    {"NegatedHead", {"not(p) :- q."}, "Error: not a valid rule"},
    {"HeadInsideAlternatives", {"(p :- q ; r)."}, "Error: not a valid rule"},
    {"BodyGoalNotACall", {"p :- \\+ foo(a)."}, "Syntax Error: some item not inside parentheses"},
    {"CrossedBrackets", {"?- foo([a)]."}, "Error: \"(\" mismatch"},
};
INSTANTIATE_TEST_SUITE_P(Compiler, MessageTest, ::testing::ValuesIn(kMessages),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

using RollbackTest = CompilerTest;

TEST_F(RollbackTest, LexicalErrorInTheSecondPieceOfARule) {
    ASSERT_TRUE(compileAll({"p :- c."}));
    const int32_t head = engine->registry.FindHead("p", 0);
    ASSERT_NE(head, 0);
    const int32_t top = engine->CodeTopOf();

    EXPECT_EQ(errorOf({"p :- a,", "b 12x."}), "Error: Digit(s) as the first part of an atom in b 12");
    EXPECT_EQ(engine->CodeTopOf(), top);
    // The registry keeps no trace of the failed clause: p still has its one clause.
    EXPECT_EQ(engine->registry.ChainLength(head), 1);
    EXPECT_EQ(engine->registry.EntryCode(head), 2);

    // The next clause of p is its second one, chained to the first.
    coding->clearErrorFlags();
    ASSERT_TRUE(compileAll({"p :- d."}));
    EXPECT_EQ(engine->registry.ChainLength(head), 2);
    EXPECT_EQ(engine->registry.EntryCode(head), 1);
    EXPECT_EQ(listCell(*engine, engine->ReadCode(1)), "try " + std::to_string(top + 1));
}

TEST_F(RollbackTest, FailedFirstClauseLeavesAPlaceholder) {
    ASSERT_TRUE(compileAll({"base."}));
    EXPECT_EQ(errorOf("q(1) :- r bad."), "Error: parentheses are needed");
    EXPECT_EQ(engine->registry.FindHead("q", 1), 0);
    coding->clearErrorFlags();
    ASSERT_TRUE(compileAll({"q(2)."}));
    const int32_t head = engine->registry.FindHead("q", 1);
    EXPECT_EQ(engine->registry.ChainLength(head), 1);
}

TEST_F(RollbackTest, OnlyTheFirstErrorOfASentenceCounts) {
    EXPECT_EQ(errorOf("?- foo bar."), "Error: parentheses are needed");
    EXPECT_FALSE(coding->RangeCheck(300, 255, RangeKind::Arguments));
    EXPECT_EQ(shared.ErrorText, "Error: parentheses are needed");
}

TEST_F(RollbackTest, DroppedAndUnfinishedSentencesLeaveNoCell) {
    ASSERT_TRUE(compileAll({"base."}));
    const int32_t top = engine->CodeTopOf();
    // A clause of a built-in is dropped without a message.
    EXPECT_EQ(compile("nl :- true."), "");
    EXPECT_FALSE(coding->errorReported());
    EXPECT_EQ(engine->CodeTopOf(), top);
    // A sentence whose pieces run out before its end is abandoned without a message.
    EXPECT_EQ(compile({"p :- a,", "b,"}), "");
    EXPECT_FALSE(coding->errorReported());
    EXPECT_EQ(engine->CodeTopOf(), top);
    EXPECT_EQ(engine->registry.FindHead("p", 0), 0);
    EXPECT_EQ(shared.RunState, machine::RunStatus::Stopped);
}

}  // namespace
}  // namespace vek::compiler::testing
