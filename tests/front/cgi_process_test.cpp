// Requests through the real vek.cgi, run as a process from a directory that holds a copy
// of it and its images, as a web server would run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/cgi_process.h"
#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;
using vek::testing::CgiResult;

// A program that answers with what the entry identifier selected.
constexpr const char* kEchoProgram =
    "getFromQuolvin(E, [E]).\n"
    "listOutput([E], 0) :- print('entry ', E).\n";

// Holds one directory for the whole suite, with a copy of the program and the images next to it.
// Images are built once and each request starts a new process, so tests share files but no process
// state. A test that adds a file should give it a name that no other test relies on being missing,
// as missing.VekRun must be.
class CgiProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's directories.
        dir_ = new fs::path(fs::temp_directory_path() / ("vek-cgi-" + std::to_string(getpid())));
        fs::create_directories(*dir_);
        // Overwriting lets setup succeed when a directory left by an earlier process with the same
        // id still holds a copy.
        fs::copy_file(fs::path(VEK_BIN_DIR) / "vek.cgi", *dir_ / "vek.cgi", fs::copy_options::overwrite_existing);
        std::string image;
        try {
            image = vek::testing::compileImage(kEchoProgram);
        } catch (const std::exception& error) {
            // The error is kept instead of thrown on, and SetUp then reports its text in each
            // test. The return leaves the directory without images, so no test may run past that
            // check.
            setupError_ = new std::string(error.what());
            return;
        }
        // One image under two names: report.vekrun has a lower-case extension and is also
        // requested as report.VEKRUN, while x.VekRun is the plain case.
        for (const char* name : {"report.vekrun", "x.VekRun"}) write(name, image);
        write(std::string(57, 'n') + ".VekRun", image);  // a name of 64 characters
        // The file really exists, so the refusal the table expects must come from the length of
        // the name (58 + 7 = 65) and not from a failed lookup.
        write(std::string(58, 'n') + ".VekRun", image);  // 65 characters
        write("broken.VekRun", "this is not an image");
        // It compiles and loads, but its entry clause always fails. That separates the "not found"
        // answer from the answer to an image that cannot be loaded.
        write("fails.VekRun",
              vek::testing::compileImage("getFromQuolvin(E, L) :- fail.\nlistOutput(L, 0).\n"));
    }
    static void TearDownTestSuite() {
        // With an error code remove_all does not throw, so a failed cleanup does not turn into a
        // test failure.
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
        delete setupError_;
        // Back to null because SetUp reads null as success. If the suite is run again in the same
        // process, an old pointer would fail every test.
        setupError_ = nullptr;
    }
    // A failure to build the images fails every test instead of skipping them.
    void SetUp() override { ASSERT_EQ(setupError_, nullptr) << *setupError_; }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a request can read it. Binary mode keeps the image unaltered, and an existing file of
    // that name is replaced.
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(*dir_ / name, std::ios::binary) << bytes;
    }

    // The query is passed on as it stands, so callers must write it already escaped, for example
    // %2F for a slash.
    static CgiResult get(const std::string& query, const std::string& path = "/vek") {
        return vek::testing::runCgi((*dir_ / "vek.cgi").string(),
                                    {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"PATH_INFO", path}});
    }
    // No QUERY_STRING is set, so fields can reach the program only through the body, whose exact
    // size is announced.
    static CgiResult post(const std::string& body) {
        return vek::testing::runCgi((*dir_ / "vek.cgi").string(),
                                    {{"REQUEST_METHOD", "POST"},
                                     {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                     {"CONTENT_LENGTH", std::to_string(body.size())},
                                     {"PATH_INFO", "/vek"}},
                                    body);
    }

    static fs::path* dir_;
    // Null while setup has succeeded, otherwise the text of the failure. Owned by the suite and
    // deleted in TearDownTestSuite.
    static std::string* setupError_;
};

fs::path* CgiProcessTest::dir_ = nullptr;
std::string* CgiProcessTest::setupError_ = nullptr;

// One request and its exact answer. The texts are std::string because some rows build them at run
// time, such as names of 64 and 65 characters.
struct RequestCase {
    const char* what;
    std::string query;
    std::string status;
    std::string body;
    // What the one log line of an answer that is not a success says (after the fields);
    // empty: the answer is a success and nothing is logged.
    std::string log;
};

// The log as one line that ends with cause; empty when cause is.
void expectLogged(const std::string& err, const std::string& cause) {
    if (cause.empty()) {
        EXPECT_EQ(err, "");
        return;
    }
    // This must come before the newline check: for an empty log find gives npos, and size() - 1
    // wraps round to the same value, so that comparison would hold. ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_FALSE(err.empty()) << "nothing logged";
    // The first newline is the last character, which means exactly one complete line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find(" vek.cgi capFile=\""), std::string::npos) << err;
    // The quote and colon before the cause close the entryID field, and the newline after it makes
    // the match run to the end of the line, so a longer message with the same beginning fails.
    EXPECT_NE(err.find("\": " + cause + "\n"), std::string::npos) << err;
}

TEST_F(CgiProcessTest, RequestTable) {
    const std::string n64 = std::string(57, 'n') + ".VekRun";
    const std::string n65 = std::string(58, 'n') + ".VekRun";
    const std::string kCapFileRefused =
        "capFile refused: not a file name ending in .VekRun of at most 64 characters";
    const std::string kEntryRefused = "entryID refused: not a letter and up to 31 letters and digits";
    // Refused and failed requests also answer 200 here, and only the body and the log tell them
    // apart from a success. Rows with a path in capFile show that just the last part counts:
    // ..%2Fx.VekRun decodes to ../x.VekRun and is answered from x.VekRun, while dir%2F leaves no
    // name and is refused. For entryID the limit is tested from both sides: 31 letters and a digit
    // make 32 and pass, 33 letters do not.
    const RequestCase cases[] = {
        {"empty capFile", "capFile=&entryID=abc", "200 OK", "no file of compiled for run is given",
         "no capFile given"},
        {"blank capFile", "capFile=+++&entryID=abc", "200 OK", "no file of compiled for run is given",
         "no capFile given"},
        {"no fields at all", "", "200 OK", "no file of compiled for run is given", "no capFile given"},
        {"empty entryID", "capFile=x.VekRun&entryID=", "200 OK", "no query ID is given", "no entryID given"},
        {"quoted capFile, extension in another case", "capFile=%27report.VEKRUN%27&entryID=abc", "200 OK",
         "entry abc\r\n", ""},
        {"quoted lower-case name", "capFile=%27report.vekrun%27&entryID=abc", "200 OK", "entry abc\r\n", ""},
        {"two dots and a backslash", "capFile=..%5Cx.VekRun&entryID=abc", "200 OK", "entry abc\r\n", ""},
        {"two dots and a slash", "capFile=..%2Fx.VekRun&entryID=abc", "200 OK", "entry abc\r\n", ""},
        {"drive letter and colon", "capFile=C%3Ax.VekRun&entryID=abc", "200 OK", "entry abc\r\n", ""},
        {"name of 64 characters", "capFile=" + n64 + "&entryID=abc", "200 OK", "entry abc\r\n", ""},
        {"name of 65 characters", "capFile=" + n65 + "&entryID=abc", "200 OK", "invalid file name ===" + n65,
         kCapFileRefused},
        {"wrong extension", "capFile=x.txt&entryID=abc", "200 OK", "invalid file name ===x.txt",
         kCapFileRefused},
        {"only a directory", "capFile=dir%2F&entryID=abc", "200 OK", "invalid file name ===dir/",
         kCapFileRefused},
        {"special characters echoed escaped", "capFile=+a%26b%3Cc%3Ed%22e.txt&entryID=abc", "200 OK",
         "invalid file name === a&amp;b&lt;c&gt;d&quot;e.txt", kCapFileRefused},
        {"entry of 32 characters", "capFile=x.VekRun&entryID=" + std::string(31, 'a') + "9", "200 OK",
         "entry " + std::string(31, 'a') + "9\r\n", ""},
        {"entry of 33 characters", "capFile=x.VekRun&entryID=" + std::string(33, 'a'), "200 OK",
         "Invalid query ID", kEntryRefused},
        {"entry with a leading digit", "capFile=x.VekRun&entryID=1abc", "200 OK", "Invalid query ID",
         kEntryRefused},
        {"entry with an underscore", "capFile=x.VekRun&entryID=ab_c", "200 OK", "Invalid query ID",
         kEntryRefused},
        {"quoted entry", "capFile=x.VekRun&entryID=+%27abc%27+", "200 OK", "entry abc\r\n", ""},
        {"field names ignore case, first one counts", "CAPFILE=x.VekRun&entryid=abc&entryID=zzz", "200 OK",
         "entry abc\r\n", ""},
        {"missing image", "capFile=missing.VekRun&entryID=abc", "200 OK", "error occurs with query process",
         "image missing.VekRun cannot be loaded: missing"},
        {"corrupted image", "capFile=broken.VekRun&entryID=abc", "200 OK", "error occurs with query process",
         "image broken.VekRun cannot be loaded: damaged: the file is shorter than its header"},
        {"an image whose entry fails", "capFile=fails.VekRun&entryID=abc", "200 OK", "not found",
         "not found: the sentence at line 6 of the run text failed"},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        CgiResult result = get(c.query);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.statusLine, c.status);
        EXPECT_EQ(result.headers["Content-Type"], "text/html");
        // The length counts the bytes of the body as sent, after escaping and with the line end,
        // so a&amp;b counts as 7.
        EXPECT_EQ(result.headers["Content-Length"], std::to_string(result.body.size()));
        EXPECT_EQ(result.body, c.body);
        expectLogged(result.err, c.log);
    }
}

TEST_F(CgiProcessTest, MalformedEscapeInQueryOrInputIsAnErrorResponse) {
    // The framework decodes once (%25 -> %), the module decodes again and finds "%zz".
    for (const char* query : {"capFile=x.VekRun&entryID=abc&myQuery=%25zz", "capFile=x.VekRun&entryID=abc&myInput=%25"}) {
        SCOPED_TRACE(query);
        CgiResult result = get(query);
        // Unlike the refusals in the request table, this one does not answer 200.
        EXPECT_EQ(result.statusLine, "500 Internal Server Error");
        EXPECT_NE(result.body.find("<html>"), std::string::npos);
        const bool inQuery = std::string(query).find("myQuery") != std::string::npos;
        expectLogged(result.err, std::string("malformed escape in ") + (inQuery ? "myQuery" : "myInput") +
                                     ": Malformed URL escape at position 1");
    }
}

// An image that exists but cannot be read ends in the framework's error response, with
// the reason in the log. (Reading /proc/self/mem from its start fails, even for root.)
TEST_F(CgiProcessTest, UnreadableImageIsAnErrorResponseWithItsReasonLogged) {
    // The link's name passes the capFile check, so the request gets as far as reading the image.
    // Teardown removes the link itself and not its target.
    fs::create_symlink("/proc/self/mem", *dir_ / "unreadable.VekRun");
    CgiResult result = get("capFile=unreadable.VekRun&entryID=abc");
    EXPECT_EQ(result.statusLine, "500 Internal Server Error");
    // The expected text stops inside the parenthesis, so the rest of the reason is not compared.
    // expectLogged would not fit, since it wants the cause to run up to the newline.
    EXPECT_NE(result.err.find("\": image unreadable.VekRun cannot be loaded: unreadable (Cannot read file"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

TEST_F(CgiProcessTest, LogOffWritesNothing) {
    // The same request writes a log line in the request table, so the empty log here is due to
    // VEK_LOG alone. The body stays the same.
    CgiResult result = vek::testing::runCgi((*dir_ / "vek.cgi").string(),
                                            {{"REQUEST_METHOD", "GET"},
                                             {"QUERY_STRING", "capFile=missing.VekRun&entryID=abc"},
                                             {"PATH_INFO", "/vek"},
                                             {"VEK_LOG", "off"}});
    EXPECT_EQ(result.body, "error occurs with query process");
    EXPECT_EQ(result.err, "");
}

TEST_F(CgiProcessTest, PostTakesFieldsFromTheBodyOnly) {
    CgiResult result = post("capFile=x.VekRun&entryID=abc");
    EXPECT_EQ(result.statusLine, "200 OK");
    EXPECT_EQ(result.body, "entry abc\r\n");
    // A POST ignores the query string.
    CgiResult ignored = vek::testing::runCgi(
        (*dir_ / "vek.cgi").string(),
        {{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "capFile=x.VekRun&entryID=abc"}, {"PATH_INFO", "/vek"},
         {"CONTENT_LENGTH", "0"}});
    // The query string names a valid image and entry, so reading it would have given "entry abc"
    // instead.
    EXPECT_EQ(ignored.body, "no file of compiled for run is given");
}

TEST_F(CgiProcessTest, ContentLengthLargerThanTheBodyReadsWhatIsThere) {
    std::string body = "capFile=x.VekRun&entryID=abc";
    // The body has 28 bytes while 100000 are announced. The program has to take the end of input
    // as the end of the body and still parse the fields it got.
    CgiResult result = vek::testing::runCgi((*dir_ / "vek.cgi").string(),
                                            {{"REQUEST_METHOD", "POST"},
                                             {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                             {"CONTENT_LENGTH", "100000"},
                                             {"PATH_INFO", "/vek"}},
                                            body);
    EXPECT_EQ(result.statusLine, "200 OK");
    EXPECT_EQ(result.body, "entry abc\r\n");
}

TEST_F(CgiProcessTest, OtherPathsAreNotFound) {
    // The path must match exactly: an empty one, a trailing slash and another case are each
    // refused, although the query itself is valid.
    for (const char* path : {"/other", "", "/vek/", "/VEK"}) {
        SCOPED_TRACE(path);
        CgiResult result = get("capFile=x.VekRun&entryID=abc", path);
        EXPECT_EQ(result.statusLine, "404 Not Found");
        expectLogged(result.err, "no action for the path \"" + std::string(path) + "\"");
    }
}

TEST_F(CgiProcessTest, HeadGetsHeadersOnly) {
    CgiResult result = vek::testing::runCgi(
        (*dir_ / "vek.cgi").string(),
        {{"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", "capFile=x.VekRun&entryID=abc"}, {"PATH_INFO", "/vek"}});
    EXPECT_EQ(result.statusLine, "200 OK");
    EXPECT_EQ(result.body, "");
    // The length a GET would send: "entry abc" is 9 bytes and the line end adds 2. The header
    // therefore describes the body that is held back, not the empty one received.
    EXPECT_EQ(result.headers["Content-Length"], "11");
}

}  // namespace

namespace {

// The sample image that examples/ compiles with vekc, served as a web server would.
TEST(ExampleImage, GreetingThroughTheRealProgram) {
    // This test does not use the fixture, so it makes its own directory, with a prefix that
    // differs from the fixture's because both run under the same process id.
    fs::path dir = fs::temp_directory_path() / ("vek-example-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(VEK_BIN_DIR) / "vek.cgi", dir / "vek.cgi", fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(VEK_EXAMPLES_DIR) / "greeting.VekRun", dir / "greeting.VekRun",
                  fs::copy_options::overwrite_existing);
    // The entry is echoed as it was typed, yet DE in capitals still selects the German greeting.
    // An unknown code such as xx falls back to Hello.
    const std::pair<const char*, const char*> cases[] = {
        {"fr", "<html><body><p>Bonjour (fr)</p></body></html>\r\n"},
        {"DE", "<html><body><p>Guten Tag (DE)</p></body></html>\r\n"},
        {"xx", "<html><body><p>Hello (xx)</p></body></html>\r\n"},
    };
    for (const auto& [entry, body] : cases) {
        SCOPED_TRACE(entry);
        vek::testing::CgiResult result = vek::testing::runCgi(
            (dir / "vek.cgi").string(), {{"REQUEST_METHOD", "GET"},
                                         {"QUERY_STRING", std::string("capFile=greeting.VekRun&entryID=") + entry},
                                         {"PATH_INFO", "/vek"}});
        EXPECT_EQ(result.statusLine, "200 OK");
        EXPECT_EQ(result.body, body);
    }
    std::error_code ignored;
    // A failed EXPECT above does not leave the test, so this cleanup is still reached when an
    // answer is wrong.
    fs::remove_all(dir, ignored);
}

}  // namespace
