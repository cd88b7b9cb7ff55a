// vekc's warnings, run as a process: the exact lines a small program draws (or none),
// --werror and -w, and the sample programs, which must compile without a warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using vek::testing::ProcessResult;
using vek::testing::runProcess;

// Compares the warnings of the compiler with exact text. A table of small programs is written to
// the scratch directory, each compiled in one run, and the whole of standard error is held against
// the expected lines once the real paths are put in. Further tests check that --werror refuses to
// write an image, that -w silences the warnings and that the check leaves the image unchanged. The
// last two compile the project's examples and library with --werror; they find them through the
// path this source was built from, so the source tree must be there when the tests run.
const std::string kVekc = std::string(VEK_BIN_DIR) + "/vekc";
// The project's sources: this file is tests/tools/ of them.
const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();

// Gives each test its scratch directory and a way to read a file whole.
class VekcWarningsTest : public vek::testing::ScratchDirTest {
  protected:
    VekcWarningsTest() : ScratchDirTest("vek-warnings") {}
    // Binary mode keeps line ends as they are, which the comparison of images byte for byte needs.
    // A file that cannot be opened reads as an empty string, so the test of the samples asserts
    // that its listing is not empty before it searches it.
    static std::string readBytes(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
};

// The name serves twice: as the file name in the scratch directory and, in braces, as the
// placeholder in the expected warnings.
struct Source {
    std::string name;
    std::string text;
};

// One run of vekc over one or more sources. An empty list of warnings means that standard error
// must stay empty.
struct Case {
    const char* what;
    // The order matters: the warnings come out source by source in the order of the arguments, and
    // a directive can only call clauses read before it.
    std::vector<Source> sources;  // compiled in this order
    // Expected standard error, one warning a line; "{name}" stands for the path of that
    // source.
    std::vector<std::string> warnings;
};

// Neighbouring cases mark the edges of a rule. With only p/1 defined, q/1 gets no suggestion, as
// the names are too short to compare, while p/0 is offered p/1 for its arity. Two clauses for
// print/2 draw one warning, at the first. Where the program is "open", because a head is built at
// run time or a source is loaded, calls of unknown predicates such as zzz/2 pass in silence, but
// names known from other Prologs, such as writeln/1, are still reported. Goals handed to an assert
// count as calls; the markers '->' and ';' between them do not.
const Case kCases[] = {
    {"a call of an undefined predicate",
     {{"a.pl", "main :- print(start), helper(1).\n"}},
     {"{a.pl}:1: warning: call to undefined predicate helper/1"}},
    {"near-miss by arity",
     {{"a.pl", "pair(a, b).\nmain :- pair(a, b, c).\n"}},
     {"{a.pl}:2: warning: call to undefined predicate pair/3; did you mean pair/2?"}},
    {"near-miss by spelling",
     {{"a.pl", "listOutput(L, 0) :- print(L).\nmain :- listOuput([a], 0).\n"}},
     {"{a.pl}:2: warning: call to undefined predicate listOuput/2; did you mean listOutput/2?"}},
    {"several near-misses, the arity first",
     {{"a.pl", "total(L, S) :- S = 0.\ntotals(L, S, T) :- T = 0.\nmain :- totals([1], S).\n"}},
     {"{a.pl}:3: warning: call to undefined predicate totals/2; did you mean totals/3 or total/2?"}},
    {"a built-in spelled in other letters",
     {{"a.pl", "main :- dateNow('', D), prnt(D).\n"}},
     {"{a.pl}:1: warning: call to undefined predicate dateNow/2; did you mean datenow/2?",
      "{a.pl}:1: warning: call to undefined predicate prnt/1; did you mean print/1?"}},
    {"short names are offered by arity only",
     {{"a.pl", "p(1).\nmain :- q(1), p.\n"}},
     {"{a.pl}:2: warning: call to undefined predicate q/1",
      "{a.pl}:2: warning: call to undefined predicate p/0; did you mean p/1?"}},
    {"a difference of letter case alone is the same predicate",
     {{"a.pl", "listOutput(L, 0) :- print(L).\nmain :- listoutput([a], 0), listOUTPUT([b], 0).\n"}},
     {}},
    {"names of other Prologs",
     {{"a.pl",
       "p(1).\n"
       "main :- findall(X, p(X), L), format('~w', [L]),\n"
       "    writeln(L), nl(user), nonvar(L), atom_length(abc, N).\n"}},
     {"{a.pl}:2: warning: findall/3 is not a Vek built-in; lib/lists.pl defines it: give that file to vekc "
      "with the program",
      "{a.pl}:2: warning: format/2 is not a Vek built-in; use print/N with the pieces in order, and nl/0",
      "{a.pl}:3: warning: writeln/1 is not a Vek built-in; use print(X), nl",
      "{a.pl}:3: warning: nl/1 is not a Vek built-in; Vek has no streams: print/N writes, nl/0 ends the "
      "line, and bringUpDepot/1 with dumpDepot2File/3 sends what is printed to a file",
      "{a.pl}:3: warning: nonvar/1 is not a Vek built-in; use novar/1",
      "{a.pl}:3: warning: atom_length/2 is not a Vek built-in; lib/strings.pl defines it: give that file "
      "to vekc with the program"}},
    {"a name of other Prologs that the program defines",
     {{"a.pl", "append([], L, L).\nappend([H|T], L, [H|R]) :- append(T, L, R).\nmain :- append([a], [b], X).\n"}},
     {}},
    {"a name of other Prologs defined in another source",
     {{"lists.pl", "member(X, [X|_]).\nmember(X, [_|T]) :- member(X, T).\n"},
      {"a.pl", "main :- member(b, [a, b]), length([a], N).\n"}},
     {"{a.pl}:1: warning: length/2 is not a Vek built-in; lib/lists.pl defines it: give that file to vekc "
      "with the program"}},
    {"the line of a goal in a clause over several lines",
     {{"a.pl", "main :-\n    print(a),\n    missing(1),\n    print(b).\n"}},
     {"{a.pl}:3: warning: call to undefined predicate missing/1"}},
    {"calls inside negations and groups",
     {{"a.pl", "p(1).\nmain :- not(gone(1)), (p(1) ; absent), (p(1) -> lost ; true).\n"}},
     {"{a.pl}:2: warning: call to undefined predicate gone/1",
      "{a.pl}:2: warning: call to undefined predicate absent/0",
      "{a.pl}:2: warning: call to undefined predicate lost/0"}},
    {"a directive and a query calling undefined predicates",
     {{"a.pl", "p(1).\n:- setup.\n?- p(X), check(X).\n"}},
     {"{a.pl}:2: warning: call to undefined predicate setup/0",
      "{a.pl}:3: warning: call to undefined predicate check/1"}},
    {"a directive before the first clause of what it calls",
     {{"a.pl", ":- main.\nmain :- print(hi).\n:- main.\n"}},
     {"{a.pl}:1: warning: main/0 is called before its first clause (line 2): a directive runs as soon as "
      "it is read"}},
    {"a directive before a clause of another source",
     {{"a.pl", ":- helper.\n"}, {"b.pl", "helper.\n"}},
     {"{a.pl}:1: warning: helper/0 is called before its first clause ({b.pl}:1): a directive runs as soon "
      "as it is read"}},
    {"asserted predicates are defined",
     {{"a.pl",
       ":- assertz(item(b)).\n"
       "remember(X) :- retractall(seen/1), asserta(seen(X)), asserti(1, rank(X)).\n"
       "main :- item(I), seen(S), rank(R), flag, assert(flag).\n"}},
     {}},
    {"the goals given to an assert are calls",
     {{"a.pl", "learn :- assertz(rule(X), known(X), '->', print(X), ';', unknown).\n"}},
     {"{a.pl}:1: warning: call to undefined predicate known/1",
      "{a.pl}:1: warning: call to undefined predicate unknown/0"}},
    {"a written-out goal given to call/1 is a call; a goal built at run time is not seen",
     {{"a.pl", "p(1).\nrun(G) :- call(G).\nmain :- X =.. [zzz, 1], call(X), call(q(1)), call(p(1)).\n"}},
     {"{a.pl}:3: warning: call to undefined predicate q/1"}},
    {"asserting clauses whose head is not written out opens the program",
     {{"a.pl", "add(Name) :- T =.. [Name, 1], assertz(T).\nmain :- add(fact), fact(1), zzz(2), writeln(x).\n"}},
     {"{a.pl}:2: warning: writeln/1 is not a Vek built-in; use print(X), nl"}},
    {"loading other sources opens the program",
     {{"a.pl", ":- consult('helpers.pl').\nmain :- helper(1).\n"}},
     {"{a.pl}:1: warning: consult/1 is not a Vek built-in; Vek loads no source at run time: give every "
      "source file to vekc (or vek) together"}},
    {"a program's own consult/1 loads nothing",
     {{"a.pl", "consult(File) :- print(File).\nmain :- consult(x), helper(1).\n"}},
     {"{a.pl}:2: warning: call to undefined predicate helper/1"}},
    {"loading markup leaves the program closed",
     {{"a.pl", "main :- loadXML2Prolog(\"page.xml\", Name, Done), walk(Name).\n"}},
     {"{a.pl}:1: warning: call to undefined predicate walk/1"}},
    {"a clause for a built-in is dropped",
     {{"a.pl", "nl :- true.\nprint(X, Y) :- true.\nprint(X, Y) :- fail.\nnl(X) :- true.\n"}},
     {"{a.pl}:1: warning: clause for the built-in nl/0 is dropped: built-ins cannot be redefined",
      "{a.pl}:2: warning: clause for the built-in print/2 is dropped: built-ins cannot be redefined"}},
    {"asserts and retracts of a clause in parentheses",
     {{"a.pl", "p(1).\nmain :- assertz((r(X) :- p(X))), retract((p(X) :- true)).\n"}},
     {"{a.pl}:2: warning: assertz/1 fails when its head is in parentheses; write assertz(Head, Goal1, "
      "Goal2, ...) for a rule",
      "{a.pl}:2: warning: retract/1 fails when its clause is in parentheses; write retract(Head, Goal1, "
      "Goal2, ...) for a rule"}},
    {"a term where Name/Arity is taken",
     {{"a.pl",
       "reset :- retractall(shown(_)), abolish(shown), retracti(2, shown(x)),\n"
       "    factstolist(item(_, _), L), retractall(shown/1).\n"}},
     {"{a.pl}:1: warning: retractall/1 takes Name/Arity, as in retractall(shown/1)",
      "{a.pl}:1: warning: abolish/1 takes Name/Arity, as in abolish(shown/0)",
      "{a.pl}:1: warning: retracti/2 takes Name/Arity, as in retracti(Position, shown/1)",
      "{a.pl}:2: warning: factstolist/2 takes Name/Arity, as in factstolist(item/2, List)"}},
    {"warnings follow the sources in order",
     {{"b.pl", "helper(X) :- print(X).\nmain :- hlper(2).\n"}, {"a.pl", "go :- helper(1), nothing.\n"}},
     {"{b.pl}:2: warning: call to undefined predicate hlper/1; did you mean helper/1?",
      "{a.pl}:1: warning: call to undefined predicate nothing/0"}},
};

TEST_F(VekcWarningsTest, WarningsOfSmallPrograms) {
    for (const Case& each : kCases) {
        SCOPED_TRACE(each.what);
        // From the name of a source to the path it was written to, for filling in the placeholders
        // below.
        std::map<std::string, std::string> paths;
        std::vector<std::string> argv{kVekc, "-o", (dir_ / "out.VekRun").string()};
        for (const Source& source : each.sources) {
            paths[source.name] = write(source.name, source.text);
            // Appended in the order of the case, not in that of the map, which sorts by name: the
            // last case gives b.pl before a.pl.
            argv.push_back(paths[source.name]);
        }
        std::string expected;
        // Each line is taken by value because the placeholders are replaced in it; the table
        // itself stays constant.
        for (std::string line : each.warnings) {
            // Every path is tried on every line, since a warning can name two sources: "{a.pl}:1:
            // ... ({b.pl}:1)" gets both paths. The inner loop repeats until the placeholder is
            // gone, and the 2 added to the length covers the braces.
            for (const auto& [name, path] : paths)
                for (std::size_t at; (at = line.find("{" + name + "}")) != std::string::npos;)
                    line.replace(at, name.size() + 2, path);
            expected += line + "\n";
        }
        // The cases share one image path, so the image of the case before must go, or the check
        // for an image below would pass on the old one. Removing a file that is not there, as in
        // the first case, is no error.
        fs::remove(dir_ / "out.VekRun");
        const ProcessResult result = runProcess(argv);
        // Comparing the whole text catches a missing warning, an extra one and a wrong order
        // alike.
        EXPECT_EQ(result.err, expected);
        // Warnings leave the exit status and the image as they are.
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(fs::exists(dir_ / "out.VekRun"));
    }
}

TEST_F(VekcWarningsTest, WerrorFailsOnAWarningAndWritesNothing) {
    // The two programs differ in the definition of helper/1 only, so the warning alone decides
    // whether an image is written.
    const std::string warned = write("warned.pl", "main :- helper(1).\n");
    const std::string clean = write("clean.pl", "helper(X) :- print(X).\nmain :- helper(1).\n");
    const fs::path image = dir_ / "out.VekRun";

    ProcessResult result = runProcess({kVekc, "--werror", "-o", image.string(), warned});
    // A refusal for warnings gives 1, where a bad option gives 2.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, warned + ":1: warning: call to undefined predicate helper/1\n"
                                   "vekc: 1 warning treated as an error (--werror); nothing is written\n");
    // Checked before the next run, which writes an image to this same path.
    EXPECT_FALSE(fs::exists(image));

    result = runProcess({kVekc, "--werror", "-o", image.string(), clean});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::exists(image));

    // -w silences the warnings, and --werror has nothing left to refuse.
    result = runProcess({kVekc, "-w", "--werror", "-o", image.string(), warned});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
}

// The check only watches the compiler: the image of a program with warnings is the one
// written without the check, byte for byte.
TEST_F(VekcWarningsTest, WarningsLeaveTheImageAsItIs) {
    // The program draws warnings of several kinds: a dropped clause for the built-in nl/0, the
    // misspelt helpr/1 and findall/3, which is not built in. It also runs a directive, so the
    // image depends on work done while compiling, which the check must not disturb.
    const std::string source = write("prog.pl",
                                     "item(a).\n"
                                     ":- assertz(item(b)).\n"
                                     "nl :- true.\n"
                                     "main :- item(X), helpr(X), findall(Y, item(Y), L), print(L).\n"
                                     "helper(X) :- print(X).\n");
    const fs::path checked = dir_ / "checked.VekRun";
    const fs::path unchecked = dir_ / "unchecked.VekRun";
    const ProcessResult withWarnings = runProcess({kVekc, "-o", checked.string(), source});
    ASSERT_EQ(withWarnings.exitStatus, 0);
    // Makes sure that the check had something to say; without a warning in the first run the
    // comparison below would prove little.
    ASSERT_NE(withWarnings.err, "");
    // The same source path is used again, so the two runs differ in -w and in the name of the
    // output only.
    const ProcessResult silenced = runProcess({kVekc, "-w", "-o", unchecked.string(), source});
    ASSERT_EQ(silenced.exitStatus, 0);
    EXPECT_EQ(silenced.err, "");
    // readBytes gives an empty string for a missing file, so both runs had to end with status 0
    // before this comparison.
    EXPECT_EQ(readBytes(checked), readBytes(unchecked));
}

// Each image that examples/CMakeLists.txt builds (the query compiler among them), from
// the same sources, compiles without a warning.
TEST_F(VekcWarningsTest, SampleProgramsCompileWithoutWarnings) {
    const fs::path examples = kSourceDir / "examples";
    // Read as plain text: CMake does not run here, so the calls are found by pattern and their
    // variables are filled in by hand.
    const std::string listing = readBytes(examples / "CMakeLists.txt");
    ASSERT_FALSE(listing.empty()) << examples;
    // Matches a call such as vek_image(name second a.pl b.pl) that starts right after a line end,
    // so an indented or commented one is passed over. Group 1 is the name and group 2 the second
    // argument, which is not used here. Group 3 takes all the sources with the spaces before them:
    // the repeated part inside it is a group that captures nothing, since a repeated capture would
    // keep the last source only.
    const std::regex imageLine(R"(\nvek_image\((\w+) ([^ )]+)((?: [^ )]+)+)\))");
    // Counts the calls found. If the pattern stopped matching the listing, the loop would not run
    // at all and the test would pass without compiling anything; the lower bound after the loop
    // prevents that.
    int images = 0;
    // The iterator refers to the listing and to the regex without copying them, so both are named
    // variables that live until the loop ends.
    for (std::sregex_iterator match(listing.begin(), listing.end(), imageLine), end; match != end; ++match) {
        const std::string name = (*match)[1];
        SCOPED_TRACE(name);
        // The image name is part of the output path, so samples do not overwrite each other's
        // images within the scratch directory.
        std::vector<std::string> argv{kVekc, "--werror", "-o", (dir_ / (name + ".image")).string()};
        std::string sources = (*match)[3];
        // Puts the examples directory in place of the CMake variable, once for each source that
        // uses it: "${CMAKE_CURRENT_SOURCE_DIR}/a.pl" becomes the path of a.pl in examples.
        for (std::size_t at; (at = sources.find("${CMAKE_CURRENT_SOURCE_DIR}")) != std::string::npos;)
            sources.replace(at, std::string("${CMAKE_CURRENT_SOURCE_DIR}").size(), examples.string());
        std::istringstream words(sources);
        // Reading by words skips the space at the start of group 3 and keeps the order of the
        // sources as the build has it.
        for (std::string source; words >> source;) {
            // Names a wrong path directly, which is easier to read than the compiler's failure
            // that follows from it. The loop goes on, so all missing sources of a sample are
            // reported.
            EXPECT_TRUE(fs::exists(source)) << source;
            argv.push_back(source);
        }
        const ProcessResult result = runProcess(argv);
        // With --werror a single warning already makes the status non-zero; its text is shown with
        // the failure.
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        ++images;
    }
    // greeting, catalog and the query compiler at least.
    EXPECT_GE(images, 3) << listing;
}

// The library sources stand alone and compile without a warning, so that a program
// compiled with them under --werror fails on its own warnings only.
TEST_F(VekcWarningsTest, LibrarySourcesCompileWithoutWarnings) {
    const fs::path lib = kSourceDir / "lib";
    // A tree without the library directory skips the test; iterating over a missing directory
    // would throw instead.
    if (!fs::is_directory(lib)) GTEST_SKIP() << "no " << lib;
    // Lists the directory itself, not those below it, in no fixed order. The order does not
    // matter, as each source is compiled in a run of its own.
    for (const fs::directory_entry& entry : fs::directory_iterator(lib)) {
        // Other files may lie beside the sources; only .pl files are compiled.
        if (entry.path().extension() != ".pl") continue;
        SCOPED_TRACE(entry.path().string());
        // Only one source is given to each run, so a library file that called a predicate of
        // another one would draw a warning for an undefined predicate and fail here. The runs
        // share one output path, since only their status and messages are looked at.
        const ProcessResult result =
            runProcess({kVekc, "--werror", "-o", (dir_ / "lib.VekRun").string(), entry.path().string()});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
