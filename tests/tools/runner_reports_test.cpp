// What the runner reports on standard error besides errors: calls of unknown predicates,
// and the trace of --trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/process.h"
#include "tools/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using vek::testing::ProcessResult;
using vek::testing::runProcess;

const std::string kVek = std::string(VEK_BIN_DIR) + "/vek";

class RunnerReportsTest : public vek::testing::ScratchDirTest {
protected:
    RunnerReportsTest() : ScratchDirTest("vek-reports") {}
};

// Each unknown predicate once, when it is first called; the call still fails. A name
// that differs only in letter case is the same predicate, and one that retract emptied
// is known.
TEST_F(RunnerReportsTest, UnknownPredicatesAreNamedOnce) {
    ProcessResult other = runProcess({kVek, "-g", "atom_length(abc, N), print(N), nl"});
    EXPECT_EQ(other.exitStatus, 1);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.err, "warning: unknown predicate atom_length/2\n");

    const std::string source = write("app.pl",
                                     "listOutput(X) :- print(X), nl.\n"
                                     "show(X) :- listOuput(X) ; listoutput(X, x) ; lISTOUTPUT(X).\n"
                                     "main :- assertz(tmp(1)), retract(tmp(1)), (tmp(_) -> fail ; true), show(a), show(b), fail.\n");
    ProcessResult typo = runProcess({kVek, source, "-g", "main"});
    EXPECT_EQ(typo.out, "a\r\nb\r\n");
    EXPECT_EQ(typo.err,
              "warning: unknown predicate listOuput/1\n"
              "warning: unknown predicate listoutput/2\n");
}

TEST_F(RunnerReportsTest, TraceShowsThePortsInOrder) {
    const std::string source = write("mem.pl",
                                     "mem(X, [X|_]).\n"
                                     "mem(X, [_|T]) :- mem(X, T).\n"
                                     "big(X) :- X > 1.\n"
                                     "main :- mem(X, [1, 2]), big(X), !, print(X), nl.\n");
    ProcessResult traced = runProcess({kVek, "--trace", source, "-g", "main"});
    EXPECT_EQ(traced.exitStatus, 0);
    EXPECT_EQ(traced.out, "2\r\n");
    EXPECT_EQ(traced.err,
              "  Call: (1) main\n"
              "  Call: (2) mem(_1, [1,2])\n"
              "  Exit: (2) mem(1, [1,2])\n"
              "  Call: (2) big(1)\n"
              "  Fail: (2) big(1)\n"
              "  Redo: (2) mem(_1, [1,2])\n"
              "  Call: (3) mem(_1, [2])\n"
              "  Exit: (3) mem(2, [2])\n"
              "  Exit: (2) mem(2, [1,2])\n"
              "  Call: (2) big(2)\n"
              "  Exit: (2) big(2)\n"
              "  Exit: (1) main\n");
    // Without --trace the same run prints nothing on standard error.
    ProcessResult plain = runProcess({kVek, source, "-g", "main"});
    EXPECT_EQ(plain.out, traced.out);
    EXPECT_EQ(plain.err, "");
}

}  // namespace
