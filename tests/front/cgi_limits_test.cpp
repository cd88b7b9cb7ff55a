// Requests that reach their limits, through the real vek.cgi run as a process: each is
// answered at its limit with the body of an unanswered request (time) or of an error
// (memory), the process ends, and one log line names the cause. Programs that finish
// within the limits answer as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "front/limit_cases.h"
#include "support/cgi_process.h"
#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace vek::testing;

class CgiLimits : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(makeLimitSite("vek-limits"));
    }
    static void TearDownTestSuite() {
        removeSite(*dir_);
        delete dir_;
    }
    static vek::testing::CgiResult request(const std::string& program, const std::string& timeLimit,
                                           const std::string& memoryLimit,
                                           std::optional<vek::testing::LateSignal> signal = std::nullopt) {
        std::ofstream(*dir_ / "limits.VekRun", std::ios::binary) << vek::testing::compileImage(program);
        return vek::testing::runCgi((*dir_ / "vek.cgi").string(),
                                    {{"REQUEST_METHOD", "GET"},
                                     {"QUERY_STRING", "capFile=limits.VekRun&entryID=abc"},
                                     {"PATH_INFO", "/vek"},
                                     {"VEK_TIME_LIMIT", timeLimit},
                                     {"VEK_MEMORY_LIMIT", memoryLimit}},
                                    {}, 120, signal);
    }
    static void expectLogLine(const std::string& err, const std::string& cause) {
        if (cause.empty()) {
            EXPECT_EQ(err, "");
            return;
        }
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        const std::string tail = " vek.cgi capFile=\"limits.VekRun\" entryID=\"abc\": " + cause + "\n";
        EXPECT_TRUE(err.ends_with(tail)) << err;
    }

    static fs::path* dir_;
};

fs::path* CgiLimits::dir_ = nullptr;

TEST_F(CgiLimits, EachRunIsAnsweredAtItsLimitWithItsCauseLogged) {
    for (const LimitCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const vek::testing::CgiResult result = request(c.program, c.timeLimit, c.memoryLimit);
        // The process has ended by itself, with the response written.
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.statusLine, "200 OK");
        EXPECT_EQ(result.body, c.body);
        expectLogLine(result.err, c.cause);
        EXPECT_GE(result.seconds, c.atLeastSeconds);
        EXPECT_LE(result.seconds, c.atMostSeconds * kSlowdown);
#ifndef __SANITIZE_ADDRESS__
        // (The sanitizers' shadow memory is not the program's.)
        EXPECT_LE(result.peakResidentKb, std::stol(c.memoryLimit) * 1024 + kResidentOverheadKb);
#endif
    }
}

TEST_F(CgiLimits, SigtermFromTheServerStopsTheRunAndTheRequestIsAnswered) {
    const vek::testing::CgiResult result = request("getFromQuolvin(E, L) :- repeat, fail.\n" + kPrint, "30",
                                                   "16", vek::testing::LateSignal{SIGTERM, 300});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.statusLine, "200 OK");
    EXPECT_EQ(result.body, "");
    expectLogLine(result.err, "stopped by SIGTERM");
    EXPECT_LT(result.seconds, 5);
}

// A setting that cannot be read is named in the log and the default holds.
TEST_F(CgiLimits, UnreadableSettingsAreLoggedAndTheDefaultsHold) {
    const vek::testing::CgiResult result = request("getFromQuolvin(E, [ok]).\n" + kPrint, "soon", "lots");
    EXPECT_EQ(result.body, "ok\r\n");
    EXPECT_NE(
        result.err.find(
            "VEK_TIME_LIMIT \"soon\" is not a number of seconds from 0 to 86400; the limit stays 30 s\n"),
        std::string::npos)
        << result.err;
    EXPECT_NE(
        result.err.find("VEK_MEMORY_LIMIT \"lots\" is not a whole number of megabytes from 1 to 1048576; the "
                        "limit stays 256 MB\n"),
        std::string::npos)
        << result.err;
}

}  // namespace
