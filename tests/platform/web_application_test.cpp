// WebApplication: dispatch by path, 404, exceptions to 500, the final send, HEAD.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "platform/web_application.h"
#include "request_fixture.h"

namespace vek::platform {
namespace {

using testing::Environment;
using testing::lookupIn;
using testing::makeRequest;

// Builds a request from the environment and body, runs it and returns the whole answer, header
// block included, as one string. Each call writes to its own stream, so successive answers never
// mix.
std::string runOn(const WebApplication& application, const Environment& environment,
                  const std::string& body = {}) {
    std::ostringstream out;
    application.run(makeRequest(environment, body), out);
    return out.str();
}

// With no CRLF in the output, find gives npos and the whole output is returned, which then shows
// in the failed comparison.
std::string statusLine(const std::string& output) {
    return output.substr(0, output.find("\r\n"));
}

// The body starts four characters after the start of the first blank-line sequence. An empty
// result can mean an empty body or a header block that never ended, so the tests that expect ""
// also check the status line.
std::string bodyOf(const std::string& output) {
    const std::size_t end = output.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : output.substr(end + 4);
}

// Text that is already escaped is escaped again, so a caller must escape exactly once. The
// apostrophe and the raw byte 0xE9 pass through unchanged.
TEST(HtmlEscape, EscapesTheFourCharacters) {
    EXPECT_EQ(htmlEscape(""), "");
    EXPECT_EQ(htmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(htmlEscape("&amp;"), "&amp;amp;");
    EXPECT_EQ(htmlEscape("caf\xE9"), "caf\xE9");
}

// The test framework constructs a new fixture for each test, so registered actions and the call
// count do not carry over from one test to the next.
class WebApplicationTest : public ::testing::Test {
  protected:
    WebApplication application;
    int calls = 0;
};

TEST_F(WebApplicationTest, DispatchesByExactPath) {
    application.addAction("/vek", [this](const CgiRequest& request, CgiResponse& response, bool& handled) {
        ++calls;
        EXPECT_TRUE(handled);  // preset
        response.setContent("entry " + request.field("entryID"));
    });
    // The length counts the bytes of "entry e1", which is 8; a change to the content text must
    // change this header too.
    EXPECT_EQ(runOn(application,
                    {{"REQUEST_METHOD", "GET"}, {"PATH_INFO", "/vek"}, {"QUERY_STRING", "entryID=e1"}}),
              "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 8\r\n\r\nentry e1");
    EXPECT_EQ(calls, 1);

    // Near misses of "/vek": another case, a trailing slash, a longer path with the same prefix.
    // The empty path and "/" show that no action serves as a default.
    for (const char* path : {"", "/", "/VEK", "/vek/", "/vekx", "/other"}) {
        const std::string output = runOn(application, {{"REQUEST_METHOD", "GET"}, {"PATH_INFO", path}});
        EXPECT_EQ(statusLine(output), "Status: 404 Not Found") << path;
        EXPECT_NE(bodyOf(output).find("Not Found"), std::string::npos) << path;
    }
    // Still 1 from the first request, so none of the six refused paths reached the action.
    EXPECT_EQ(calls, 1);
}

TEST_F(WebApplicationTest, SendsAnEmptyResponseWhenTheActionSetsNothing) {
    // The action touches neither response nor flag: run sends the response itself, with status 200
    // and type text/html as defaults.
    application.addAction("/vek", [](const CgiRequest&, CgiResponse&, bool&) {});
    EXPECT_EQ(runOn(application, {{"PATH_INFO", "/vek"}}),
              "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(WebApplicationTest, AResponseSentByTheActionIsNotSentAgain) {
    // Besides the action's second send, run makes its own final one. The exact comparison below
    // shows that neither adds a byte after "once".
    application.addAction("/vek", [](const CgiRequest&, CgiResponse& response, bool&) {
        response.setContent("once");
        response.send();
        response.setContent("twice");
        response.send();
    });
    EXPECT_EQ(runOn(application, {{"PATH_INFO", "/vek"}}),
              "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\nonce");
}

TEST_F(WebApplicationTest, ExceptionsBecomeAnEscapedErrorPage) {
    struct ThrowCase {
        const char* name;
        // A std::function lets each row throw its own type, including one that is not derived from
        // std::exception.
        std::function<void()> raise;
        std::string expectedText;
    };
    // The expected texts are in their escaped form and are searched for within the page, so a row
    // may give just a part of the message. The thrown int has no what() to show, hence a fixed
    // text.
    const ThrowCase cases[] = {
        {"RequestError", [] { throw RequestError("bad <escape> & \"more\""); },
         "bad &lt;escape&gt; &amp; &quot;more&quot;"},
        {"FileError", [] { throw FileError(FileError::Kind::Directory, "cannot change to <dir>"); },
         "cannot change to &lt;dir&gt;"},
        {"decode", [] { urlDecode("%zz"); }, "Malformed URL escape"},
        {"non-std", [] { throw 42; }, "Unknown error"},
    };
    for (const ThrowCase& c : cases) {
        // Each case needs its own application: the first registration of a path wins, so a shared
        // one would keep running the first row's action.
        WebApplication local;
        local.addAction("/vek", [&c](const CgiRequest&, CgiResponse& response, bool&) {
            // Set before the throw so that the test can prove the error page replaces content
            // already stored but not yet sent.
            response.setContent("partial content");
            c.raise();
        });
        const std::string output = runOn(local, {{"PATH_INFO", "/vek"}});
        EXPECT_EQ(statusLine(output), "Status: 500 Internal Server Error") << c.name;
        EXPECT_NE(bodyOf(output).find(c.expectedText), std::string::npos) << c.name << ": " << output;
        EXPECT_EQ(output.find("partial content"), std::string::npos) << c.name;
        // The first and the last blank line are at the same place, so no second header block
        // follows. That one exists at all follows from the body check above.
        EXPECT_EQ(output.find("\r\n\r\n"), output.rfind("\r\n\r\n")) << c.name << ": one header block";
    }
}

TEST_F(WebApplicationTest, AnExceptionAfterASendKeepsTheSentResponse) {
    // After send the status line is already in the output and cannot be taken back, so the late
    // exception must add nothing, not even a 500 page.
    application.addAction("/vek", [](const CgiRequest&, CgiResponse& response, bool&) {
        response.setContent("answer");
        response.send();
        throw std::runtime_error("late failure");
    });
    EXPECT_EQ(runOn(application, {{"PATH_INFO", "/vek"}}),
              "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 6\r\n\r\nanswer");
}

TEST_F(WebApplicationTest, MalformedFieldInTheQueryEndsInTheErrorPage) {
    // The action decodes a field that was already decoded once when the request was parsed, so its
    // input has passed through two levels.
    application.addAction("/vek", [](const CgiRequest& request, CgiResponse& response, bool&) {
        response.setContent(urlDecode(request.field("myQuery")));
    });
    // The framework's decode turns "%25zz" into "%zz", which the second decode refuses.
    EXPECT_EQ(statusLine(runOn(application, {{"PATH_INFO", "/vek"}, {"QUERY_STRING", "myQuery=%25zz"}})),
              "Status: 500 Internal Server Error");
    // The first decode turns "a%2B%2541" into "a+%41"; the second turns the plus into a blank and
    // "%41" into "A".
    EXPECT_EQ(bodyOf(runOn(application, {{"PATH_INFO", "/vek"}, {"QUERY_STRING", "myQuery=a%2B%2541"}})),
              "a A");
}

TEST_F(WebApplicationTest, UnhandledActionIsNotFound) {
    // Clearing the flag gives the same 404 as an unknown path, even though the action has set
    // content.
    application.addAction("/vek", [](const CgiRequest&, CgiResponse& response, bool& handled) {
        response.setContent("ignored");
        handled = false;
    });
    EXPECT_EQ(statusLine(runOn(application, {{"PATH_INFO", "/vek"}})), "Status: 404 Not Found");
}

TEST_F(WebApplicationTest, FirstRegistrationOfAPathWins) {
    application.addAction("/vek",
                          [](const CgiRequest&, CgiResponse& response, bool&) { response.setContent("1"); });
    // The second registration is accepted without an error but has no effect.
    application.addAction("/vek",
                          [](const CgiRequest&, CgiResponse& response, bool&) { response.setContent("2"); });
    EXPECT_EQ(bodyOf(runOn(application, {{"PATH_INFO", "/vek"}})), "1");
}

TEST_F(WebApplicationTest, HeadGetsHeadersOnly) {
    application.addAction(
        "/vek", [](const CgiRequest&, CgiResponse& response, bool&) { response.setContent("body"); });
    // Content-Length still tells the 4 bytes of "body", although no body follows the blank line.
    EXPECT_EQ(runOn(application, {{"REQUEST_METHOD", "HEAD"}, {"PATH_INFO", "/vek"}}),
              "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\n");
    const std::string notFound = runOn(application, {{"REQUEST_METHOD", "HEAD"}, {"PATH_INFO", "/x"}});
    EXPECT_EQ(statusLine(notFound), "Status: 404 Not Found");
    EXPECT_EQ(bodyOf(notFound), "");

    // A separate application, because "/vek" in the fixture's one already belongs to an action
    // that succeeds.
    WebApplication failing;
    failing.addAction("/vek", [](const CgiRequest&, CgiResponse&, bool&) { throw std::runtime_error("x"); });
    const std::string error = runOn(failing, {{"REQUEST_METHOD", "HEAD"}, {"PATH_INFO", "/vek"}});
    EXPECT_EQ(statusLine(error), "Status: 500 Internal Server Error");
    EXPECT_EQ(bodyOf(error), "");
}

TEST_F(WebApplicationTest, RunCgiAnswersAnOversizedBodyWithTheErrorPage) {
    application.addAction("/vek", [this](const CgiRequest&, CgiResponse&, bool&) { ++calls; });
    // The declared length is one byte over the limit, while the stream below holds only three
    // bytes.
    const Environment environment = {{"REQUEST_METHOD", "POST"},
                                     {"PATH_INFO", "/vek"},
                                     {"CONTENT_LENGTH", std::to_string(kMaxBodyBytes + 1)}};
    std::istringstream in("a=1");
    std::ostringstream out;
    // The return value is 0 although the answer is a 500: the failure is told in the response, not
    // in the result of runCgi.
    EXPECT_EQ(application.runCgi(lookupIn(environment), in, out), 0);
    EXPECT_EQ(statusLine(out.str()), "Status: 500 Internal Server Error");
    // The request is refused before dispatch, so the action never runs.
    EXPECT_EQ(calls, 0);
}

TEST_F(WebApplicationTest, RunCgiReadsAndDispatches) {
    application.addAction("/vek", [](const CgiRequest& request, CgiResponse& response, bool&) {
        response.setContent(request.field("capFile"));
    });
    // "capFile=" and "x.VekRun" have 8 characters each, which makes the declared 16; the "&" in
    // the stream is the first byte beyond it. Changing the field means changing this number.
    const Environment environment = {{"REQUEST_METHOD", "POST"},
                                     {"PATH_INFO", "/vek"},
                                     {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                     {"CONTENT_LENGTH", "16"}};
    std::istringstream in("capFile=x.VekRun&trailing bytes not read");
    std::ostringstream out;
    application.runCgi(lookupIn(environment), in, out);
    EXPECT_EQ(bodyOf(out.str()), "x.VekRun");
}

}  // namespace
}  // namespace vek::platform
