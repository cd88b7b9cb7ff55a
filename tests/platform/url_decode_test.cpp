// URL decoding: the well-formed cases, every malformed escape, and all high bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/cgi_request.h"

namespace vek::platform {
namespace {

struct DecodeCase {
    std::string text;
    std::string expected;
};

TEST(UrlDecode, DecodesWellFormedText) {
    const DecodeCase cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a+b", "a b"},
        {"++", "  "},
        {"%20", " "},
        {"%41%62c", "Abc"},
        {"%2B", "+"},      // an escaped plus stays a plus
        {"%252B", "%2B"},  // one level of decoding only
        {"%%", "%"},
        {"100%%", "100%"},  // "%%" needs nothing after it
        {"%%41", "%41"},
        {"%%%41", "%A"},
        {"%aF%Af", "\xAF\xAF"},  // hex digits of either case
        {"%00x", std::string("\0x", 2)},
        {"price+%3E+100", "price > 100"},
        {"caf\xE9", "caf\xE9"},  // raw high bytes are copied
        {"a=b&c", "a=b&c"},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(urlDecode(c.text), c.expected) << "input: " << c.text;
    }
}

TEST(UrlDecode, RefusesMalformedEscapes) {
    const std::string cases[] = {
        "%",      // nothing follows
        "abc%",   // at the end
        "%4",     // one character follows
        "abc%4",  //
        "%zz",    // neither is a hex digit
        "%4g",    // second is not
        "%g4",    // first is not
        "% 4",    // blank
        "%+1",    // sign
        "%-1",    //
        "%x1",    // hex prefix letter
        "%4%",    // percent as second character
        "ok%2",   //
        "%20%",   // good escape then a lone percent
    };
    for (const std::string& text : cases) {
        EXPECT_THROW(urlDecode(text), RequestError) << "input: " << text;
    }
}

TEST(UrlDecode, RequestErrorIsARuntimeError) {
    try {
        urlDecode("%zz");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()), "");
    }
}

TEST(UrlDecode, EscapesGiveEveryHighByte) {
    for (int byte = 128; byte < 256; ++byte) {
        char upper[4];
        char lower[4];
        std::snprintf(upper, sizeof upper, "%%%02X", byte);
        std::snprintf(lower, sizeof lower, "%%%02x", byte);
        const std::string expected(1, static_cast<char>(byte));
        EXPECT_EQ(urlDecode(upper), expected) << upper;
        EXPECT_EQ(urlDecode(lower), expected) << lower;
    }
}

}  // namespace
}  // namespace vek::platform
