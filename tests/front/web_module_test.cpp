// The web module driven in-process, with a short wait in place of the 30 seconds.
#include "front/web_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "front/module_fixture.h"

namespace {

using vek::front::TWebModule1;

// A pair of single quotes is removed once, with white space trimmed outside it and inside it: " '
// abc ' " gives "abc", while "''x''" keeps its inner pair. A quote without a partner stays, so "'"
// and "'a" come back unchanged.
TEST(StripQuotes, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"  abc  ", "abc"},  {"'abc'", "abc"}, {" ' abc ' ", "abc"}, {"'", "'"},     {"''", ""},
        {"'a", "'a"},        {"a'", "a'"},     {"''x''", "'x'"},    {"   ", ""},      {"\t\r\n'q'\n", "q"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(TWebModule1::StripQuotes(input), expected) << input;
}

// An accepted ID is 1 to 32 ASCII letters or digits and starts with a letter. The rows with 32 and
// 33 characters pin the upper limit from both sides.
TEST(IsValidEntryID, Table) {
    const std::pair<std::string, bool> cases[] = {
        {"a", true},           {"abc123", true},     {std::string(32, 'x'), true}, {std::string(33, 'x'), false},
        {"", false},           {"1abc", false},      {"ab_c", false},              {"_abc", false},
        {"ab c", false},       {"ab-c", false},      {"\xe9t\xe9", false},         {"Z9", true},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(TWebModule1::IsValidEntryID(input), expected) << input;
}

using WebModuleTest = vek::testing::ModuleTest;

TEST_F(WebModuleTest, RunWithoutFinalAnswerWaitsAndSendsAnEmptyResponse) {
    // checkInputEntry halts the program: the run query is never read, so no answer
    // signals the request and the module waits its full time.
    writeImage("halts.VekRun",
               "checkInputEntry(R, E) :- halt.\n"
               "getFromQuolvin(E, [E]).\n"
               "listOutput(L, 0) :- print(L).\n");
    vek::platform::CappedWaiter waiter(20);
    vek::front::TextConverters converters = vek::front::standardConverters();
    converters.markupToFacts = [](const std::string&) {
        return std::pair<std::string, std::string>{"root", "root(a)."};
    };
    TWebModule1 module(waiter, dir_.string(), converters);
    std::string response = request(module, "capFile=halts.VekRun&entryID=abc&myInput=%3Ca%2F%3E");
    EXPECT_EQ(response, "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
    // The wait lasts until the request's time limit, 30 seconds from its start.
    EXPECT_LE(waiter.lastRequested(), 30000);
    EXPECT_GT(waiter.lastRequested(), 25000);
}

// Answers that are not a success, each with the cause that its one log line gives. The
// time limits are short and the waits real.
TEST_F(WebModuleTest, EveryAnswerThatIsNotASuccessLogsItsCause) {
    struct Case {
        const char* what;
        std::string program;
        std::string input;  // the facts text that the input converter gives; empty: no input
        double timeLimit;
        std::string body;
        std::string cause;  // empty: a success, nothing logged
    };
    const std::string output = "listOutput(L, 0) :- print(L).\n";
    const Case cases[] = {
        {"success", "getFromQuolvin(E, ok).\n" + output, "", 30, "ok\r\n", ""},
        {"run-time error", "getFromQuolvin(E, L) :- op(100, zz, foo).\n" + output, "", 30,
         "error occurs with query process",
         "error at line 6 of the run text: -- Error: Specifier is wrong in op/3 --"},
        // The input's facts come first in the run text, after its empty first line.
        {"syntax error in the input's facts", "getFromQuolvin(E, ok).\n" + output, "root(a,).", 30,
         "error occurs with query process", "error at line 2 of the run text: "},
        {"a sentence that fails", "getFromQuolvin(E, ok) :- fail.\n" + output, "", 30, "not found",
         "not found: the sentence at line 6 of the run text failed"},
        // Calls of predicates that do not exist are named, each once, in the order of
        // their first call; a predicate that retract has emptied is not one of them, and
        // neither is one whose name differs only in letter case.
        {"a call of an unknown predicate", "getFromQuolvin(E, L) :- lookUp(E, L).\nlookUpp(_, ok).\n" + output, "",
         30, "not found", "not found: the sentence at line 6 of the run text failed; unknown predicate lookUp/2"},
        {"calls of several unknown predicates",
         "getFromQuolvin(E, L) :- assertz(tmp(1)), retract(tmp(1)), (tmp(_) ; miss(E) ; lookUPP(E, L) ; "
         "lookupp(E) ; miss(L) ; other(L)).\nlookUpp(_, ok) :- fail.\n" + output,
         "", 30, "not found",
         "not found: the sentence at line 6 of the run text failed; unknown predicates miss/1, lookupp/1, "
         "other/1"},
        // A success logs nothing, whatever its failed branches called.
        {"a success after an unknown call", "getFromQuolvin(E, L) :- (miss(E) ; L = ok).\n" + output, "", 30,
         "ok\r\n", ""},
        // halt in the input's check ends the text before the run query.
        {"a run that ends without an answer",
         "checkInputEntry(R, E) :- halt.\ngetFromQuolvin(E, ok).\n" + output, "root(a).", 0.2, "",
         "the run ended without an answer"},
        {"an endless run", "getFromQuolvin(E, ok) :- repeat, fail.\n" + output, "", 0.2, "",
         "time limit of 0.2 s reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeImage("app.VekRun", c.program);
        std::ostringstream log;
        vek::front::TextConverters converters = vek::front::standardConverters();
        converters.markupToFacts = [&c](const std::string&) {
            return std::pair<std::string, std::string>{"root", c.input};
        };
        vek::platform::SystemWaiter waiter;
        TWebModule1 module(waiter, dir_.string(), converters,
                           vek::front::RequestOptions{.timeLimitSeconds = c.timeLimit, .log = &log});
        const auto start = std::chrono::steady_clock::now();
        const std::string query =
            "capFile=app.VekRun&entryID=abc" + std::string(c.input.empty() ? "" : "&myInput=x");
        EXPECT_EQ(requestBody(module, query), c.body);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, c.timeLimit + 1);
        if (c.timeLimit < 1) {
            EXPECT_GE(seconds, c.timeLimit - 0.01);  // the wait lasts until the limit
        }
        if (c.cause.empty()) {
            EXPECT_EQ(log.str(), "");
            continue;
        }
        const std::string line = log.str();
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        EXPECT_NE(line.find(" vek.cgi capFile=\"app.VekRun\" entryID=\"abc\": " + c.cause), std::string::npos)
            << line;
    }
}

TEST_F(WebModuleTest, AnsweredRequestDoesNotWait) {
    // No checkInputEntry clause is needed here, because the request carries no myInput.
    writeImage("ok.VekRun",
               "getFromQuolvin(E, [E]).\n"
               "listOutput([E], 0) :- print(E).\n");
    vek::testing::MustBeSignalled waiter;
    TWebModule1 module(waiter, dir_.string());
    std::string response = request(module, "capFile=ok.VekRun&entryID=abc");
    // The length counts the line end that print adds: 3 bytes of "abc" and 2 of CR LF.
    EXPECT_EQ(response, "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nabc\r\n");
}

TEST_F(WebModuleTest, FirstReplyWinsWhenAnEarlierSentenceFails) {
    // The input's directive fails: "not found" is sent; the run query's answer that
    // follows is not sent a second time.
    writeImage("fails.VekRun",
               "checkInputEntry(R, E) :- fail.\n"
               "getFromQuolvin(E, [E]).\n"
               "listOutput([E], 0) :- print(E).\n");
    vek::platform::CappedWaiter waiter(20);
    vek::front::TextConverters converters = vek::front::standardConverters();
    converters.markupToFacts = [](const std::string&) {
        return std::pair<std::string, std::string>{"root", "root(a)."};
    };
    TWebModule1 module(waiter, dir_.string(), converters);
    std::string response = request(module, "capFile=fails.VekRun&entryID=abc&myInput=x");
    // The 9 bytes are "not found" alone, without a line end; a second reply would add "abc" and
    // change the length.
    EXPECT_EQ(response, "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found");
}

}  // namespace
