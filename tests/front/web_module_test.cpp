// The web module driven in-process, with a short wait in place of the 30 seconds.
#include "front/web_module.h"

#include <gtest/gtest.h>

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
    // Whatever text arrives, the input becomes the single fact root(a) under the name root, so the
    // outcome rests on the image's checkInputEntry and not on parsing markup.
    converters.markupToFacts = [](const std::string&) {
        return std::pair<std::string, std::string>{"root", "root(a)."};
    };
    TWebModule1 module(waiter, dir_.string(), converters);
    std::string response = request(module, "capFile=halts.VekRun&entryID=abc&myInput=%3Ca%2F%3E");
    // The image's listOutput would print if the run query were reached, so a zero length also
    // shows that it was not. The status is still 200.
    EXPECT_EQ(response, "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
    // The cap of 20 shortens only the real wait; the module must still ask for the full 30000
    // milliseconds.
    EXPECT_EQ(waiter.lastRequested(), 30000);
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
