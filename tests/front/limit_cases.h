// The runs that reach a limit, shared by the tests that send them to vek.cgi as a CGI
// program and as a FastCGI worker: each must be answered the same way by both.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vek::testing {

// A site for the limit runs, named for the process: vek.cgi and the FIFO that a run reads
// from to block in one cell (stuck.fifo); removeSite takes it away.
inline std::filesystem::path makeLimitSite(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / (prefix + "-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(VEK_BIN_DIR) / "vek.cgi", dir / "vek.cgi", fs::copy_options::overwrite_existing);
    mkfifo((dir / "stuck.fifo").c_str(), 0600);
    return dir;
}
inline void removeSite(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

inline constexpr const char* kEmptyAnswer = "";
inline constexpr const char* kErrorAnswer = "error occurs with query process";
// What vek.cgi holds beyond its budget at its peak: the program and its libraries, and
// what an allocation past the budget may add before the run stops. Measured (debug
// build): 19.3 MB for the recursion and 16.5 MB for the atoms at a 16 MB budget, 36.2 MB
// for the heap at 32 MB; 3.9 MB for a run that allocates nothing.
inline constexpr long kResidentOverheadKb = 10 * 1024;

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
inline constexpr double kSlowdown = 5;
#else
inline constexpr double kSlowdown = 1;
#endif

inline const std::string kPrint = "listOutput([X], 0) :- print(X).\n";

inline std::string wideArguments() {
    std::string text;
    for (int i = 0; i < 200; ++i) text += ", x";
    return text;
}
inline const std::string kWideArguments = wideArguments();

// A run that stays in one cell: reading a FIFO that no one writes waits in the open.
inline const std::string kStuck = "getFromQuolvin(E, L) :- loadXML2Prolog('stuck.fifo', R, F).\n" + kPrint;

inline const LimitCase kCases[] = {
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

}  // namespace vek::testing
