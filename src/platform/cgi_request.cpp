// CgiRequest: CGI variables, body reading, form-field parsing and URL decoding.
#include "platform/cgi_request.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace vek::platform {

namespace {

// Only the 26 ASCII capitals change, whatever the C locale, so bytes from 128 up must match
// exactly in header and field names.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowerText(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), asciiLower);
    return result;
}

// The size test comes first because std::equal with three iterators reads as many characters of b
// as a has.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Gives 0 to 15, or -1 for any other character, which urlDecode tests for.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The result is a view into the same characters, so it is valid only as long as the caller's text.
std::string_view trimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// CONTENT_LENGTH as a byte count: anything but a plain decimal number (a sign, letters,
// an empty text) reads as 0. Values too large for size_t saturate, so they are refused
// as oversized rather than wrapping around.
std::size_t parseContentLength(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty()) return 0;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        // Tested before the multiplication, since an unsigned overflow would wrap silently: value
        // * 10 + digit fits exactly when value is at most (SIZE_MAX - digit) / 10.
        if (value > (SIZE_MAX - digit) / 10) return SIZE_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// Reads up to length bytes in bounded chunks, so that a length that promises more than
// the stream holds costs no more memory than the bytes that actually arrive.
std::string readBody(std::istream& in, std::size_t length) {
    std::string body;
    if (length == 0) return body;
    std::array<char, 65536> chunk;  // only the bytes read are used
    while (body.size() < length && in) {
        // Never asks for more than the rest of length: a server may keep the input open after the
        // body, and a read beyond it could block. A length of 70000 is read as 65536 and then 4464
        // bytes.
        const std::size_t want = std::min(chunk.size(), length - body.size());
        in.read(chunk.data(), static_cast<std::streamsize>(want));
        // A read cut short by the end of the stream still delivers bytes, so they are counted and
        // appended before the loop condition sees the failed stream.
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        body.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return body;
}

bool isFormEncoded(std::string_view contentType) {
    // Parameters after the semicolon are ignored, as in "application/x-www-form-urlencoded;
    // charset=utf-8". Without a semicolon find gives npos and substr takes the whole text. A
    // missing content type counts as form-encoded.
    const std::size_t semicolon = contentType.find(';');
    const std::string_view mediaType = trimBlanks(contentType.substr(0, semicolon));
    return mediaType.empty() || equalsIgnoringCase(mediaType, "application/x-www-form-urlencoded");
}

}  // namespace

EnvLookup processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminating null, which a string_view does not promise.
        const std::string key(name);
        const char* value = std::getenv(key.c_str());
        if (value == nullptr) return std::nullopt;
        // Copied at once, because a later change to the environment may invalidate the pointer
        // from getenv.
        return std::string(value);
    };
}

std::string urlDecode(std::string_view text) {
    std::string result;
    // Decoding never lengthens the text, so this one reservation is enough.
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            result += ' ';
        } else if (c != '%') {
            result += c;
        } else if (i + 1 < text.size() && text[i + 1] == '%') {
            // Both percent signs are consumed here and the output is not scanned again, so "%%41"
            // gives "%41" and not "%A".
            result += '%';
            i += 1;
        } else {
            // Both digits must lie inside the text, so a trailing "%4" yields -1 and throws. "%41"
            // gives 4 * 16 + 1 = 65, the letter A.
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                throw RequestError("Malformed URL escape at position " + std::to_string(i + 1));
            }
            // The result is a raw byte; values from 128 up are stored as they are, with no
            // character set conversion.
            result += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return result;
}

std::vector<std::pair<std::string, std::string>> parseFormFields(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    // start may equal the size, where substr is still valid and gives an empty piece. For "a=1&"
    // the pieces are "a=1" and an empty one at 4; start then becomes 5 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its name
            // or value. Only the first "=" separates: "a=b=c" is the name a with the value "b=c".
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos) {
                fields.emplace_back(urlDecode(piece), std::string());
            } else {
                fields.emplace_back(urlDecode(piece.substr(0, equals)), urlDecode(piece.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
    return fields;
}

CgiRequest::CgiRequest(const EnvLookup& env, std::istream& body) {
    const auto get = [&env](std::string_view name) { return env(name).value_or(std::string()); };
    method_ = get("REQUEST_METHOD");
    pathInfo_ = get("PATH_INFO");
    contentType_ = get("CONTENT_TYPE");
    queryString_ = get("QUERY_STRING");

    const std::size_t length = parseContentLength(get("CONTENT_LENGTH"));
    // Checked before any of the body is read. This error leaves the constructor directly, unlike a
    // malformed field, which parseFields stores.
    if (length > kMaxBodyBytes) {
        throw RequestError("Request body of " + std::to_string(length) +
                           " bytes is larger than the limit of " + std::to_string(kMaxBodyBytes) + " bytes");
    }
    body_ = readBody(body, length);

    if (isPost()) {
        // A POST of another media type has no fields, not even those of its query string; its
        // bytes remain available through body().
        if (isFormEncoded(contentType_)) parseFields(body_);
    } else {
        parseFields(queryString_);
    }
}

bool CgiRequest::isPost() const {
    return equalsIgnoringCase(method_, "POST");
}

bool CgiRequest::isHead() const {
    return equalsIgnoringCase(method_, "HEAD");
}

void CgiRequest::parseFields(std::string_view text) {
    try {
        // Fields are parsed as a whole before being assigned, so one bad escape leaves the request
        // without fields.
        fields_ = parseFormFields(text);
    } catch (const RequestError& error) {
        fields_.clear();
        fieldError_ = error.what();
        return;
    }
    firstByName_.reserve(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // try_emplace keeps the earlier entry: for "A=1&a=2" field("a") gives "1", while fields()
        // still lists both. Indices, unlike pointers, stay right when the request is copied.
        firstByName_.try_emplace(asciiLowerText(fields_[i].first), i);
    }
}

// Each field accessor calls this first, so a malformed request throws on every access instead of
// looking like one without fields.
void CgiRequest::throwIfMalformed() const {
    if (fieldError_) throw RequestError(*fieldError_);
}

// An absent field and an empty one both give ""; hasField tells them apart.
std::string CgiRequest::field(std::string_view name) const {
    throwIfMalformed();
    const auto found = firstByName_.find(asciiLowerText(name));
    return found == firstByName_.end() ? std::string() : fields_[found->second].second;
}

bool CgiRequest::hasField(std::string_view name) const {
    throwIfMalformed();
    return firstByName_.count(asciiLowerText(name)) != 0;
}

const std::vector<std::pair<std::string, std::string>>& CgiRequest::fields() const {
    throwIfMalformed();
    return fields_;
}

}  // namespace vek::platform
