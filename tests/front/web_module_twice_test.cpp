// One web module answering requests one after another in the same process: each
// request's program text begins with a retractall(run/1) directive, so the run/1 rule
// of a request is the only one, whatever the image or an earlier request left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "front/web_module.h"
#include "platform/files.h"
#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;
using vek::front::TWebModule1;

// A module that must never wait: every request is answered before the wait.
struct MustBeSignalled final : vek::platform::Waiter {
    bool waitFor(vek::platform::ManualResetEvent& event, int) override {
        EXPECT_TRUE(event.isSet());
        return event.isSet();
    }
};

class WebModuleTwice : public ::testing::Test {
  protected:
    void SetUp() override {
        previousDir_ = vek::platform::currentDirectory();
        dir_ = fs::temp_directory_path() / ("vek-module-twice-" + std::to_string(getpid()));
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
    // One GET request through the module's framework; the body of the response.
    static std::string request(TWebModule1& module, const std::string& query) {
        const std::map<std::string, std::string> env = {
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
        const std::string response = out.str();
        const std::size_t end = response.find("\r\n\r\n");
        return end == std::string::npos ? "(no body) " + response : response.substr(end + 4);
    }

    std::string previousDir_;
    fs::path dir_;
};

TEST_F(WebModuleTwice, EachRequestRunsItsOwnEntry) {
    // The image brings a run/1 clause of its own; a run/1 left in front of the request's
    // rule would answer first.
    writeImage("entries.VekRun",
               "run(X) :- print(stale).\n"
               "getFromQuolvin(E, [E, done]).\n"
               "listOutput([E, D], 0) :- print(E, ' ', D).\n");
    MustBeSignalled waiter;
    TWebModule1 module(waiter, dir_.string());
    EXPECT_EQ(request(module, "capFile=entries.VekRun&entryID=first"), "first done\r\n");
    EXPECT_EQ(request(module, "capFile=entries.VekRun&entryID=second"), "second done\r\n");
    EXPECT_EQ(request(module, "capFile=entries.VekRun&entryID=first"), "first done\r\n");
    EXPECT_TRUE(module.WebBrokerPcom1.LastError.empty()) << module.WebBrokerPcom1.LastError;
}

TEST_F(WebModuleTwice, ClausesAssertedByOneRequestDoNotReachTheNext) {
    // listOutput counts its calls in a fact of its own; each request starts from the
    // image again, so both count 1.
    writeImage("counter.VekRun",
               "calls(0).\n"
               "getFromQuolvin(E, [E]).\n"
               "listOutput([E], 0) :- retract(calls(0)), assertz(calls(1)), calls(N), print(E, ' ', N).\n");
    MustBeSignalled waiter;
    TWebModule1 module(waiter, dir_.string());
    EXPECT_EQ(request(module, "capFile=counter.VekRun&entryID=one"), "one 1\r\n");
    EXPECT_EQ(request(module, "capFile=counter.VekRun&entryID=two"), "two 1\r\n");
}

}  // namespace
