// CgiResponse: exact header bytes, HEAD without body, a single send, header injection.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/cgi_response.h"

namespace vek::platform {
namespace {

// Pins the CGI output down to the byte: the tests build a fresh CgiResponse, change it through its
// setters and compare what send writes to a string stream. The expected order is Status,
// Content-Type, Content-Length, extra headers, a blank line and then the body. A response goes out
// once; later sends return false and write nothing. Calls with invalid values throw and must leave
// the response as it was.
TEST(CgiResponse, DefaultsAndExactBytes) {
    CgiResponse response;
    response.setContent("hello");
    std::ostringstream out;
    EXPECT_TRUE(response.send(out, false));
    EXPECT_EQ(out.str(), "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello");
}

TEST(CgiResponse, EmptyContent) {
    CgiResponse response;
    std::ostringstream out;
    response.send(out, false);
    EXPECT_EQ(out.str(), "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
}

TEST(CgiResponse, HeadOnlyKeepsTheLengthAndDropsTheBody) {
    CgiResponse response;
    response.setContent("hello");
    std::ostringstream out;
    response.send(out, true);
    EXPECT_EQ(out.str(), "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n");
}

TEST(CgiResponse, LengthCountsBytes) {
    CgiResponse response;
    // The explicit length 5 is needed: built from the literal alone, the string would end at the
    // embedded NUL and hold just "a".
    const std::string bytes("a\0\xE9\r\n", 5);
    response.setContent(bytes);
    std::ostringstream out;
    response.send(out, false);
    EXPECT_EQ(out.str(), "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n" + bytes);
}

TEST(CgiResponse, StatusTypeAndExtraHeaders) {
    CgiResponse response;
    response.setStatus(404);
    response.setContentType("text/plain");
    response.addHeader("Cache-Control", "no-store");
    response.setContent("x");
    std::ostringstream out;
    response.send(out, false);
    EXPECT_EQ(out.str(),
              "Status: 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n"
              "Cache-Control: no-store\r\n\r\nx");
    // The response has already been sent, so the new reason is read back through reasonText
    // instead of from the stream.
    response.setStatus(299, "Custom");
    EXPECT_EQ(response.reasonText(), "Custom");
}

TEST(CgiResponse, IsSentOnlyOnce) {
    CgiResponse response;
    response.setContent("first");
    std::ostringstream out;
    EXPECT_FALSE(response.sent());
    EXPECT_TRUE(response.send(out, false));
    EXPECT_TRUE(response.sent());
    response.setContent("second");
    EXPECT_FALSE(response.send(out, false));
    // A second stream shows that the single send belongs to the response, not to the stream it
    // wrote to.
    std::ostringstream other;
    EXPECT_FALSE(response.send(other, false));
    EXPECT_EQ(out.str(), "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nfirst");
    EXPECT_EQ(other.str(), "");
}

TEST(CgiResponse, SendUsesTheBoundOutput) {
    CgiResponse unbound;
    // Without arguments, send needs an earlier bindOutput and throws when there was none.
    EXPECT_THROW(unbound.send(), std::logic_error);

    CgiResponse response;
    std::ostringstream out;
    // The flag true means head only, as in send(out, true): the length 4 is announced but "body"
    // is left out.
    response.bindOutput(out, true);
    response.setContent("body");
    EXPECT_TRUE(response.send());
    EXPECT_FALSE(response.send());
    EXPECT_EQ(out.str(), "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\n");
}

TEST(CgiResponse, RefusesHeaderInjection) {
    CgiResponse response;
    EXPECT_THROW(response.setContentType("text/html\r\nX-Evil: 1"), std::invalid_argument);
    EXPECT_THROW(response.setStatus(200, "OK\nX-Evil: 1"), std::invalid_argument);
    EXPECT_THROW(response.setStatus(42), std::invalid_argument);
    EXPECT_THROW(response.addHeader("X-Name", "a\r\nb"), std::invalid_argument);
    EXPECT_THROW(response.addHeader("X Name", "a"), std::invalid_argument);
    EXPECT_THROW(response.addHeader("X:Name", "a"), std::invalid_argument);
    EXPECT_THROW(response.addHeader("", "a"), std::invalid_argument);
    // The response writes Content-Length and Status itself, so an added one would appear twice.
    // The lower-case spelling shows that the check ignores case.
    EXPECT_THROW(response.addHeader("content-length", "7"), std::invalid_argument);
    EXPECT_THROW(response.addHeader("Status", "302"), std::invalid_argument);
    std::ostringstream out;
    response.send(out, false);
    // Default bytes prove that no refused call left part of its value behind.
    EXPECT_EQ(out.str(), "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace vek::platform
