// The image compiler vekc and the runner vek, run as processes.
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

// Checks the compiler and the runner from outside, as a user at a shell would see them. A test
// writes a small program into its scratch directory, starts a tool with an argument list and
// compares exit status, standard output and standard error with whole or partial text. Files
// written with write() and paths built from dir_ carry the program from source to image to run. An
// image must be compiled before the runner gets it with -i, so the tests that load a compiled
// image first assert that the compile ended with status 0.
const std::string kVek = std::string(VEK_BIN_DIR) + "/vek";
const std::string kVekc = std::string(VEK_BIN_DIR) + "/vekc";

class ToolsTest : public vek::testing::ScratchDirTest {
protected:
    ToolsTest() : ScratchDirTest("vek-tools") {}
};

// show/1 prints through a failure-driven loop: fail sends control back into grandparent/2 until it
// has no more answers, and show(_) then lets the goal succeed. For show(tom), Y is bob and C
// becomes ann, then pat.
constexpr const char* kFamily =
    "parent(tom, bob).\n"
    "parent(bob, ann).\n"
    "parent(bob, pat).\n"
    "grandparent(X, Z) :- parent(X, Y), parent(Y, Z).\n"
    "show(G) :- grandparent(G, C), print(C), nl, fail.\n"
    "show(_).\n";

TEST_F(ToolsTest, ImageGivesTheSameAnswersAsTheSource) {
    std::string source = write("family.pl", kFamily);
    ProcessResult compiled = runProcess({kVekc, source});
    ASSERT_EQ(compiled.exitStatus, 0) << compiled.err;
    // No -o is given here, so the image takes the source's name with the extension replaced:
    // family.pl gives family.VekRun.
    std::string image = (dir_ / "family.VekRun").string();
    ASSERT_TRUE(fs::exists(image));

    // The goals cover output made by backtracking, a ground goal that holds, one without a
    // solution (ann is nobody's parent) and a conjunction that prints its bindings.
    const char* goals[] = {"show(tom)", "grandparent(tom, pat)", "grandparent(ann, X)", "parent(X, Y), print(X-Y), nl"};
    for (const char* goal : goals) {
        SCOPED_TRACE(goal);
        ProcessResult fromSource = runProcess({kVek, source, "-g", goal});
        ProcessResult fromImage = runProcess({kVek, "-i", image, "-g", goal});
        EXPECT_EQ(fromImage.out, fromSource.out);
        EXPECT_EQ(fromImage.exitStatus, fromSource.exitStatus);
        EXPECT_EQ(fromImage.err, "");
    }
    // The loop only shows that both ways agree; this fixed text also rules out that both are wrong
    // alike. It expects CR LF from nl.
    EXPECT_EQ(runProcess({kVek, "-i", image, "-g", "show(tom)"}).out, "ann\r\npat\r\n");
}

TEST_F(ToolsTest, ExitStatusFollowsTheLastQuery) {
    std::string source = write("family.pl", kFamily);
    EXPECT_EQ(runProcess({kVek, source, "-g", "parent(tom, bob)"}).exitStatus, 0);
    EXPECT_EQ(runProcess({kVek, source, "-g", "parent(bob, tom)"}).exitStatus, 1);
    // The first goal alone would give 1; the second one holds, so the run ends with 0.
    EXPECT_EQ(runProcess({kVek, source, "-g", "parent(bob, tom)", "-g", "parent(tom, bob)"}).exitStatus, 0);
    // The goal lacks its closing parenthesis. A goal that cannot be read gives 2, which keeps it
    // apart from a goal that fails (1).
    ProcessResult error = runProcess({kVek, source, "-g", "parent(tom, bob"});
    EXPECT_EQ(error.exitStatus, 2);
    // Searching backwards from position 0 can match at the start only, so this asks whether the
    // text begins with "error: ".
    EXPECT_EQ(error.err.rfind("error: ", 0), 0u) << error.err;
}

TEST_F(ToolsTest, CompileErrorNamesFileAndLineAndWritesNothing) {
    std::string source = write("broken.pl",
                               "ok(1).\n"
                               "\n"
                               "ok(2) :-\n"
                               "    fine(2),\n"
                               "    12abc.\n"
                               "ok(3).\n");
    std::string output = (dir_ / "broken.VekRun").string();
    ProcessResult result = runProcess({kVekc, source});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_EQ(result.err, source + ":5: Error: Digit(s) as the first part of an atom in     12\n");
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(ToolsTest, SplitErrorNamesFileAndLine) {
    std::string source = write("open.pl", "a.\nb('x).\n");
    ProcessResult result = runProcess({kVekc, source});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_EQ(result.err, source + ":2: Error: Closing Quote is missing.\n");
}

TEST_F(ToolsTest, DirectivesRunAtCompileTime) {
    // The directive stands between two clauses of the predicate it extends, so the order of the
    // answers tells when it ran: abc if it ran as it was read, acb if only after the whole file.
    std::string source = write("counted.pl",
                               "item(a).\n"
                               ":- assertz(item(b)).\n"
                               "item(c).\n");
    std::string image = (dir_ / "out.VekRun").string();
    ASSERT_EQ(runProcess({kVekc, "-o", image, source}).exitStatus, 0);
    // fail asks for each item in turn, and the alternative true lets the goal succeed after the
    // last one.
    ProcessResult result = runProcess({kVek, "-i", image, "-g", "item(X), print(X), fail ; true"});
    EXPECT_EQ(result.out, "abc");
}

TEST_F(ToolsTest, ListingShowsCellsByName) {
    std::string source = write("one.pl", "p(X) :- q(X).\n");
    ProcessResult result = runProcess({kVekc, "--listing", "-o", (dir_ / "one.VekRun").string(), source});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("get_variable X1, A1"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("call q/1"), std::string::npos) << result.out;
}

TEST_F(ToolsTest, UsageAndBadArguments) {
    for (const std::string& tool : {kVek, kVekc}) {
        SCOPED_TRACE(tool);
        ProcessResult help = runProcess({tool, "--help"});
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_NE(help.out.find("usage:"), std::string::npos);
        EXPECT_EQ(runProcess({tool, "--no-such-option"}).exitStatus, 2);
    }
    // Without a source to compile, vekc answers as it does to a bad option, with status 2.
    EXPECT_EQ(runProcess({kVekc}).exitStatus, 2);
    ProcessResult missing = runProcess({kVek, "-i", (dir_ / "missing.VekRun").string(), "-g", "true"});
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_NE(missing.err.find("does not exit"), std::string::npos) << missing.err;
}

// How much longer the sanitizers make a run (their allocator copies every block that
// grows).
#ifdef __SANITIZE_ADDRESS__
constexpr double kSlowdown = 5;
#else
// Multiplies the time bounds of the cases below: a bound of 3 s stays 3 s here and becomes 15 s
// under the address sanitizer.
constexpr double kSlowdown = 1;
#endif

// The runner's limits: the time limit covers the files and goals together and ends the
// run with a message and status 2, as does the memory limit with the store's overflow.
TEST_F(ToolsTest, TimeAndMemoryLimits) {
    // spin runs for ever without an answer. deeper has a goal after its recursive call, so each
    // level must be kept and the stack grows. count calls itself last and ends at 0, so it should
    // finish within both limits.
    const std::string program = write("limits.pl",
                                      "spin :- repeat, fail.\n"
                                      "deeper :- deeper, true.\n"
                                      "count(0) :- !.\n"
                                      "count(N) :- M is N - 1, count(M).\n");
    // In the row with three goals spin stands before a last goal that holds: status 2 shows that
    // the limit ends the whole run, as going on to that goal would give 0.
    const struct {
        std::vector<std::string> args;
        int status;
        // Compared with ends_with, so an empty text matches whatever was written and such a row
        // checks status and time only.
        std::string err;  // the end of standard error
        double atMost;    // seconds
    } cases[] = {
        {{"--time-limit", "0.5", program, "-g", "spin"}, 2, "error: time limit of 0.5 s reached\n", 3},
        {{"--time-limit=0.5", program, "-g", "true", "-g", "spin", "-g", "true"},
         2,
         "error: time limit of 0.5 s reached\n",
         3},
        {{"--memory-limit", "16", program, "-g", "deeper"},
         2,
         "error: -- Local Stack Overflow -- (memory limit of 16 MB reached)\n",
         20},
        {{"--time-limit", "30", "--memory-limit", "64", program, "-g", "count(1000)"}, 0, "", 20},
        {{"--time-limit", "0", "-g", "true"}, 2, "not 0\n", 3},
        {{"--time-limit", "-g", "true"}, 2, "not -g\n", 3},
        {{"--memory-limit", "2.5", "-g", "true"}, 2, "not 2.5\n", 3},
        {{"--memory-limit"}, 2, "", 3},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{kVek};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        const ProcessResult result = runProcess(argv);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
        EXPECT_LT(result.seconds, c.atMost * kSlowdown);
    }
}

TEST_F(ToolsTest, PrintedTextIsWrittenByteForByte) {
    // The compiler of this test turns the escapes into single bytes, so the source file holds a
    // byte above ASCII that is no valid UTF-8, a control byte and a real tab. Any decoding or
    // escaping on the way to the output would change them.
    std::string source = write("bytes.pl", "main :- print('caf\xe9 \x01 tab\there'), nl.\n");
    ProcessResult result = runProcess({kVek, source, "-g", "main"});
    EXPECT_EQ(result.out, "caf\xe9 \x01 tab\there\r\n");
}

}  // namespace
