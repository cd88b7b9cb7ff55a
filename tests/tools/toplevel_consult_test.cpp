// The toplevel's own sentences, through a pseudo-terminal: consult(File), [File] and
// [F1, F2] load source files; a typed clause is answered with how to add it; a fact
// form stays a query.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/terminal.h"

namespace {

namespace fs = std::filesystem;
using vek::testing::Terminal;
using vek::testing::ToplevelTest;

// Runs sessions of the toplevel from a table of keys to type and text the terminal must then show.
// SetUp writes the source files that the sessions load by name, so they exist before a terminal
// starts. Steps of one dialogue share a process, so a clause loaded or added by one step answers
// the queries of later ones, while each dialogue gets a process of its own. The tests after the
// table check leaving with halt and switching the trace on and off. A step is typed only once the
// text before it has appeared, which keeps keys and answers in step.
struct Step {
    std::string keys;
    std::string shows;
};

// One session: the steps run in order in the same process, and the name appears in the trace of a
// failure.
struct Dialogue {
    const char* name;
    std::vector<Step> steps;
};

// The end of the reply to a typed clause, the same whichever assert is suggested. It includes the
// next prompt, so the step after it types into a toplevel that is ready.
constexpr const char* kLoadHint = "% or put it in a file and load it with consult(File) or [File].\r\n\r\n?- ";

// Empty keys type nothing and wait for more of the same reply. That splits the answer to an assert
// around the variable names, which are not known beforehand: "X = _" is awaited first, then the
// end of the answer with the prompt. "loaded" comes from the query inside app.pl, so loading
// more.pl alone shows just true. The asserted clauses are then called to prove that the suggested
// text works: big(3, Z) fails at 3 > 9 and takes the alternative after ';', giving Z = 9.
const Dialogue kDialogues[] = {
    {"consult of a quoted file name",
     {{"consult('app.pl').\r", "\r\nloaded\r\ntrue.\r\n\r\n?- "}, {"double(4, Y).\r", "\r\nY = 8.\r\n\r\n?- "}}},
    {"a file in brackets, without its extension",
     {{"[app].\r", "\r\nloaded\r\ntrue.\r\n\r\n?- "}, {"double(1, Y).\r", "\r\nY = 2.\r\n\r\n?- "}}},
    {"two files in brackets",
     {{"[app, \"more.pl\"].\r", "\r\nloaded\r\ntrue.\r\n\r\n?- "},
      {"triple(2, Y), double(Y, Z).\r", "\r\nY = 6,\r\nZ = 12.\r\n\r\n?- "}}},
    {"consult of a list", {{"?- consult([more]).\r", "\r\ntrue.\r\n\r\n?- "}, {"triple(1, Y).\r", "Y = 3."}}},
    {"missing files",
     {{"[nothere].\r", "\r\nerror: no such file: nothere (nor nothere.pl)\r\n\r\n?- "},
      {"consult('gone.pl').\r", "\r\nerror: no such file: gone.pl\r\n\r\n?- "},
      // The files before a missing one stay loaded.
      {"[more, gone].\r", "\r\nerror: no such file: gone (nor gone.pl)\r\n\r\n?- "},
      {"triple(3, Y).\r", "\r\nY = 9.\r\n\r\n?- "}}},
    {"a file with an error keeps the clauses before it",
     {{"[broken].\r", "\r\nerror: broken.pl:3: Error: Digit(s) as the first part of an atom in     12\r\n\r\n?- "},
      {"ok(X).\r", "\r\nX = 1.\r\n\r\n?- "}}},
    {"brackets that are no file list run as queries",
     {{"[X] = [a].\r", "\r\nX = a.\r\n\r\n?- "}, {"[Y].\r", "Error"}}},
    {"a clause, and the assert it names",
     {{"double(X, Y) :- Y is X * 2.\r",
       "\r\n% The toplevel runs queries. To add this clause, run\r\n%     assertz(double(X, Y), Y is X * 2).\r\n"},
      {"", kLoadHint},
      // Its answer names the clause's fresh variables.
      {"assertz(double(X, Y), Y is X * 2).\r", "\r\nX = _"},
      {"", ".\r\n\r\n?- "},
      {"double(5, Y).\r", "\r\nY = 10.\r\n\r\n?- "}}},
    {"a rule with an alternative, and its assert with the markers",
     {{"big(X, Z) :- X > 9, Z = X ; Z = 9.\r",
       "\r\n% The toplevel runs queries. To add this clause, run\r\n%     assertz(big(X, Z), X > 9, Z = X, ';', Z = 9).\r\n"},
      {"", kLoadHint},
      {"assertz(big(X, Z), X > 9, Z = X, ';', Z = 9).\r", "\r\nX = _"},
      {"", ".\r\n\r\n?- "},
      {"big(3, Z).\r", "\r\nZ = 9.\r\n\r\n?- "}}},
    {"a clause whose body an assert cannot take as it is",
     {{"p :- (a ; b).\r",
       "\r\n% The toplevel runs queries. To add a clause, run assertz(Head, Goal1, Goal2, ...)\r\n"},
      {"", kLoadHint}}},
    {"a fact form is a query, a directive is no clause",
     {{"likes(tom).\r", "\r\nfalse.\r\n\r\n?- "}, {":- print(hi).\r", "\r\ntrue.\r\n\r\n?- "}}},
};

class ToplevelConsultTest : public ToplevelTest {
  protected:
    // The base class goes first, before home_ is used. Each stream is a temporary that is closed
    // at the end of its statement, so the files are complete when a terminal starts.
    void SetUp() override {
        ToplevelTest::SetUp();
        std::ofstream(home_ / "app.pl") << "double(X, Y) :- Y is X * 2.\n?- print(loaded), nl.\n";
        std::ofstream(home_ / "more.pl") << "triple(X, Y) :- Y is X * 3.\n";
        std::ofstream(home_ / "broken.pl") << "ok(1).\nok(2) :-\n    12abc.\n";
    }
};

TEST_F(ToplevelConsultTest, Dialogues) {
    for (const Dialogue& dialogue : kDialogues) {
        SCOPED_TRACE(dialogue.name);
        // A new process for each dialogue: clauses loaded in one must not answer the queries of
        // the next.
        Terminal terminal(home_, {}, home_);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
        for (const Step& step : dialogue.steps) {
            if (!step.keys.empty()) {
                ASSERT_TRUE(terminal.type(step.keys)) << terminal.output();
            }
            // A failed ASSERT leaves the whole test, as later steps would only wait for answers to
            // keys typed at the wrong moment.
            ASSERT_TRUE(terminal.expect(step.shows)) << "after " << step.keys << ":\n" << terminal.output();
        }
    }
}

TEST_F(ToplevelConsultTest, HaltLeavesAfterAConsult) {
    Terminal terminal(home_, {}, home_);
    ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("[app].\r"));
    ASSERT_TRUE(terminal.expect("true.\r\n\r\n?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("halt.\r"));
    EXPECT_EQ(terminal.waitExit(), 0) << terminal.output();
}

// trace. shows the ports of each call on the terminal (the trace goes to standard
// error), notrace. ends it; the answers stay the same.
TEST_F(ToplevelConsultTest, TraceAndNotrace) {
    Terminal terminal(home_, {}, home_);
    ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("[app].\r"));
    ASSERT_TRUE(terminal.expect("true.\r\n\r\n?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("trace.\r"));
    ASSERT_TRUE(terminal.expect("\r\ntrue.\r\n\r\n?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("double(2, Y).\r"));
    // The text stops at the underscore because the name of the unbound variable may differ; the
    // Exit line can be given in full, with Y bound to 4.
    ASSERT_TRUE(terminal.expect("  Call: (1) double(2, _")) << terminal.output();
    ASSERT_TRUE(terminal.expect("  Exit: (1) double(2, 4)")) << terminal.output();
    ASSERT_TRUE(terminal.expect("Y = 4.\r\n\r\n?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("notrace.\r"));
    ASSERT_TRUE(terminal.expect("true.\r\n\r\n?- ")) << terminal.output();
    // Marks where the output after notrace begins. The Call line of double(2, Y) is still in the
    // collected output, so a search from the start would find it.
    const std::size_t before = terminal.output().size();
    ASSERT_TRUE(terminal.type("double(3, Y).\r"));
    ASSERT_TRUE(terminal.expect("Y = 6.\r\n\r\n?- ")) << terminal.output();
    EXPECT_EQ(terminal.output().find("Call:", before), std::string::npos) << terminal.output();
}

}  // namespace
