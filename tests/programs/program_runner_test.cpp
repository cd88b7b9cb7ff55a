// Golden programs: each tests/programs/<area>/<topic>.pl is one test. It runs as
//
//     vek <topic>.pl -g main
//
// in a scratch copy of its directory (so that a program may read files beside it and
// write files without touching the source tree), and must
//   - end within the time limit and not by a signal,
//   - exit with status 0, or with N when the program says "% exit: N",
//   - write exactly <topic>.out to standard output,
//   - and, when <topic>.err exists, exactly that to standard error.
// Leading comment lines of the program may hold "% goal: GOAL" (run GOAL instead of
// main), "% exit: N" and "% load: FILE..." (library files of lib/, blank-separated,
// consulted in that order before the program: vek LIB/FILE... <topic>.pl -g main).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTimeLimitSeconds = 120;

struct Program {
    fs::path source;   // <area>/<topic>.pl
    std::string name;  // area_topic, for the test name
};

// Shown by the test framework for a failing program.
void PrintTo(const Program& program, std::ostream* out) {
    *out << program.source.string();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Program> findPrograms() {
    std::vector<Program> programs;
    const fs::path root(VEK_PROGRAMS_DIR);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pl") continue;
        std::string name;
        for (char c : fs::relative(entry.path(), root).replace_extension().string())
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        programs.push_back({entry.path(), name});
    }
    std::sort(programs.begin(), programs.end(),
              [](const Program& a, const Program& b) { return a.source < b.source; });
    return programs;
}

// The settings in the program's leading comment lines.
struct Settings {
    std::string goal = "main";
    int exitStatus = 0;
    std::vector<std::string> libraryFiles;  // names in lib/
};

Settings readSettings(const std::string& text) {
    Settings settings;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line) && !line.empty() && line[0] == '%') {
        // "% key: value", with any blanks after the "%".
        auto value = [&](const std::string& key) -> std::string {
            std::size_t at = 1;
            while (at < line.size() && line[at] == ' ')
                ++at;
            if (line.compare(at, key.size(), key) != 0) return {};
            std::string rest = line.substr(at + key.size());
            while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
                rest.pop_back();
            while (!rest.empty() && rest.front() == ' ')
                rest.erase(0, 1);
            return rest;
        };
        if (std::string goal = value("goal:"); !goal.empty()) settings.goal = goal;
        if (std::string status = value("exit:"); !status.empty()) settings.exitStatus = std::stoi(status);
        if (std::string files = value("load:"); !files.empty()) {
            std::istringstream names(files);
            for (std::string name; names >> name;)
                settings.libraryFiles.push_back(name);
        }
    }
    return settings;
}

// A scratch directory holding a copy of the program's directory; removed when done.
class ScratchCopy {
  public:
    explicit ScratchCopy(const fs::path& directory) {
        std::string pattern = (fs::temp_directory_path() / "vek-program-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        fs::copy(directory, path_, fs::copy_options::recursive);
    }
    ~ScratchCopy() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

class GoldenProgram : public ::testing::TestWithParam<Program> {};

TEST_P(GoldenProgram, Runs) {
    const Program& program = GetParam();
    const fs::path expectedOut = fs::path(program.source).replace_extension(".out");
    const fs::path expectedErr = fs::path(program.source).replace_extension(".err");
    ASSERT_TRUE(fs::exists(expectedOut)) << "no expected output " << expectedOut;
    const Settings settings = readSettings(readFile(program.source));

    ScratchCopy scratch(program.source.parent_path());
    // The child starts in the scratch directory; the test program is single-threaded.
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.path());
    std::vector<std::string> command{std::string(VEK_BIN_DIR) + "/vek"};
    for (const std::string& name : settings.libraryFiles) {
        const fs::path library = fs::path(VEK_LIB_DIR) / name;
        ASSERT_TRUE(fs::exists(library)) << "no library file " << library;
        command.push_back(library.string());
    }
    command.insert(command.end(), {program.source.filename().string(), "-g", settings.goal});
    vek::testing::ProcessResult result;
    try {
        result = vek::testing::runProcess(command, std::nullopt, {}, kTimeLimitSeconds);
    } catch (...) {
        fs::current_path(previous);
        throw;
    }
    fs::current_path(previous);

    ASSERT_FALSE(result.timedOut) << "timed out after " << kTimeLimitSeconds << " s\nstdout:\n"
                                  << result.out << "\nstderr:\n"
                                  << result.err;
    ASSERT_GE(result.exitStatus, 0) << "killed by signal " << -result.exitStatus << "\nstderr:\n"
                                    << result.err;
    EXPECT_EQ(result.exitStatus, settings.exitStatus) << "unexpected exit status\nstderr:\n" << result.err;
    EXPECT_EQ(result.out, readFile(expectedOut)) << "standard output differs from " << expectedOut.filename();
    if (fs::exists(expectedErr)) {
        EXPECT_EQ(result.err, readFile(expectedErr))
            << "standard error differs from " << expectedErr.filename();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, GoldenProgram, ::testing::ValuesIn(findPrograms()),
                         [](const ::testing::TestParamInfo<Program>& param) { return param.param.name; });

// An empty programs directory is not an error of the runner.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenProgram);

}  // namespace
