// The term writer on terms built on the heap, and the answer routine on queries: binding
// lines, print targets, Silent, capture mode, cycles and improper lists.
#include <gtest/gtest.h>

#include <functional>

#include "machine/engine.h"
#include "machine_fixture.h"

namespace vek::machine {
namespace {

using testing::Answer;
using testing::Machine;
using testing::Terms;

// A term, the writer modes to use and what must come out. The members with defaults come last, so
// a row names them only when it differs from a successful write with quoting on and capture off.
struct WriteCase {
    const char* name;
    // A function and not a finished cell, because cells point into the heap of one machine and the
    // table exists before any test has created its machine.
    std::function<Cell(Terms&, TEngine&)> build;
    const char* text;
    // Expected result of WriteTerm. It does not mean that nothing was written: text still holds
    // what came out before or around the fault, such as "[a]" for a list with an atom as its tail.
    bool ok = true;
    // When off, quotes inside a text are not doubled. Single-quoted texts then lose their outer
    // quotes as well, while double-quoted ones keep them.
    bool quoteStrings = true;
    // Sends the text to CaptureText and drops the blank after a comma, so f(a, b) becomes f(a,b).
    bool capture = false;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// X = f(X, ...): the structure's arguments are given with X as the variable at address x.
Cell cyclic(Terms& t, TEngine& e, const char* indicator, int references) {
    // The variable has to exist first, since the arguments need its address before there is a
    // structure to bind it to.
    const int32_t x = t.var();
    std::vector<Cell> args(static_cast<std::size_t>(references), t.ref(x));
    // This binding closes the cycle: the arguments made above now lead back to the structure that
    // contains them.
    e.WriteCell(x, t.structure(indicator, args));
    return t.ref(x);
}

const WriteCase kWrites[] = {
    {"unbound variable", [](Terms& t, TEngine&) { return t.ref(t.var()); }, "_1"},
    {"atom never quoted", [](Terms& t, TEngine&) { return t.atom("hello World"); }, "hello World"},
    {"empty list", [](Terms& t, TEngine&) { return t.nil(); }, "[]"},
    {"number as stored", [](Terms& t, TEngine&) { return t.number("2.0"); }, "2.0"},
    {"structure",
     [](Terms& t, TEngine&) {
         return t.structure("f/2", {t.atom("a"), t.atom("b")});
     },
     "f(a, b)"},
    {"structure in capture mode",
     [](Terms& t, TEngine&) {
         return t.structure("f/2", {t.atom("a"), t.atom("b")});
     },
     "f(a,b)", true, true, true},
    {"structure of no arguments", [](Terms& t, TEngine&) { return t.structure("f/0", {}); }, "f()"},
    {"list with an unbound tail",
     [](Terms& t, TEngine&) {
         // Created before the list cells, so it gets the same name, _1, as the lone variable in
         // the first row.
         const int32_t tail = t.var();
         return t.list({t.atom("a"), t.atom("b")}, t.ref(tail));
     },
     "[a, b|_1]"},
    {"list with an atom tail is not written whole",
     [](Terms& t, TEngine&) { return t.list({t.atom("a")}, t.atom("b")); }, "[a]", false},
    {"nested lists",
     [](Terms& t, TEngine&) {
         const Cell inner = t.list({t.atom("a")}, t.nil());
         return t.list({inner, t.atom("b")}, t.nil());
     },
     "[[a], b]"},
    {"double-quoted text with its own quote",
     [](Terms& t, TEngine&) { return t.string(Tag::DqString, "a\"b"); }, "\"a\"\"b\""},
    {"double-quoted text, QuoteStrings off",
     [](Terms& t, TEngine&) { return t.string(Tag::DqString, "a\"b"); }, "\"a\"b\"", true, false},
    {"single-quoted text with its own quote",
     [](Terms& t, TEngine&) { return t.string(Tag::SqString, "it's"); }, "'it''s'"},
    {"single-quoted text, QuoteStrings off",
     [](Terms& t, TEngine&) { return t.string(Tag::SqString, "it's"); }, "it's", true, false},
    {"text longer than one item",
     [](Terms& t, TEngine&) { return t.string(Tag::DqString, std::string(100, 'x').c_str()); },
     "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "\""},
    {"operator sequence",
     [](Terms& t, TEngine&) {
         return t.items(Tag::OpSeq, {t.atom("a"), t.atom("+"), t.atom("b")});
     },
     "a + b"},
    {"group",
     [](Terms& t, TEngine&) {
         // The sum keeps its operator form inside the group and gets no parentheses of its own;
         // only the group's items are separated by commas.
         const Cell sum = t.items(Tag::OpSeq, {t.atom("b"), t.atom("+"), t.atom("c")});
         return t.items(Tag::Group, {t.atom("a"), sum});
     },
     "(a, b + c)"},
    {"end mark", [](Terms&, TEngine&) { return Cell::make(Tag::EndMark, 3); }, "", false},
    {"never loaded register", [](Terms&, TEngine&) { return Cell{}; }, "", false},
    {"no valid tag", [](Terms&, TEngine&) { return Cell::raw(42, 1); }, "", false},
    {"shared subterm is not a cycle",
     [](Terms& t, TEngine&) {
         // The same cell is used for both arguments. Only a term that occurs inside itself is a
         // cycle, so a writer that marked every term it had ever visited would wrongly report the
         // second g(a).
         const Cell g = t.structure("g/1", {t.atom("a")});
         return t.structure("f/2", {g, g});
     },
     "f(g(a), g(a))"},
    {"cyclic structure", [](Terms& t, TEngine& e) { return cyclic(t, e, "f/1", 1); },
     "f(recursive_occurrence_error)", false},
    {"cycle through two arguments", [](Terms& t, TEngine& e) { return cyclic(t, e, "f/2", 2); },
     "f(recursive_occurrence_error, recursive_occurrence_error)", false},
    {"list that is its own element",
     [](Terms& t, TEngine& e) {
         const int32_t x = t.var();
         // The cycle runs through the head of the pair, so the marker takes the place of the
         // element and the list still closes normally.
         e.WriteCell(x, t.list({t.ref(x)}, t.nil()));
         return t.ref(x);
     },
     "[recursive_occurrence_error]", false},
    {"list that is its own tail",
     [](Terms& t, TEngine& e) {
         const int32_t x = t.var();
         // Here the cycle runs through the tail. The element is written once, and the marker
         // follows the bar where an unbound tail would stand.
         e.WriteCell(x, t.list({t.atom("a")}, t.ref(x)));
         return t.ref(x);
     },
     "[a|recursive_occurrence_error]", false},
    {"list whose tail leads back after a prefix",
     [](Terms& t, TEngine& e) {
         // The loop starts at the second pair, not at the first. Comparing each tail with the
         // start of the list alone would never find it, and the writer would not end.
         const int32_t loop = t.var();
         e.WriteCell(loop, t.list({t.atom("a"), t.atom("b")}, t.ref(loop)));
         return t.list({t.atom("x")}, t.ref(loop));
     },
     "[x, a, b|recursive_occurrence_error]", false},
};

class WriteTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTable, WritesTheTerm) {
    Machine m;
    Terms t(m);
    const WriteCase& c = GetParam();
    // The term must be built on the engine that writes it, since its cells are addresses in that
    // heap.
    const Cell cell = c.build(t, m.engine);
    m.engine.QuoteStrings = c.quoteStrings;
    m.engine.CaptureMode = c.capture;
    EXPECT_EQ(m.engine.WriteTerm(cell), c.ok);
    // WriteTerm leaves items in a buffer, so the text is complete in its target only after this
    // call.
    m.engine.FlushItems();
    EXPECT_EQ(c.capture ? m.engine.CaptureText : m.engine.PendingLine, c.text);
    // No line break was asked for, so the text must still be waiting in the pending line or the
    // capture text and must not have reached the printout.
    EXPECT_TRUE(m.shared.PrintoutText.empty());
}

INSTANTIATE_TEST_SUITE_P(Machine, WriteTable, ::testing::ValuesIn(kWrites), testing::caseName<WriteCase>);

TEST(Writer, AbortOutputWritesNothing) {
    Machine m;
    Terms t(m);
    m.engine.AbortOutput = true;
    EXPECT_FALSE(m.engine.WriteTerm(t.atom("a")));
    // Switched off before the flush, so that an item queued in spite of the flag would show up and
    // not be held back a second time.
    m.engine.AbortOutput = false;
    m.engine.FlushItems();
    EXPECT_EQ(m.engine.PendingLine, "");
}

TEST(Writer, SilentPrintsNothingButCaptureStillCollects) {
    Machine m;
    m.engine.Silent = true;
    m.engine.Print(1, "a");
    EXPECT_EQ(m.engine.PendingLine, "");
    EXPECT_EQ(m.shared.PrintoutText, "");
    // Silent is still on: capture takes precedence over it, and the captured text is the plain "b"
    // without a line break.
    m.engine.CaptureMode = true;
    m.engine.Print(1, "b");
    EXPECT_EQ(m.engine.CaptureText, "b");
}

TEST(Writer, EmitTextMovesTheLineToItsTarget) {
    Machine m;
    // The first argument chooses the line end: 0 keeps the text pending, a positive number moves
    // the whole line to the target with that many line breaks, and -1 moves it without one. So
    // "ab" waits until "c" arrives with 2.
    m.engine.EmitText(0, "ab");
    EXPECT_EQ(m.engine.PendingLine, "ab");
    m.engine.EmitText(2, "c");
    EXPECT_EQ(m.shared.PrintoutText, "abc\r\n\r\n");
    m.engine.EmitText(0, "d");
    m.engine.EmitText(-1, "");  // to the target, without a line break
    EXPECT_EQ(m.shared.PrintoutText, "abc\r\n\r\nd");
    // From here finished lines go to the depot text instead of the printout, which the last check
    // finds unchanged.
    m.engine.DepotOn = true;
    m.engine.EmitText(1, "e");
    EXPECT_EQ(m.engine.DepotText, "e\r\n");
    EXPECT_EQ(m.shared.PrintoutText, "abc\r\n\r\nd");
}

TEST(Writer, ItemBufferFlushesWhenFull) {
    Machine m;
    for (int i = 0; i < 64; ++i)
        m.engine.AddItem(OutputItem::make(ItemKind::Text, "x"));
    // The 64th item fills the buffer and empties it at once, so the count is back at 0 without a
    // call of FlushItems.
    EXPECT_EQ(m.engine.ItemCount(), 0);
    EXPECT_EQ(m.engine.PendingLine, std::string(64, 'x'));
    m.engine.AddItem(OutputItem::make(ItemKind::Text, "y"), 2, false);
    // The text y and two more items for its 2 line breaks, which appear as two line ends in the
    // printout below.
    EXPECT_EQ(m.engine.ItemCount(), 3);
    m.engine.FlushItems();
    // The earlier flush had only moved the 64 letters to the pending line, so y joins them on the
    // same printed line.
    EXPECT_EQ(m.shared.PrintoutText, std::string(64, 'x') + "y\r\n\r\n");
}

// ---- Answers -------------------------------------------------------------------------------

TEST(Answers, QueryWithoutVariablesHasAnEmptyResult) {
    Machine m;
    const auto& answers = m.ask(0, {});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, AnswerKind::Yes);
    EXPECT_EQ(answers[0].result, "");
}

TEST(Answers, OneVariableAfterPrintedText) {
    Machine m;
    const auto& answers = m.ask(1, {"put_atom hello A1", "builtin print/1", "set_variable X1"}, {"X"});
    ASSERT_EQ(answers.size(), 1u);
    // The binding goes to the result and the printed text to the printout. With a single variable
    // the printout gets no line break, unlike the two-variable case in the next test.
    EXPECT_EQ(answers[0].result, "X = _1\r\n");
    EXPECT_EQ(answers[0].printout, "hello");
}

TEST(Answers, EveryBindingLinePutsALineBreakIntoThePrintedTextWithSeveralVariables) {
    Machine m;
    const auto& answers =
        m.ask(2, {"put_atom hello A1", "builtin print/1", "set_variable X1", "set_variable X2"}, {"X", "Y"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result, "X = _1\r\nY = _2\r\n");
    EXPECT_EQ(answers[0].printout, "hello\r\n\r\n");
}

TEST(Answers, NeverLoadedRegisterHasNoBindingLine) {
    Machine m;
    // X2 is declared and named but never loaded. WriteTerm reports failure for such a cell, as the
    // table shows, yet the answer must stay yes and just leave out the line.
    const auto& answers = m.ask(2, {"set_variable X1"}, {"X", "Y"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, AnswerKind::Yes);
    EXPECT_EQ(answers[0].result, "X = _1\r\n");
}

TEST(Answers, SilentKeepsTheEventWithEmptyBindingLines) {
    Machine m;
    m.sink.answers.clear();
    // The query is started directly, because its last argument is a hook that sets up the engine
    // for the run; setting the flag after the run would be too late.
    m.code.query(1, {"put_atom hello A1", "builtin print/1", "put_atom a A1", "get_variable X1 A1"}, {"X"},
                 [&] { m.engine.Silent = true; });
    ASSERT_EQ(m.sink.answers.size(), 1u);
    EXPECT_EQ(m.sink.answers[0].kind, AnswerKind::Yes);
    // Silent removes the text of the binding, but the line break that ends the line remains.
    EXPECT_EQ(m.sink.answers[0].result, "\r\n");
    EXPECT_EQ(m.sink.answers[0].printout, "");
    EXPECT_FALSE(m.engine.Silent);  // the reset after the run clears it
}

TEST(Answers, AnswerNamesPickTheirRegisters) {
    Machine m;
    m.sink.answers.clear();
    m.code.query(2, {"put_atom one A1", "get_variable X1 A1", "put_atom two A1", "get_variable X2 A1"}, {},
                 [&] {
                     // Clears the variables the query itself has declared, so that the two calls
                     // below start from an empty list.
                     m.engine.SetAnswerVarCount(0);
                     m.engine.AddAnswerVariable("Y", "X");  // X1 holds Y
                     m.engine.AddAnswerVariable("X", "Y");  // X2 holds X
                 });
    ASSERT_EQ(m.sink.answers.size(), 1u);
    // The second arguments give the order of the lines, X then Y. The first arguments say what
    // each register holds: X is the second one, so its value comes from X2, which is two, and Y
    // gets one from X1.
    EXPECT_EQ(m.sink.answers[0].result, "X = two\r\nY = one\r\n");
}

TEST(Answers, CyclicValueGivesANoAnswer) {
    Machine m;
    // Both arguments must be equal: the first is kept in X1 and the second unified with it. Called
    // with X and f(X), this binds X to a structure that contains X.
    m.code.clause("eq/2", 1, {"get_variable X1 A1", "get_value X1 A2"});
    const auto& answers =
        m.ask(1, {"put_variable X1 A1", "put_structure f/1 A2", "set_value X1", "call eq/2"}, {"X"});
    // The query itself succeeds; the answer turns into a no because the value cannot be written
    // whole. The binding line is still delivered, with the marker in it.
    EXPECT_EQ(testing::describe(answers), "no 1 [X = f(recursive_occurrence_error)\\r\\n]\n");
}

TEST(Answers, ImproperListGivesANoAnswer) {
    Machine m;
    // The pair has the atom b as its tail, so this is [a|b]. The writer stops after the first
    // element and reports failure, which makes the answer a no.
    const auto& answers = m.ask(1, {"put_list X1", "set_atom a", "set_atom b"}, {"L"});
    EXPECT_EQ(testing::describe(answers), "no 1 [L = [a]\\r\\n]\n");
}

TEST(Answers, ListWithUnboundTail) {
    Machine m;
    // L = [a, b|T]: built from the last pair to the first.
    const auto& answers = m.ask(
        3, {"put_list X3", "set_atom b", "set_variable X2", "put_list X1", "set_atom a", "set_value X3"},
        {"L", "T"});
    // X3 only holds the last pair and has no name, so it gets no line. The tail of L and the
    // variable T are the same heap cell, hence _3 in both lines.
    EXPECT_EQ(testing::describe(answers), "yes 1 [L = [a, b|_3]\\r\\nT = _3\\r\\n]\n");
}

TEST(Answers, QuotedTextsInBindings) {
    Machine m;
    const auto& answers = m.ask(2,
                                {"put_sq_string 'it''s' A1", "get_variable X1 A1",
                                 R"(put_dq_string "say ""hi""" A1)", "get_variable X2 A1"},
                                {"S", "D"});
    ASSERT_EQ(answers.size(), 1u);
    // The doubled quotes in the instructions stand for single ones in the stored texts. Writing
    // doubles them again, so the answer shows the texts as they were given.
    EXPECT_EQ(answers[0].result, "S = 'it''s'\r\nD = \"say \"\"hi\"\"\"\r\n");
}

TEST(Answers, DepotReceivesPrintedLinesWhileOn) {
    Machine m;
    m.sink.answers.clear();
    m.code.query(0, {"put_atom a A1", "builtin print/1", "builtin nl/0"}, {},
                 [&] { m.engine.DepotOn = true; });
    ASSERT_EQ(m.sink.answers.size(), 1u);
    EXPECT_EQ(m.sink.answers[0].printout, "");
    // nl ends the pending line and so moves it to the depot. The depot text outlives the run,
    // unlike Silent, which is cleared after it.
    EXPECT_EQ(m.engine.DepotText, "a\r\n");
}

}  // namespace
}  // namespace vek::machine
