// Requests that reach their limits, through the real vek.cgi run as a process: each is
// answered at its limit with the body of an unanswered request (time) or of an error
// (memory), the process ends, and one log line names the cause. Programs that finish
// within the limits answer as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/cgi_process.h"
#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kEmptyAnswer = "";
constexpr const char* kErrorAnswer = "error occurs with query process";
// What vek.cgi holds beyond its budget at its peak: the program and its libraries, and
// what an allocation past the budget may add before the run stops. Measured (debug
// build): 19.3 MB for the recursion and 16.5 MB for the atoms at a 16 MB budget, 36.2 MB
// for the heap at 32 MB; 3.9 MB for a run that allocates nothing.
constexpr long kResidentOverheadKb = 10 * 1024;

struct LimitCase {
    const char* what;
    std::string program;  // defines getFromQuolvin/2 and listOutput/2
    const char* timeLimit;
    const char* memoryLimit;
    std::string body;
    std::string cause;  // the log line's cause; empty: nothing is logged
    double atLeastSeconds;
    double atMostSeconds;
};

// How much longer the sanitizers make a run (their allocator copies every block that
// grows); the time limits themselves hold as they are.
#ifdef __SANITIZE_ADDRESS__
constexpr double kSlowdown = 5;
#else
constexpr double kSlowdown = 1;
#endif

const std::string kPrint = "listOutput([X], 0) :- print(X).\n";

std::string wideArguments() {
    std::string text;
    for (int i = 0; i < 200; ++i) text += ", x";
    return text;
}
const std::string kWideArguments = wideArguments();

// A run that stays in one cell: reading a FIFO that no one writes waits in the open.
const std::string kStuck = "getFromQuolvin(E, L) :- loadXML2Prolog('stuck.fifo', R, F).\n" + kPrint;

const LimitCase kCases[] = {
    {"endless loop", "getFromQuolvin(E, L) :- repeat, fail.\n" + kPrint, "1", "16", kEmptyAnswer,
     "time limit of 1 s reached", 0.9, 2.0},
    {"endless recursion", "deeper :- deeper, true.\ngetFromQuolvin(E, L) :- deeper.\n" + kPrint, "30", "16",
     kErrorAnswer, "memory limit of 16 MB reached (-- Local Stack Overflow --, line 6 of the run text)", 0,
     10},
    // Each level pushes 201 heap cells and one frame of a few slots: the heap is the
    // store that reaches the budget.
    {"a term that grows on the heap",
     "grow(T) :- grow(f(T" + kWideArguments + ")).\n"
     "getFromQuolvin(E, L) :- grow(a).\n" + kPrint,
     "30", "32", kErrorAnswer,
     "memory limit of 32 MB reached (-- Heap-Stack Overflow --, line 6 of the run text)", 0, 10},
    {"a loop that makes atoms",
     "digits(0, []) :- !.\n"
     "digits(N, [D|T]) :- random(0, 9, D), M is N - 1, digits(M, T).\n"
     "getFromQuolvin(E, L) :- repeat, digits(9, L), name(A, [x|L]), fail.\n" +
         kPrint,
     "30", "16", kErrorAnswer, "memory limit of 16 MB reached (-- Too many atoms --, line 6 of the run text)",
     0, 20},
    {"a run stuck in one cell", kStuck, "1", "16", kEmptyAnswer,
     "time limit of 1 s reached; the run did not stop, and the process was ended", 1.4, 2.5},
    // Ten million solutions by backtracking: about a second in a Release build.
    {"a slow run that finishes",
     "digit(0). digit(1). digit(2). digit(3). digit(4). digit(5). digit(6). digit(7). digit(8). digit(9).\n"
     "slow :- digit(A), digit(B), digit(C), digit(D), digit(E), digit(F), digit(G), fail.\n"
     "slow.\n"
     "getFromQuolvin(E, [done]) :- slow.\n" +
         kPrint,
     "60", "16", "done\r\n", "", 0, 60},
    // Thirty thousand frames and numbers: about half of the budget.
    {"a deep recursion that fits",
     "down(0) :- !.\n"
     "down(N) :- M is N - 1, down(M), true.\n"
     "getFromQuolvin(E, [deep]) :- down(30000).\n" +
         kPrint,
     "30", "16", "deep\r\n", "", 0, 10},
};

class CgiLimits : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("vek-limits-" + std::to_string(getpid())));
        fs::create_directories(*dir_);
        fs::copy_file(fs::path(VEK_BIN_DIR) / "vek.cgi", *dir_ / "vek.cgi",
                      fs::copy_options::overwrite_existing);
        mkfifo((*dir_ / "stuck.fifo").c_str(), 0600);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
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
