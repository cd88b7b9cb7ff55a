// The interactive toplevel of vek, driven through a pseudo-terminal: answers and the keys
// after them, sentences over several lines, errors, history, Ctrl-C and leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/terminal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vek::testing::Terminal;
using vek::testing::ToplevelTest;

// Keys sent and what the terminal must show next, in order.
struct Step {
    std::string keys;
    std::string shows;
};

struct Dialogue {
    const char* name;
    std::vector<Step> steps;
};

// The terminal shows CR LF for every line end. The answer prompt waits after the answer
// with no line end; the next key decides what follows it.
const Dialogue kDialogues[] = {
    {"bindings", {{"X = f(Y), Z = 3.\r", "X = f(_"}, {"", "Z = 3.\r\n\r\n?- "}}},
    {"true and false", {{"true.\r", "\r\ntrue.\r\n\r\n?- "}, {"fail.\r", "\r\nfalse.\r\n\r\n?- "}}},
    {"semicolon gives the next answer",
     {{"X = 1 ; X = 2 ; X = 3.\r", "\r\nX = 1"}, {";", " ;\r\nX = 2"}, {";", " ;\r\nX = 3.\r\n\r\n?- "}}},
    {"enter stops and the next query runs",
     {{"X = a ; X = b.\r", "\r\nX = "}, {"\r", "a.\r\n\r\n?- "}, {"Y = c.\r", "\r\nY = c.\r\n\r\n?- "}}},
    {"no answer after semicolon is false",
     {{"(X = 1 ; fail).\r", "\r\nX = 1"}, {";", " ;\r\nfalse.\r\n\r\n?- "}}},
    {"printed text comes before the answer",
     {{"print(hi), X = 1, Y = 2.\r", "\r\nhi\r\nX = 1,\r\nY = 2.\r\n\r\n?- "},
      {"print(open).\r", "\r\nopen\r\ntrue.\r\n\r\n?- "}}},
    {"sentence over several lines",
     {{"X = % a comment. with periods\r", "\r\n|    "},
      {"f(1,\r", "\r\n|    "},
      {"'a. b').\r", "\r\nX = f(1, 'a. b').\r\n\r\n?- "}}},
    {"quoted text over two lines", {{"X = 'a.\r", "\r\n|    "}, {"b'.\r", "\r\nX = 'a.\r\nb'.\r\n\r\n?- "}}},
    {"two sentences on one line", {{"X = 1. Y = 2.\r", "\r\nX = 1.\r\n\r\nY = 2.\r\n\r\n?- "}}},
    {"the rest of a line continues",
     {{"X = 1. Y =\r", "X = 1.\r\n\r\n|    "}, {"2.\r", "\r\nY = 2.\r\n\r\n?- "}}},
    {"bytes beyond ASCII pass through", {{"X = 'caf\xc3\xa9'.\r", "\r\nX = 'caf\xc3\xa9'.\r\n\r\n?- "}}},
    {"blank and comment lines prompt again", {{"\r", "\r\n?- "}, {"% nothing\r", "\r\n?- "}}},
    {"error message and the prompt again",
     {{"foo(.\r", "Error: Parenthesis marks are not paired.\r\n"}, {"X = 5.\r", "\r\nX = 5.\r\n"}}},
};

TEST_F(ToplevelTest, Dialogues) {
    for (const Dialogue& dialogue : kDialogues) {
        SCOPED_TRACE(dialogue.name);
        Terminal terminal(home_);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
        for (const Step& step : dialogue.steps) {
            if (!step.keys.empty()) {
                ASSERT_TRUE(terminal.type(step.keys)) << terminal.output();
            }
            ASSERT_TRUE(terminal.expect(step.shows)) << "after " << step.keys << ":\n" << terminal.output();
        }
    }
}

TEST_F(ToplevelTest, EveryWayOutEndsTheProcess) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int status;
    };
    const Case cases[] = {
        {"halt", {{"halt.\r", ""}}, 0},
        {"halt inside a query", {{"X = 1, halt.\r", ""}}, 0},
        {"Ctrl-D on an empty line", {{"\x04", ""}}, 0},
        {"status of the last query", {{"fail.\r", "false.\r\n\r\n?- "}, {"\x04", ""}}, 1},
        {"unfinished sentence dropped", {{"X = \r", "|    "}, {"\x04", ""}}, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Terminal terminal(home_);
        ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
        for (const Step& step : each.steps) {
            ASSERT_TRUE(terminal.type(step.keys)) << terminal.output();
            ASSERT_TRUE(terminal.expect(step.shows)) << terminal.output();
        }
        EXPECT_EQ(terminal.waitExit(), each.status) << terminal.output();
    }
}

TEST_F(ToplevelTest, ProgramThatHaltsStartsNoToplevel) {
    fs::path program = home_ / "script.pl";
    std::ofstream(program) << "?- print(done), nl.\n:- halt.\n";
    Terminal terminal(home_, {program.string()});
    EXPECT_EQ(terminal.waitExit(), 0) << terminal.output();
    EXPECT_NE(terminal.output().find("done"), std::string::npos) << terminal.output();
    EXPECT_EQ(terminal.output().find("?- "), std::string::npos) << terminal.output();
}

TEST_F(ToplevelTest, ControlCStopsTheRunningQuery) {
    Terminal terminal(home_);
    ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
    // A Ctrl-C that lands between reading the line and starting the query is lost with
    // the query's start; one sent a little later stops it. One that lands before the
    // query's first goal has run stops it before it prints: the query is then typed
    // again, until a stop comes after the print.
    bool printedBeforeStop = false;
    for (int round = 0; round < 10 && !printedBeforeStop; ++round) {
        const std::size_t before = terminal.output().size();
        ASSERT_TRUE(terminal.type("print(started), nl, repeat, fail.\r"));
        ASSERT_TRUE(terminal.awaitMode(true)) << terminal.output();
        bool aborted = false;
        for (int attempt = 0; attempt < 10 && !aborted; ++attempt) {
            terminal.send("\x03");
            aborted = terminal.expect("% Execution aborted\r\n", 1000);
        }
        ASSERT_TRUE(aborted) << terminal.output();
        ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
        // What the query printed before it was stopped is shown.
        printedBeforeStop = terminal.output().find("started\r\n", before) != std::string::npos;
    }
    EXPECT_TRUE(printedBeforeStop) << terminal.output();
    // The process lives on, and later queries are not stopped at once.
    ASSERT_TRUE(terminal.type("X = 1 ; X = 2.\r"));
    ASSERT_TRUE(terminal.expect("X = 1")) << terminal.output();
    ASSERT_TRUE(terminal.type(";"));
    ASSERT_TRUE(terminal.expect("X = 2.\r\n\r\n?- ")) << terminal.output();
    // At the prompt Ctrl-C drops the typed text.
    ASSERT_TRUE(terminal.type("abc\x03"));
    ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("Y = 2.\r"));
    ASSERT_TRUE(terminal.expect("\r\nY = 2.\r\n")) << terminal.output();
    ASSERT_TRUE(terminal.type("halt.\r"));
    EXPECT_EQ(terminal.waitExit(), 0) << terminal.output();
}

// With --time-limit each query has its own limit; the time spent at the prompt for more
// answers does not count.
TEST_F(ToplevelTest, TimeLimitStopsEachQueryOnItsOwn) {
    Terminal terminal(home_, {"--time-limit", "1"});
    ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("print(started), nl, repeat, fail.\r"));
    const auto start = Clock::now();
    ASSERT_TRUE(terminal.expect("% Execution aborted: time limit of 1 s reached\r\n", 5000))
        << terminal.output();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    // The next query runs on a limit of its own; waiting longer than it for ';' is allowed.
    ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("X = 1 ; X = 2.\r"));
    ASSERT_TRUE(terminal.expect("X = 1")) << terminal.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(terminal.type(";"));
    ASSERT_TRUE(terminal.expect("X = 2.\r\n\r\n?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("halt.\r"));
    EXPECT_EQ(terminal.waitExit(), 0) << terminal.output();
}

TEST_F(ToplevelTest, UpArrowRecallsQueriesAcrossSessions) {
    const Step first[] = {
        {"X = \r", "|    "},
        {"41.\r", "X = 41.\r\n\r\n?- "},
        {"Y = 42.\r", "Y = 42.\r\n\r\n?- "},
        {"\x1b[A\r", "Y = 42.\r\n\r\n?- "},  // up arrow, Enter
        {"halt.\r", ""},
    };
    {
        Terminal terminal(home_);
        ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
        for (const Step& step : first) {
            ASSERT_TRUE(terminal.type(step.keys)) << terminal.output();
            ASSERT_TRUE(terminal.expect(step.shows)) << terminal.output();
        }
        ASSERT_EQ(terminal.waitExit(), 0) << terminal.output();
    }
    ASSERT_TRUE(fs::exists(historyFile()));
    // A new session starts from the saved history (halt., Y = 42. once, the sentence over
    // two lines): three entries back, that sentence runs again as a whole.
    Terminal terminal(home_);
    ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("\x1b[A\x1b[A\x1b[A\r"));
    ASSERT_TRUE(terminal.expect("X = 41.\r\n\r\n?- ")) << terminal.output();
    EXPECT_EQ(terminal.rest().find("Y = 42"), std::string::npos) << terminal.output();
}

TEST_F(ToplevelTest, HistoryFileStaysBounded) {
    // A history file far over the bound, in libedit's format: a header line, then one
    // entry per line.
    {
        std::ofstream file(historyFile());
        file << "_HiStOrY_V2_\n";
        for (int k = 1; k <= 1500; ++k)
            file << "old" << k << ".\n";
    }
    Terminal terminal(home_);
    ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("newest.\r"));
    ASSERT_TRUE(terminal.expect("false.\r\n\r\n?- ")) << terminal.output();
    ASSERT_TRUE(terminal.type("halt.\r"));
    ASSERT_EQ(terminal.waitExit(), 0) << terminal.output();

    std::ifstream file(historyFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), 1001u);  // the header and at most 1000 entries
    EXPECT_EQ(lines.back(), "halt.");
    EXPECT_EQ(lines[lines.size() - 2], "newest.");
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "old1."), lines.end());
}

}  // namespace
