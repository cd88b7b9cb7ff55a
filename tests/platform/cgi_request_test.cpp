// CgiRequest: field lookup, the source of the fields per method, body reading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/cgi_request.h"
#include "request_fixture.h"

namespace vek::platform {
namespace {

using testing::Environment;
using testing::makeRequest;

// These tests build a CgiRequest from a list of environment variables and an optional body, then
// check what it reports. The body is read while the request is created, so a refused length
// already throws there. The fields are decoded on lookup, so a malformed escape shows up only
// then. The request method decides whether fields come from the query string or the body.
TEST(CgiRequest, ReadsTheCgiVariables) {
    const CgiRequest request = makeRequest({{"REQUEST_METHOD", "GET"},
                                            {"PATH_INFO", "/vek"},
                                            {"QUERY_STRING", "a=1"},
                                            {"CONTENT_TYPE", "text/plain"}});
    EXPECT_EQ(request.method(), "GET");
    EXPECT_EQ(request.pathInfo(), "/vek");
    EXPECT_EQ(request.queryString(), "a=1");
    EXPECT_EQ(request.contentType(), "text/plain");
}

TEST(CgiRequest, MissingVariablesReadAsEmpty) {
    const CgiRequest request = makeRequest({});
    EXPECT_EQ(request.method(), "");
    EXPECT_EQ(request.pathInfo(), "");
    EXPECT_EQ(request.field("capFile"), "");
}

TEST(CgiRequest, FieldLookup) {
    // The query yields six fields: both spellings of capFile are kept, the empty piece between the
    // two ampersands is dropped, and bare counts as a field without a value.
    const CgiRequest request =
        makeRequest({{"REQUEST_METHOD", "GET"},
                     {"QUERY_STRING",
                      "CAPFILE=first.VekRun&capFile=second.VekRun&entryID=abc&empty=&bare&&x%41y=%41+b"}});
    EXPECT_EQ(request.field("capFile"), "first.VekRun");  // names ignore case; first wins
    EXPECT_EQ(request.field("CapFile"), "first.VekRun");
    EXPECT_EQ(request.field("ENTRYID"), "abc");
    EXPECT_EQ(request.field("myQuery"), "");
    // field returns an empty text for a missing field as well as for an empty one; hasField tells
    // them apart.
    EXPECT_FALSE(request.hasField("myQuery"));
    EXPECT_TRUE(request.hasField("empty"));
    EXPECT_EQ(request.field("empty"), "");
    EXPECT_TRUE(request.hasField("bare"));
    EXPECT_EQ(request.field("xay"), "A b");  // names and values decoded once
    EXPECT_EQ(request.fields().size(), 6u);
}

TEST(CgiRequest, ValuesAreDecodedOnlyOnce) {
    const CgiRequest request =
        makeRequest({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "myQuery=a%252Bb%2Bc"}});
    // %252B decodes to %2B and must stay so. A second pass would turn it into a plus sign, and the
    // plus sign from %2B into a blank.
    EXPECT_EQ(request.field("myQuery"), "a%2Bb+c");
}

TEST(CgiRequest, FieldsComeFromTheBodyForPost) {
    const std::string body = "capFile=fromBody.VekRun&entryID=e1";
    const CgiRequest request =
        makeRequest({{"REQUEST_METHOD", "POST"},
                     {"QUERY_STRING", "capFile=fromQuery.VekRun&other=1"},
                     {"CONTENT_TYPE", "application/x-www-form-urlencoded; charset=UTF-8"},
                     {"CONTENT_LENGTH", std::to_string(body.size())}},
                    body);
    EXPECT_EQ(request.field("capFile"), "fromBody.VekRun");
    EXPECT_EQ(request.field("entryID"), "e1");
    // For POST the query string is not consulted even for names the body lacks. The charset after
    // the content type does not stop the body from being read as a form.
    EXPECT_EQ(request.field("other"), "");
}

TEST(CgiRequest, PostWithoutContentTypeIsFormEncoded) {
    const std::string body = "a=1";
    const CgiRequest request =
        makeRequest({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}}, body);
    EXPECT_EQ(request.field("a"), "1");
}

TEST(CgiRequest, PostOfAnotherContentTypeHasNoFields) {
    // %zz would be a malformed escape in a form. Since this body is not parsed, the lookup does
    // not throw and the body is kept as it came.
    const std::string body = "a=1&b=%zz";
    const CgiRequest request = makeRequest({{"REQUEST_METHOD", "POST"},
                                            {"CONTENT_TYPE", "multipart/form-data; boundary=x"},
                                            {"CONTENT_LENGTH", std::to_string(body.size())}},
                                           body);
    EXPECT_EQ(request.field("a"), "");
    EXPECT_EQ(request.body(), body);
}

TEST(CgiRequest, OtherMethodsTakeTheQueryStringAndIgnoreTheBody) {
    const std::string body = "capFile=fromBody.VekRun";
    // The empty string stands for a request without a method. The body is sent with a form content
    // type, so only the method can be the reason it is ignored.
    for (const char* method : {"GET", "HEAD", "PUT", "DELETE", ""}) {
        const CgiRequest request = makeRequest({{"REQUEST_METHOD", method},
                                                {"QUERY_STRING", "capFile=fromQuery.VekRun"},
                                                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                                {"CONTENT_LENGTH", std::to_string(body.size())}},
                                               body);
        EXPECT_EQ(request.field("capFile"), "fromQuery.VekRun") << method;
    }
}

TEST(CgiRequest, HeadIsRecognised) {
    EXPECT_TRUE(makeRequest({{"REQUEST_METHOD", "HEAD"}}).isHead());
    EXPECT_FALSE(makeRequest({{"REQUEST_METHOD", "GET"}}).isHead());
}

TEST(CgiRequest, BodyLength) {
    struct LengthCase {
        std::string contentLength;
        std::string body;
        std::string expected;
    };
    // Each row gives the declared length, the bytes in the stream and the body expected. The body
    // is the shorter of the two; a length that is not a whole number counts as 0.
    const LengthCase cases[] = {
        {"5", "abcdefgh", "abcde"},  // the rest of the stream is not read
        {"100", "abc", "abc"},       // stream ends first: no hang, no crash
        {"0", "abc", ""},
        {"-5", "abc", ""},   // negative reads as 0
        {"abc", "abc", ""},  // not a number
        {"3x", "abc", ""},
        {"", "abc", ""},
        {" 2 ", "abc", "ab"},                           // surrounding blanks are allowed
        {std::to_string(kMaxBodyBytes), "abc", "abc"},  // at the limit
    };
    for (const LengthCase& c : cases) {
        const CgiRequest request =
            makeRequest({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", c.contentLength}}, c.body);
        // The declared length is added to the message because all rows share this one check.
        EXPECT_EQ(request.body(), c.expected) << "CONTENT_LENGTH " << c.contentLength;
    }
}

TEST(CgiRequest, RefusesABodyAboveTheLimit) {
    // The first length is one byte over the limit. The second does not fit into 64 bits and must
    // be refused as too large, not wrapped around or read as 0 like other bad lengths. The stream
    // holds just three bytes, so the declared length alone decides.
    for (const std::string& length :
         {std::to_string(kMaxBodyBytes + 1), std::string("99999999999999999999999")}) {
        EXPECT_THROW(makeRequest({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", length}}, "abc"),
                     RequestError)
            << length;
    }
}

TEST(CgiRequest, MalformedFieldEscapeSurfacesOnLookup) {
    const CgiRequest request =
        makeRequest({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "capFile=a&myQuery=%zz"}});
    // The field asked for is well formed, but a lookup decodes all of them, so the bad myQuery
    // makes this one throw too. Creating the request has not thrown.
    EXPECT_THROW(request.field("capFile"), RequestError);
    EXPECT_THROW(request.fields(), RequestError);
}

TEST(CgiRequest, ProcessEnvironmentLookup) {
    ::setenv("VEK_PLATFORM_TEST_VARIABLE", "value 1", 1);
    ::unsetenv("VEK_PLATFORM_TEST_MISSING");
    // The variables are set and removed beforehand, so a value inherited from the calling shell
    // cannot affect the result. A missing variable gives nullopt, which differs from one set to an
    // empty text.
    const EnvLookup lookup = processEnvironment();
    EXPECT_EQ(lookup("VEK_PLATFORM_TEST_VARIABLE"), std::optional<std::string>("value 1"));
    EXPECT_EQ(lookup("VEK_PLATFORM_TEST_MISSING"), std::nullopt);
}

}  // namespace
}  // namespace vek::platform
