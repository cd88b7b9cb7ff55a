// CgiRequest: one CGI request read from the environment and the request body, with its
// form fields; urlDecode, the URL text decoding shared with the web module.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vek::platform {

// A request that cannot be read or decoded. It leaves the action and ends the request in
// the web framework's error handling.
class RequestError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Looks up one CGI variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The lookup over the real process environment.
EnvLookup processEnvironment();

// Decodes URL text once: "+" becomes a blank, "%%" a percent sign, "%" and two
// hexadecimal digits the byte they denote; every other character is copied. A "%" that
// is followed by fewer than two characters or by two that are not hexadecimal digits
// throws RequestError.
std::string urlDecode(std::string_view text);

// Bodies above this size are refused.
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;

class CgiRequest {
  public:
    // Reads REQUEST_METHOD, QUERY_STRING, CONTENT_LENGTH, CONTENT_TYPE and PATH_INFO through
    // env and up to CONTENT_LENGTH bytes of body from body (fewer when the stream ends
    // first). A CONTENT_LENGTH that is not a decimal number reads as 0; one above
    // kMaxBodyBytes throws RequestError. Fields are parsed here; a malformed escape in them
    // is kept and thrown by field() and fields(), so that it surfaces inside the action.
    CgiRequest(const EnvLookup& env, std::istream& body);

    const std::string& method() const { return method_; }
    const std::string& pathInfo() const { return pathInfo_; }
    const std::string& contentType() const { return contentType_; }
    const std::string& queryString() const { return queryString_; }
    const std::string& body() const { return body_; }
    bool isPost() const;
    bool isHead() const;

    // The value of the first field whose name equals name ignoring ASCII case; "" when
    // there is none. POST takes its fields from a form-encoded body, every other method
    // from the query string.
    std::string field(std::string_view name) const;
    bool hasField(std::string_view name) const;
    // All fields in the order of the request, names and values decoded once.
    const std::vector<std::pair<std::string, std::string>>& fields() const;

  private:
    void parseFields(std::string_view text);
    void throwIfMalformed() const;

    std::string method_;
    std::string pathInfo_;
    std::string contentType_;
    std::string queryString_;
    std::string body_;
    std::vector<std::pair<std::string, std::string>> fields_;
    // Lower-cased name -> index of its first occurrence in fields_.
    std::unordered_map<std::string, std::size_t> firstByName_;
    std::optional<std::string> fieldError_;
};

// Parses a form-encoded text ("a=1&b=2") into decoded name/value pairs in order. A piece
// without "=" is a name with an empty value; empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> parseFormFields(std::string_view text);

}  // namespace vek::platform
