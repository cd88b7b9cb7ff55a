// The output depot and markup loading on the machine: the exact bytes of a depot file,
// the key check, write and create failures, and how loadXML2Prolog hands the converted
// facts to the compiler (a stand-in compiler that reads the consult list as the real
// one does from its ConsultLines source).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/query_convert.h"
#include "machine/builtins/markup_loading.h"
#include "machine/engine.h"
#include "machine_fixture.h"
#include "platform/files.h"

namespace vek::machine {
namespace {

namespace fs = std::filesystem;

using testing::describe;
using testing::Machine;

// Gives each test its own directory under the system's temporary path and removes it, with
// whatever the test wrote there, when the test's scope ends. If mkdtemp fails, path_ stays empty
// and file() returns the bare name, relative to the working directory.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vek-depot-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload of remove_all reports failure without a filesystem exception,
        // which must not leave a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// Binary mode keeps CR and LF as they are on disk. A file that cannot be opened reads as an empty
// string, so comparing with non-empty text also proves that the file exists.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A single-quoted string operand for the assembler.
std::string quotedOperand(const std::string& text) {
    // Quotes in the text are not doubled, so the text must hold no single quote: the assembler
    // would end the operand there. Backslashes pass through unchanged.
    return "'" + text + "'";
}

// ---- Depot --------------------------------------------------------------------------------

// ?- bringUpDepot(Key), print(first), nl, print(second), nl, dumpDepot2File(Key2, File, R).
std::vector<std::string> depotQuery(const std::string& key, const std::string& dumpKey,
                                    const std::string& file) {
    // X1 is the query's only variable and receives the outcome, so callers ask with one variable
    // and the name R. Each nl adds CR LF to the collected text.
    return {"put_sq_string " + quotedOperand(key) + " A1",
            "builtin bringUpDepot/1",
            "put_atom first A1",
            "builtin print/1",
            "builtin nl/0",
            "put_atom second A1",
            "builtin print/1",
            "builtin nl/0",
            "put_sq_string " + quotedOperand(dumpKey) + " A1",
            "put_sq_string " + quotedOperand(file) + " A2",
            "put_variable X1 A3",
            "builtin dumpDepot2File/3"};
}

TEST(Depot, WritesTheCollectedLinesByteForByte) {
    TempDir dir;
    Machine m;
    const std::string file = dir.file("out.txt");
    const auto& answers = m.ask(1, depotQuery("key", "key", file), {"R"});
    // describe() spells CR and LF as \r and \n, hence the doubled backslashes here; the file below
    // is compared with the real bytes.
    EXPECT_EQ(describe(answers), "yes 1 [R = 1\\r\\n]\n");
    EXPECT_EQ(readBytes(file), "first\r\nsecond\r\n");
    EXPECT_EQ(answers[0].printout, "");  // nothing reached the program's output
    EXPECT_FALSE(m.engine.DepotOn);
    EXPECT_EQ(m.engine.DepotText, "");
}

// The keys differ only in case, and that is already a mismatch. The query still succeeds, with R =
// 0, and capturing ends, but the text is kept, unlike after a failed write.
TEST(Depot, KeyMismatchWritesNothingAndKeepsTheText) {
    TempDir dir;
    Machine m;
    const std::string file = dir.file("leak.txt");
    const auto& answers = m.ask(1, depotQuery("key", "KEY", file), {"R"});
    EXPECT_EQ(describe(answers), "yes 1 [R = 0\\r\\n]\n");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(m.engine.DepotOn);
    EXPECT_EQ(m.engine.DepotText, "first\r\nsecond\r\n");
}

TEST(Depot, BackslashesInTheFileNameSeparatePathParts) {
    TempDir dir;
    Machine m;
    // The directory has to exist beforehand: a path through a missing one is a run-time error, as
    // FileThatCannotBeCreatedIsARunTimeError shows.
    fs::create_directory(dir.file("sub"));
    // The literal holds one backslash. On POSIX that is an ordinary file name character, so
    // finding the file at sub/out.txt below proves that the built-in converted it.
    std::string file = dir.file("sub\\out.txt");
    const auto& answers = m.ask(1, depotQuery("k", "k", file), {"R"});
    EXPECT_EQ(describe(answers), "yes 1 [R = 1\\r\\n]\n");
    EXPECT_EQ(readBytes(dir.file("sub/out.txt")), "first\r\nsecond\r\n");
}

// On Linux /dev/full opens normally and refuses the data with a "no space" error, so this reaches
// the write failure and not the create failure.
TEST(Depot, WriteFailureGivesZeroAndEmptiesTheText) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Machine m;
    const auto& answers = m.ask(1, depotQuery("k", "k", "/dev/full"), {"R"});
    EXPECT_EQ(describe(answers), "yes 1 [R = 0\\r\\n]\n");
    EXPECT_EQ(m.engine.DepotText, "");
}

// A file that cannot be created is the built-in's run-time error: the run ends with its
// message, and the machine is reset for the next one.
TEST(Depot, FileThatCannotBeCreatedIsARunTimeError) {
    TempDir dir;
    Machine m;
    const std::string file = dir.file("missing/out.txt");
    // No answer at all is expected, neither yes nor no; a mere failure of the goal would have
    // recorded a "no".
    EXPECT_TRUE(m.ask(1, depotQuery("k", "k", file), {"R"}).empty());
    EXPECT_TRUE(m.engine.ErrorRaised);
    EXPECT_NE(m.shared.ErrorText.find(file), std::string::npos) << m.shared.ErrorText;
    EXPECT_EQ(m.engine.H, 0);
    EXPECT_EQ(m.engine.E, 0);
    m.engine.ErrorRaised = false;
    m.shared.ErrorText.clear();
    const auto& answers = m.ask(1, depotQuery("k", "k", dir.file("out.txt")), {"R"});
    EXPECT_EQ(describe(answers), "yes 1 [R = 1\\r\\n]\n");
}

// The third argument is the number 1 where the other queries pass an unbound variable. The goal
// then fails instead of giving R = 0, and the text is dropped although the keys match.
TEST(Depot, WrongArgumentsEndTheCaptureAndFail) {
    Machine m;
    // ?- bringUpDepot('k'), print(x), nl, dumpDepot2File('k', 'f', 1).
    const auto& answers = m.ask(0, {"put_sq_string 'k' A1", "builtin bringUpDepot/1", "put_atom x A1",
                                    "builtin print/1", "builtin nl/0", "put_sq_string 'k' A1",
                                    "put_sq_string 'f' A2", "put_number 1 A3", "builtin dumpDepot2File/3"});
    EXPECT_EQ(describe(answers), "no 1 []\n");
    EXPECT_FALSE(m.engine.DepotOn);
    EXPECT_EQ(m.engine.DepotText, "");
}

// ---- Markup loading -------------------------------------------------------------------------

// Stands in for the compiler: takes one consult-list line per call as the sentence
// driver's ConsultLines source does, and stops the list when it is used up.
struct ConsultReader {
    std::vector<std::string> sentences;
    int failAt = 0;  // the call (from 1) that reports a compile error; 0 for none
    // Counts every call, including one that finds the list used up and adds no sentence.
    int calls = 0;
    testing::TestLink link;

    // The engine keeps a pointer to link and the callback captures this, so the reader must stay
    // in place and outlive every run of the engine.
    void install(TEngine& engine) {
        engine.compilerLink = &link;
        link.onCompile = [this, &engine](SentenceSource source) {
            EXPECT_EQ(source, SentenceSource::ConsultLines);
            SharedState& shared = engine.shared;
            EXPECT_EQ(shared.RunState, RunStatus::RunningConsult);
            ++calls;
            // Reaching the end is a normal finish: the state becomes Stopped but the call still
            // returns true. Only the failAt branch returns false.
            if (shared.ConsultIndex >= static_cast<int32_t>(shared.ConsultList.size())) {
                shared.RunState = RunStatus::Stopped;
                return true;
            }
            // The index moves on here, so the next call takes the next line. The sentence is
            // recorded before the failAt check, so a failing call's sentence is in the list too.
            sentences.push_back(shared.ConsultList[static_cast<std::size_t>(shared.ConsultIndex++)]);
            if (calls == failAt) {
                shared.RunState = RunStatus::Stopped;
                return false;
            }
            return true;
        };
    }
};

// Gives four sentences for three elements, because the text pen gets a fact of its own: index 0 is
// order with its attribute, 2 is pen and 3 is the empty note.
const std::string kMarkup = "<order id=\"7\">\n<item>pen</item>\n<note/>\n</order>\n";

// X1 becomes the name and X2 the outcome, so callers ask with two variables and list the names in
// that order.
std::vector<std::string> loadQuery(const std::string& file) {
    return {"put_sq_string " + quotedOperand(file) + " A1", "put_variable X1 A2", "put_variable X2 A3",
            "builtin loadXML2Prolog/3"};
}

TEST(MarkupLoading, CompilesTheConvertedFactsFromTheConsultList) {
    TempDir dir;
    const std::string file = dir.file("order.xml");
    platform::writeWholeFile(file, kMarkup);
    Machine m;
    ConsultReader reader;
    reader.install(m.engine);
    // Starts from a running state, so that the Stopped checked at the end must come from the load;
    // ask() does not touch RunState.
    m.shared.RunState = RunStatus::RunningPieces;

    const auto& answers = m.ask(2, loadQuery(file), {"Name", "Result"});
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(reader.sentences.size(), 4u);
    // The facts of the document, one sentence a line, under the name that Name gives.
    const std::string root = reader.sentences[0].substr(0, 16);
    // The name is taken from the first 16 characters of the first sentence, not written out here;
    // the test requires only that Name and the facts agree.
    EXPECT_EQ(answers[0].result, "Name = \"" + root + "\"\r\nResult = 1\r\n");
    for (const std::string& sentence : reader.sentences)
        EXPECT_EQ(sentence.back(), '.') << sentence;
    EXPECT_NE(reader.sentences[0].find("'order',[('id',\"7\")]"), std::string::npos) << reader.sentences[0];
    EXPECT_NE(reader.sentences[2].find("'pen',[],none)."), std::string::npos) << reader.sentences[2];
    EXPECT_NE(reader.sentences[3].find("'note',[],singleTag)."), std::string::npos) << reader.sentences[3];
    // The rest of the program text is not read.
    EXPECT_EQ(m.shared.RunState, RunStatus::Stopped);
}

// The second of four sentences fails. The count staying at 2 shows that the loop asks for nothing
// more, and the query still succeeds, with Result = 0.
TEST(MarkupLoading, CompileErrorGivesZeroAndStopsTheLoop) {
    TempDir dir;
    const std::string file = dir.file("order.xml");
    platform::writeWholeFile(file, kMarkup);
    Machine m;
    ConsultReader reader;
    reader.failAt = 2;
    reader.install(m.engine);
    const auto& answers = m.ask(2, loadQuery(file), {"Name", "Result"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].result.find("Result = 0"), std::string::npos) << answers[0].result;
    EXPECT_EQ(reader.calls, 2);
    EXPECT_EQ(m.shared.RunState, RunStatus::Stopped);
}

// With the compiler stopped beforehand, no sentence is requested, yet Result is 1: a stop does not
// count as a compile error.
TEST(MarkupLoading, StoppedCompilerCompilesNothing) {
    TempDir dir;
    const std::string file = dir.file("order.xml");
    platform::writeWholeFile(file, kMarkup);
    Machine m;
    ConsultReader reader;
    reader.install(m.engine);
    reader.link.isStopped = true;
    const auto& answers = m.ask(2, loadQuery(file), {"Name", "Result"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].result.find("Result = 1"), std::string::npos) << answers[0].result;
    EXPECT_EQ(reader.calls, 0);
    EXPECT_EQ(m.shared.RunState, RunStatus::Stopped);
}

// The state must still be RunningPieces afterwards, so a file that cannot be read does not end the
// run in progress as a load does.
TEST(MarkupLoading, MissingFileGivesZeroAndAnEmptyNameAndLeavesTheRunAlone) {
    TempDir dir;
    Machine m;
    ConsultReader reader;
    reader.install(m.engine);
    m.shared.RunState = RunStatus::RunningPieces;
    const auto& answers = m.ask(2, loadQuery(dir.file("missing.xml")), {"Name", "Result"});
    EXPECT_EQ(describe(answers), "yes 1 [Name = \"\"\\r\\nResult = 0\\r\\n]\n");
    EXPECT_EQ(reader.calls, 0);
    EXPECT_EQ(m.shared.RunState, RunStatus::RunningPieces);
}

// The file is present and is the same markup that loads elsewhere, so the zero comes from the
// absent compiler link.
TEST(MarkupLoading, WithoutACompilerTheOutcomeIsZero) {
    TempDir dir;
    const std::string file = dir.file("order.xml");
    platform::writeWholeFile(file, kMarkup);
    Machine m;
    const auto& answers = m.ask(2, loadQuery(file), {"Name", "Result"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].result.find("Result = 0"), std::string::npos) << answers[0].result;
}

// An atom as file name, then a Name argument that is already bound. Both make the goal fail,
// whereas a missing file succeeds with Result = 0. Separate machines keep the two queries
// independent.
TEST(MarkupLoading, WrongArgumentsFail) {
    Machine m, other;
    EXPECT_EQ(describe(m.ask(2, {"put_atom order A1", "put_variable X1 A2", "put_variable X2 A3",
                                 "builtin loadXML2Prolog/3"})),
              "no 1 []\n");
    EXPECT_EQ(describe(other.ask(2, {"put_sq_string 'f.xml' A1", "put_atom x A2", "put_variable X2 A3",
                                     "builtin loadXML2Prolog/3"})),
              "no 1 []\n");
}

// name also becomes part of the test's name through caseName, which turns spaces into underscores,
// so names must stay distinct after that change.
struct JoinCase {
    const char* name;
    std::string bytes;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in messages in
// place of a dump of the struct.
void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.name;
}

// LF, CR LF and a lone CR each end one line, and each line comes out ending in CR LF, even an
// unterminated last one. "\n\r\n\r" splits as LF, CR LF, CR: three empty lines. The NUL case
// passes its length, 6, because construction from a plain literal would stop at the NUL.
const JoinCase kJoins[] = {
    {"LF lines", "a\nb", "a\r\nb\r\n"},
    {"CR LF lines stay", "a\r\nb\r\n", "a\r\nb\r\n"},
    {"lone CR", "a\rb", "a\r\nb\r\n"},
    {"empty lines", "\n\r\n\r", "\r\n\r\n\r\n"},
    {"empty file", "", ""},
    {"NUL ends the text", std::string("a\nb\0c\n", 6), "a\r\nb\r\n"},
};

class JoinFileLines : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinFileLines, Joins) {
    EXPECT_EQ(joinFileLines(GetParam().bytes), GetParam().text);
}

// Without caseName the cases would be numbered; with it the first one runs as
// Machine/JoinFileLines.Joins/LF_lines.
INSTANTIATE_TEST_SUITE_P(Machine, JoinFileLines, ::testing::ValuesIn(kJoins), testing::caseName<JoinCase>);

}  // namespace
}  // namespace vek::machine
