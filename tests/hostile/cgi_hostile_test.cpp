// Hostile requests to the real vek.cgi, run as a process from a directory holding a copy
// of it and its images: methods no form sends, raw bytes in every environment field, a
// ten-megabyte input, images damaged inside their cells, and a program that never ends,
// stopped by SIGTERM as a web server stops a CGI program on its time-out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "component/cap_image.h"
#include "support/cgi_process.h"
#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;
using vek::testing::CgiResult;

constexpr const char* kEchoProgram =
    "getFromQuolvin(E, [E]).\n"
    "listOutput([E], 0) :- print('entry ', E).\n"
    "checkInputEntry(Root, Entry).\n";
// Answers with the number of facts the input became, so that a lost or damaged input shows.
constexpr const char* kCountProgram =
    "getFromQuolvin(E, [E]).\n"
    "listOutput([E], 0) :- print('entry ', E).\n"
    "checkInputEntry(Root, Entry) :- predicateNAC(Root, 3, N), print(N, ' '), fail.\n"
    "checkInputEntry(Root, Entry).\n";
constexpr const char* kLoopProgram =
    "getFromQuolvin(E, [E]).\n"
    "listOutput(L, 0) :- repeat, fail.\n";
constexpr const char* kPrintLoopProgram =
    "getFromQuolvin(E, [E]).\n"
    "listOutput(L, 0) :- repeat, print(x), fail.\n";

class CgiHostile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("vek-cgi-hostile-" + std::to_string(getpid())));
        fs::create_directories(*dir_);
        fs::copy_file(fs::path(VEK_BIN_DIR) / "vek.cgi", *dir_ / "vek.cgi", fs::copy_options::overwrite_existing);
        try {
            write("echo.VekRun", vek::testing::compileImage(kEchoProgram));
            write("count.VekRun", vek::testing::compileImage(kCountProgram));
            write("loop.VekRun", vek::testing::compileImage(kLoopProgram));
            write("printloop.VekRun", vek::testing::compileImage(kPrintLoopProgram));
            // Cells that name a register, an atom and a code address out of range.
            vek::component::CapSections damaged =
                vek::component::UnpackImage(vek::testing::compileImage(kEchoProgram), 1000000).value();
            for (auto& cell : damaged.code)
                if (cell.opcode != 50 && cell.opcode != 51 && cell.opcode != 53) cell.operand1 = 70000;
            write("cells.VekRun", vek::component::WriteImage(damaged));
        } catch (const std::exception& error) {
            setupError_ = new std::string(error.what());
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
        delete setupError_;
        setupError_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(setupError_, nullptr) << *setupError_; }

    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(*dir_ / name, std::ios::binary) << bytes;
    }
    static std::string program() { return (*dir_ / "vek.cgi").string(); }
    static CgiResult get(const std::string& query) {
        return vek::testing::runCgi(program(),
                                    {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"PATH_INFO", "/vek"}});
    }
    static CgiResult post(const std::string& body) {
        return vek::testing::runCgi(program(),
                                    {{"REQUEST_METHOD", "POST"},
                                     {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                     {"CONTENT_LENGTH", std::to_string(body.size())},
                                     {"PATH_INFO", "/vek"}},
                                    body);
    }
    // Every response is complete: a status, the content type, and a length that matches.
    static void expectWellFormed(const CgiResult& result) {
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_FALSE(result.statusLine.empty()) << result.raw.substr(0, 200);
        EXPECT_EQ(result.headers.count("Content-Type"), 1u) << result.raw.substr(0, 200);
        const auto length = result.headers.find("Content-Length");
        ASSERT_NE(length, result.headers.end()) << result.raw.substr(0, 200);
        EXPECT_EQ(length->second, std::to_string(result.body.size()));
    }

    static fs::path* dir_;
    static std::string* setupError_;
};

fs::path* CgiHostile::dir_ = nullptr;
std::string* CgiHostile::setupError_ = nullptr;

TEST_F(CgiHostile, MethodsNoFormSends) {
    // Every method but POST takes its fields from the query string, as GET does; HEAD
    // leaves the body out.
    for (const char* method : {"PUT", "DELETE", "OPTIONS", "PATCH", "BREW", "", "get", "G\x01T", "\xff\xfe"}) {
        SCOPED_TRACE(method);
        CgiResult result = vek::testing::runCgi(
            program(), {{"REQUEST_METHOD", method}, {"QUERY_STRING", "capFile=echo.VekRun&entryID=abc"},
                        {"PATH_INFO", "/vek"}});
        expectWellFormed(result);
        EXPECT_EQ(result.statusLine, "200 OK");
        EXPECT_EQ(result.body, "entry abc\r\n");
    }
    // A lower-case post is a POST: the fields come from the body.
    const std::string body = "capFile=echo.VekRun&entryID=xyz";
    CgiResult lower = vek::testing::runCgi(
        program(), {{"REQUEST_METHOD", "post"}, {"CONTENT_LENGTH", std::to_string(body.size())}, {"PATH_INFO", "/vek"}},
        body);
    expectWellFormed(lower);
    EXPECT_EQ(lower.body, "entry xyz\r\n");
}

TEST_F(CgiHostile, NoEnvironmentAtAll) {
    CgiResult result = vek::testing::runCgi(program(), {});
    expectWellFormed(result);
    EXPECT_EQ(result.statusLine, "404 Not Found");
}

// Raw bytes 1 to 255 (byte 0 cannot be in an environment value) in each variable that
// the program reads. Each request gets one complete response.
TEST_F(CgiHostile, EveryByteInEveryEnvironmentField) {
    std::string allBytes;
    for (int b = 1; b < 256; ++b)
        allBytes += static_cast<char>(b);
    const std::map<std::string, std::string> base = {{"REQUEST_METHOD", "GET"},
                                                      {"QUERY_STRING", "capFile=echo.VekRun&entryID=abc"},
                                                      {"PATH_INFO", "/vek"},
                                                      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                                      {"CONTENT_LENGTH", "0"}};
    struct Case {
        const char* field;
        std::string value;
        const char* status;
        std::string body;  // checked when not empty
    };
    const Case cases[] = {
        // The raw "%" among them is a malformed escape. Without it (bytes from 39 on, so
        // no "&" either) the bytes are one field's value.
        {"QUERY_STRING", "capFile=echo.VekRun&entryID=abc&x=" + allBytes, "500 Internal Server Error", ""},
        {"QUERY_STRING", "capFile=echo.VekRun&entryID=abc&" + allBytes.substr(38), "200 OK", "entry abc\r\n"},
        {"QUERY_STRING", "capFile=echo.VekRun&entryID=" + allBytes.substr(38), "200 OK", "Invalid query ID"},
        {"QUERY_STRING", "capFile=" + allBytes.substr(38) + "&entryID=abc", "200 OK", ""},
        {"PATH_INFO", "/vek" + allBytes, "404 Not Found", ""},
        {"REQUEST_METHOD", allBytes, "200 OK", "entry abc\r\n"},
        {"CONTENT_TYPE", allBytes, "200 OK", "entry abc\r\n"},
        {"CONTENT_LENGTH", allBytes, "200 OK", "entry abc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value.size()) + " bytes");
        std::map<std::string, std::string> env = base;
        env[c.field] = c.value;
        CgiResult result = vek::testing::runCgi(program(), env);
        expectWellFormed(result);
        EXPECT_EQ(result.statusLine, c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(result.body, c.body);
        }
    }
    // The same bytes in a POST body, as fields and as the raw body of another content type.
    std::string encoded;
    for (char c : allBytes) {
        const char* digits = "0123456789ABCDEF";
        const auto b = static_cast<unsigned char>(c);
        encoded += {'%', digits[b >> 4], digits[b & 15]};
    }
    CgiResult fields = post("capFile=echo.VekRun&entryID=abc&myInput=" + encoded);
    expectWellFormed(fields);
    CgiResult raw = post(allBytes);
    expectWellFormed(raw);
    EXPECT_EQ(raw.statusLine, "500 Internal Server Error");
}

TEST_F(CgiHostile, TenMegabyteInput) {
    // 10 MB of text in one element: one text fact far longer than any program line.
    const std::string text(10 * 1024 * 1024, 'x');
    CgiResult single = post("capFile=count.VekRun&entryID=abc&myInput=%3Cp%3E" + text + "%3C%2Fp%3E");
    expectWellFormed(single);
    EXPECT_EQ(single.statusLine, "200 OK");
    EXPECT_NE(single.body.find("entry abc\r\n"), std::string::npos) << single.body.substr(0, 200);
}

TEST_F(CgiHostile, ImageWithCellsOutOfRange) {
    CgiResult result = get("capFile=cells.VekRun&entryID=abc");
    expectWellFormed(result);
    EXPECT_EQ(result.statusLine, "200 OK");
    EXPECT_EQ(result.body, "error occurs with query process");
}

// Starts the program, sends SIGTERM after a while, and collects what it wrote.
CgiResult runAndTerminate(const std::string& programPath, const std::map<std::string, std::string>& env,
                          std::chrono::milliseconds after, std::chrono::steady_clock::duration& took) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    std::vector<std::string> envText;
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string path = programPath;
    char* argv[] = {path.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 2);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(out[1]);
    std::this_thread::sleep_for(after);
    kill(pid, SIGTERM);
    std::string raw;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    took = std::chrono::steady_clock::now() - start;
    CgiResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.raw = raw;
    const std::size_t end = raw.find("\r\n\r\n");
    result.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
    std::istringstream head(raw.substr(0, end == std::string::npos ? raw.size() : end));
    std::string line;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        result.headers[line.substr(0, colon)] = line.substr(colon + 2);
        if (line.substr(0, colon) == "Status") result.statusLine = line.substr(colon + 2);
    }
    return result;
}

TEST_F(CgiHostile, ProgramThatNeverEndsIsAnsweredAfterSigterm) {
    // The run ends before its next cell; it gave no final answer, so the response is
    // the empty one, sent at once instead of after the 30 second wait.
    for (const char* image : {"loop.VekRun", "printloop.VekRun"}) {
        SCOPED_TRACE(image);
        std::chrono::steady_clock::duration took{};
        CgiResult result = runAndTerminate(
            program(),
            {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", std::string("capFile=") + image + "&entryID=abc"},
             {"PATH_INFO", "/vek"}},
            std::chrono::milliseconds(500), took);
        EXPECT_EQ(result.exitStatus, 0) << result.raw.substr(0, 200);
        EXPECT_EQ(result.statusLine, "200 OK") << result.raw.substr(0, 200);
        EXPECT_EQ(result.body, "");
        EXPECT_EQ(result.headers["Content-Length"], "0");
        EXPECT_LT(took, std::chrono::seconds(10));
    }
}

}  // namespace
