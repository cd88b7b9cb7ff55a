// The web module driven in-process, with a short wait in place of the 30 seconds.
#include "front/web_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/files.h"
#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;
using vek::front::TWebModule1;

TEST(StripQuotes, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"  abc  ", "abc"},  {"'abc'", "abc"}, {" ' abc ' ", "abc"}, {"'", "'"},     {"''", ""},
        {"'a", "'a"},        {"a'", "a'"},     {"''x''", "'x'"},    {"   ", ""},      {"\t\r\n'q'\n", "q"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(TWebModule1::StripQuotes(input), expected) << input;
}

TEST(IsValidEntryID, Table) {
    const std::pair<std::string, bool> cases[] = {
        {"a", true},           {"abc123", true},     {std::string(32, 'x'), true}, {std::string(33, 'x'), false},
        {"", false},           {"1abc", false},      {"ab_c", false},              {"_abc", false},
        {"ab c", false},       {"ab-c", false},      {"\xe9t\xe9", false},         {"Z9", true},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(TWebModule1::IsValidEntryID(input), expected) << input;
}

class WebModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir_ = vek::platform::currentDirectory();
        dir_ = fs::temp_directory_path() / ("vek-module-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        vek::platform::setCurrentDirectory(previousDir_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    void writeImage(const std::string& name, const std::string& source) {
        std::ofstream(dir_ / name, std::ios::binary) << vek::testing::compileImage(source);
    }
    // One GET request through the module's framework; the response as written.
    std::string request(TWebModule1& module, const std::string& query) {
        std::map<std::string, std::string> env = {
            {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"PATH_INFO", "/vek"}};
        vek::platform::EnvLookup lookup = [env](std::string_view name) -> std::optional<std::string> {
            auto found = env.find(std::string(name));
            if (found == env.end()) return std::nullopt;
            return found->second;
        };
        std::istringstream body;
        vek::platform::CgiRequest cgiRequest(lookup, body);
        std::ostringstream out;
        module.application().run(cgiRequest, out);
        return out.str();
    }

    std::string previousDir_;
    fs::path dir_;
};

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
    EXPECT_EQ(waiter.lastRequested(), 30000);
}

TEST_F(WebModuleTest, AnsweredRequestDoesNotWait) {
    writeImage("ok.VekRun",
               "getFromQuolvin(E, [E]).\n"
               "listOutput([E], 0) :- print(E).\n");
    // A waiter that would fail the test if the event were not already signalled.
    struct MustBeSignalled final : vek::platform::Waiter {
        bool waitFor(vek::platform::ManualResetEvent& event, int) override {
            EXPECT_TRUE(event.isSet());
            return event.isSet();
        }
    } waiter;
    TWebModule1 module(waiter, dir_.string());
    std::string response = request(module, "capFile=ok.VekRun&entryID=abc");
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
    EXPECT_EQ(response, "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found");
}

}  // namespace
