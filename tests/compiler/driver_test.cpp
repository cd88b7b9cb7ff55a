// The sentence driver: sentences over several pieces, clause chaining, the three
// sources, and the set-up of a query for the machine.
#include "compiler_fixture.h"

namespace vek::compiler::testing {
namespace {

using DriverTest = CompilerTest;

// One sentence given twice: cut into the pieces that the lexer receives one after another, and as
// a single text. Both forms must compile to identical cells.
struct PiecesCase {
    std::vector<std::string> pieces;
    std::string whole;
};

// Compares listings, not answers, so a token broken or joined wrongly at a piece boundary shows as
// a different cell. The cuts fall inside a comment, between a name and its parenthesis, before a
// comma or the final point, and beside empty pieces.
TEST_F(DriverTest, SentenceOverSeveralPiecesCompilesLikeOnePiece) {
    const PiecesCase cases[] = {
        {{"p(X) :-", "q(X),", "r(X)."}, "p(X) :- q(X), r(X)."},
        {{"p(X) :- q(X,", "Y), r(", "Y)."}, "p(X) :- q(X, Y), r(Y)."},
        {{"?- foo(a) /* a comment\n", "over pieces */ ."}, "?- foo(a)."},
        {{"?- foo", "(a)."}, "?- foo(a)."},
        // A name that ends its piece before a separator is a name, not a sequence.
        {{"p :- foo", ", bar."}, "p :- foo, bar."},
        {{"p :- bar, foo", "."}, "p :- bar, foo."},
        {{"main", ":- go."}, "main :- go."},
        {{"?- a ;", "b ; c."}, "?- a ; b ; c."},
        {{"", "?- x.", ""}, "?- x."},
    };
    for (const PiecesCase& c : cases) {
        // Both compilations need an empty store, because a listing shows absolute cell numbers.
        // Without the second restart, a clause such as p(X) would start after the first copy and
        // be chained to it, so the two texts would differ even for a correct compiler.
        restart();
        const std::string pieces = compile(c.pieces);
        restart();
        EXPECT_EQ(pieces, compile(c.whole)) << c.whole;
    }
}

// The line break that ends the first piece belongs to the string, so the listing itself breaks
// after 'ab and goes on with cd'.
TEST_F(DriverTest, QuotedStringOverPieces) {
    EXPECT_EQ(compile(std::vector<std::string>{"?- X = 'ab\n", "cd'."}), R"(1: jump 2
2: allocate 1
3: jump 4
4: put_variable X1, A1
5: put_sq_string 'ab
cd', A2
6: builtin =/2
7: answer
8: stop
)");
}

// Adding a clause rewrites the first cell of the clause before it. Each clause here takes five
// cells, so they start at 1, 6 and 11: with two clauses cell 6 is the closing trust, and the third
// turns it into retry 11 and puts its own trust at 11.
TEST_F(DriverTest, ClausesOfOnePredicateAreChained) {
    ASSERT_TRUE(compileAll({"p(1).", "p(2)."}));
    const int32_t head = engine->registry.FindHead("p", 1);
    EXPECT_EQ(listCode(*engine, 1, 10), R"(1: try 6
2: allocate 0
3: jump 4
4: get_number 1, A1
5: deallocate
6: trust #6
7: allocate 0
8: jump 9
9: get_number 2, A1
10: deallocate
)");
    EXPECT_EQ(engine->registry.EntryCode(head), 1);
    // ChainWalk counts clauses from 1, with the head as the first: step 2 gives the clause at cell
    // 6, and step 3 further down the one at 11.
    EXPECT_EQ(engine->registry.EntryCode(engine->registry.ChainWalk(head, 2)), 6);

    ASSERT_TRUE(compileAll({"p(3)."}));
    EXPECT_EQ(listCode(*engine, 6, 15), R"(6: retry 11
7: allocate 0
8: jump 9
9: get_number 2, A1
10: deallocate
11: trust #11
12: allocate 0
13: jump 14
14: get_number 3, A1
15: deallocate
)");
    EXPECT_EQ(engine->registry.ChainLength(head), 3);
    EXPECT_EQ(engine->registry.EntryCode(engine->registry.ChainWalk(head, 3)), 11);
    // The head entry must stay the same as the chain grows, since callers look the predicate up
    // through it.
    EXPECT_EQ(engine->registry.FindHead("p", 1), head);
}

// A lone clause needs no choice point, so its entry is cell 2, past the cell that becomes try once
// a second clause arrives. In the chained case above the entry is cell 1.
TEST_F(DriverTest, SingleClauseIsEnteredAtItsAllocateCell) {
    ASSERT_TRUE(compileAll({"q :- r.", "?- q."}));
    EXPECT_EQ(engine->registry.EntryCode(engine->registry.FindHead("q", 0)), 2);
}

TEST_F(DriverTest, QueryIsSetUpForTheMachine) {
    ASSERT_TRUE(compileAll({"base."}));
    const int32_t start = engine->CodeTopOf();
    EXPECT_EQ(compile("?- foo(X, g(h(Y)))."), R"(5: jump 6
6: allocate 2
7: jump 8
8: put_structure_x h/1, X3
9: set_variable X1
10: put_variable X2, A1
11: put_structure g/1, A2
12: set_value X3
13: call foo/2
14: answer
15: stop
)");
    // With base. in cells 1 to 4, start is 4: QueryStart is 6, the allocate cell, and QueryEnd is
    // 13, the last goal cell. The answer and stop cells follow at 14 and 15, which is why compile
    // lists up to QueryEnd + 2.
    EXPECT_EQ(engine->QueryStart, start + 2);
    EXPECT_EQ(engine->QueryEnd, start + 9);
    // The run added no code, so the query's cells were given back.
    EXPECT_EQ(engine->CodeTopOf(), start);
    // Registers in the order their cells were written; answers in the order of the text.
    EXPECT_EQ(engine->RegisterNames[1].view(), "Y");
    // The two orders differ because h(Y) is built before the call's arguments: Y takes register 1
    // at cell 9 and X register 2 at cell 10, though X comes first in the text.
    EXPECT_EQ(engine->AnswerNames[1].view(), "X");
    EXPECT_EQ(engine->RegisterNames[2].view(), "X");
    EXPECT_EQ(engine->AnswerNames[2].view(), "Y");
}

TEST_F(DriverTest, DirectiveRunsSilentlyAndQueryReportsBindings) {
    ASSERT_TRUE(compileAll({"v(1).", ":- v(X).", "?- v(Y)."})) << shared.ErrorText;
    // The clause reports nothing; the directive and the query report one answer each. The
    // directive's answer is still a Yes, only without its binding.
    ASSERT_EQ(sink.answers.size(), 2u);
    EXPECT_EQ(sink.answers[0].kind, machine::AnswerKind::Yes);
    EXPECT_EQ(sink.answers[0].result.find("X = 1"), std::string::npos);
    EXPECT_EQ(sink.answers[1].kind, machine::AnswerKind::Yes);
    EXPECT_EQ(sink.answers[1].result, "Y = 1\r\n");
}

// Each top-level alternative answers with its own variables: a register never stands
// for two of them, and a variable that the alternative did not meet is unbound.
TEST_F(DriverTest, TopLevelAlternativesAnswerWithTheirOwnVariables) {
    ASSERT_TRUE(compileAll({"?- X = 1 ; Y = 2 ; X = 3, Y = 4."})) << shared.ErrorText;
    // One query yields all three answers with no fail to ask for more. Each lists both variables,
    // an unbound one as an underscore and its number: Y, the second, shows as _2.
    ASSERT_EQ(sink.answers.size(), 3u);
    EXPECT_EQ(sink.answers[0].result, "X = 1\r\nY = _2\r\n");
    EXPECT_EQ(sink.answers[1].result, "X = _1\r\nY = 2\r\n");
    EXPECT_EQ(sink.answers[2].result, "X = 3\r\nY = 4\r\n");
}

TEST_F(DriverTest, PiecesRunOutWithoutAnError) {
    // With no piece to read, QueryStart stays 0 and the code top does not move, so compile lists
    // the empty range from 1 to 0.
    EXPECT_EQ(compile(std::vector<std::string>{}), "");
    EXPECT_FALSE(coding->errorReported());
    EXPECT_EQ(shared.RunState, machine::RunStatus::Stopped);
    EXPECT_EQ(engine->CodeTopOf(), 0);
}

// Sets the consult state by hand, since the compile helpers only feed pieces. Taking the last line
// does not end the run: the state changes on the third call, which finds no line left and must
// write no cell.
TEST_F(DriverTest, ConsultLinesEndWithTheList) {
    shared.ConsultList = {"fact(1).", "fact(2)."};
    shared.ConsultIndex = 0;
    shared.RunState = machine::RunStatus::RunningConsult;
    coding->CompileSentence(SentenceSource::ConsultLines);
    coding->CompileSentence(SentenceSource::ConsultLines);
    EXPECT_FALSE(coding->errorReported());
    EXPECT_EQ(shared.RunState, machine::RunStatus::RunningConsult);
    const int32_t top = engine->CodeTopOf();
    coding->CompileSentence(SentenceSource::ConsultLines);
    EXPECT_EQ(shared.RunState, machine::RunStatus::Stopped);
    EXPECT_EQ(engine->CodeTopOf(), top);
    EXPECT_EQ(engine->registry.ChainLength(engine->registry.FindHead("fact", 1)), 2);
}

TEST_F(DriverTest, ClauseQueueLinesAreTakenAndLongLinesSplit) {
    engine->clauseLines = {"q(X) :-", "", "r(X) ."};
    // One call takes lines until the sentence is complete, passing over the empty one, and removes
    // them from the queue.
    coding->CompileSentence(SentenceSource::ClauseQueue);
    EXPECT_FALSE(coding->errorReported());
    EXPECT_TRUE(engine->clauseLines.empty());
    EXPECT_NE(engine->registry.FindHead("q", 1), 0);

    // A line of 600 characters reaches the lexer in pieces of at most 254.
    engine->clauseLines = {"s(" + repeated("abcdefg", 75, ", ") + ") ."};
    // The line has 678 characters: 75 names of 7, 74 separators of 2, and 5 more around them. It
    // therefore needs at least three pieces, and finding s with arity 75 shows that no cut lost or
    // split an argument.
    ASSERT_GT(engine->clauseLines.front().size(), 600u);
    coding->CompileSentence(SentenceSource::ClauseQueue);
    EXPECT_FALSE(coding->errorReported()) << shared.ErrorText;
    EXPECT_NE(engine->registry.FindHead("s", 75), 0);
}

TEST_F(DriverTest, CaptureModeLiftsTheNeckRules) {
    engine->CaptureMode = true;  // as while an assert compiles a clause written from a term
    engine->clauseLines = {"p :- q :- r ."};
    coding->CompileSentence(SentenceSource::ClauseQueue);
    EXPECT_FALSE(coding->errorReported()) << shared.ErrorText;
    EXPECT_NE(engine->registry.FindHead("p", 0), 0);

    engine->CaptureMode = false;
    // The same shape of clause under another name, so that only the mode differs from the accepted
    // one.
    engine->clauseLines = {"s :- q :- r ."};
    coding->CompileSentence(SentenceSource::ClauseQueue);
    EXPECT_EQ(shared.ErrorText, "Error: At most one \":-\" in each rule");
}

TEST_F(DriverTest, TextCompiledInsideARunQueryCannotStartAQuery) {
    engine->QueryMode = true;  // as while an assert runs inside a query
    engine->clauseLines = {":- foo ."};
    coding->CompileSentence(SentenceSource::ClauseQueue);
    EXPECT_TRUE(coding->errorReported());
    EXPECT_EQ(shared.ErrorText, "Error: Query Should NOT CONTAIN \":-\"");
    // The store was empty before, so a code top of 0 shows that the refused sentence left no
    // cells.
    EXPECT_EQ(engine->CodeTopOf(), 0);
}

TEST_F(DriverTest, TextOutputGoesToTheMachineUnlessSilent) {
    engine->Silent = true;
    coding->OutputText(1, "hidden");
    engine->Silent = false;
    coding->OutputText(1, "shown");
    // The exact match also shows that the silent call added no line ending of its own.
    EXPECT_EQ(shared.PrintoutText, "shown\r\n");
}

TEST_F(DriverTest, ResetCodingClearsTheErrorFlag) {
    // errorOf strips the fixture's own "error: " prefix, so the text compared is the compiler's
    // message, and it checks that the run stopped with no cells left behind.
    EXPECT_EQ(errorOf("?- foo bar."), "Error: parentheses are needed");
    coding->ResetCoding();
    EXPECT_FALSE(coding->errorReported());
    coding->setStop(true);
    EXPECT_TRUE(coding->stopRequested());
}

}  // namespace
}  // namespace vek::compiler::testing
