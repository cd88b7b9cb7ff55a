// CgiResponse: the status, headers and content of one CGI response, written to the
// output at most once.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::platform {

class CgiResponse {
  public:
    CgiResponse() = default;

    // Status line parts. code must be 100..999; an empty reason takes the standard text
    // of the code. Texts holding CR or LF throw std::invalid_argument (header injection).
    void setStatus(int code, std::string_view reason = {});
    int statusCode() const { return statusCode_; }
    const std::string& reasonText() const { return reasonText_; }

    void setContentType(std::string_view contentType);
    const std::string& contentType() const { return contentType_; }

    void setContent(std::string content) { content_ = std::move(content); }
    void appendContent(std::string_view text) { content_ += text; }
    const std::string& content() const { return content_; }

    // An extra header line, written after Content-Length. Status, Content-Type and
    // Content-Length are managed above and refused here, as are names that are empty or
    // hold a colon, blank or control character, and values holding CR or LF; refusals
    // throw std::invalid_argument.
    void addHeader(std::string_view name, std::string_view value);
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

    // The header block: "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: N\r\n",
    // the extra headers, and the empty line.
    std::string headerText() const;

    // The output that send() writes to; the framework binds it before the action runs.
    void bindOutput(std::ostream& out, bool headOnly);

    // Writes headers and (unless headOnly) the content, and marks the response sent.
    // Returns false and writes nothing when it was sent before. send() without arguments
    // uses the bound output and throws std::logic_error when none is bound.
    bool send(std::ostream& out, bool headOnly);
    bool send();
    bool sent() const { return sent_; }

  private:
    int statusCode_ = 200;
    std::string reasonText_ = "OK";
    std::string contentType_ = "text/html";
    std::string content_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::ostream* output_ = nullptr;
    bool headOnly_ = false;
    bool sent_ = false;
};

// The standard reason text of a status code ("OK", "Not Found", ...), or "Unknown".
std::string_view standardReason(int code);

}  // namespace vek::platform
