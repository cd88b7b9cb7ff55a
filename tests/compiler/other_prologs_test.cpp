// The table of other Prologs' names that Vek lacks: it must name no built-in, each name
// and arity once, and the library sources it points to must define what it says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "compiler/other_prologs.h"
#include "machine/builtins/builtin_table.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using vek::compiler::OtherPrologName;
using vek::compiler::otherPrologNames;

std::string indicator(const OtherPrologName& row, int arity) {
    return std::string(row.name) + "/" + std::to_string(arity);
}

TEST(OtherPrologNames, NameNoBuiltin) {
    for (const OtherPrologName& row : otherPrologNames()) {
        ASSERT_LE(row.minArity, row.maxArity) << row.name;
        for (int arity = row.minArity; arity <= row.maxArity; ++arity)
            EXPECT_EQ(vek::machine::BuiltinCode(row.name, arity), 0) << indicator(row, arity);
    }
}

TEST(OtherPrologNames, EachNameAndArityOnce) {
    for (const OtherPrologName& row : otherPrologNames())
        for (int arity = row.minArity; arity <= row.maxArity; ++arity)
            EXPECT_EQ(vek::compiler::findOtherPrologName(row.name, arity), &row)
                << indicator(row, arity) << " is found in an earlier row";
}

TEST(OtherPrologNames, FoundWithoutRegardToCase) {
    const OtherPrologName* row = vek::compiler::findOtherPrologName("FindAll", 3);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, "findall");
    EXPECT_EQ(vek::compiler::findOtherPrologName("findall", 2), nullptr);
}

// A program that calls every name the table says a library source defines draws no
// warning when that source is compiled with it.
TEST(OtherPrologNames, LibrariesDefineWhatTheAdviceSays) {
    std::map<std::string, std::string> calls;  // library -> a clause calling its names
    for (const OtherPrologName& row : otherPrologNames()) {
        if (row.library.empty()) continue;
        std::string& body = calls[std::string(row.library)];
        for (int arity = row.minArity; arity <= row.maxArity; ++arity) {
            body += body.empty() ? "" : ", ";
            body += std::string(row.name);
            for (int k = 0; k < arity; ++k)
                body += (k == 0 ? "(_" : ", _") + std::to_string(k);
            if (arity > 0) body += ")";
        }
    }
    ASSERT_FALSE(calls.empty());
    const fs::path dir = fs::temp_directory_path() / ("vek-libraries-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int checked = 0;
    for (const auto& [library, body] : calls) {
        SCOPED_TRACE(library);
        const fs::path source = fs::path(VEK_SOURCE_DIR) / library;
        if (!fs::exists(source)) continue;
        const fs::path program = dir / "uses.pl";
        std::ofstream(program) << "uses :- " << body << ".\n";
        const auto result = vek::testing::runProcess({std::string(VEK_BIN_DIR) + "/vekc", "-o",
                                                      (dir / "uses.VekRun").string(), source.string(),
                                                      program.string()});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        ++checked;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (checked == 0) GTEST_SKIP() << "no library source in " << VEK_SOURCE_DIR;
}

}  // namespace
