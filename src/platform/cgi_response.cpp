// CgiResponse: status, headers and the single send of a CGI response.
#include "platform/cgi_response.h"

#include <stdexcept>

#include "platform/stop_flag.h"

namespace vek::platform {

namespace {

// A CR or LF would end the header line early and turn the rest of the value into further lines.
bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Accepts the bytes 33 to 126 except the colon, which would end the name. The unsigned cast places
// bytes from 128 up above that range.
bool isValidHeaderName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte >= 127 || c == ':') return false;
    }
    return true;
}

}  // namespace

// The views refer to string literals, so they stay valid for the whole run.
std::string_view standardReason(int code) {
    switch (code) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Content Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

void CgiResponse::setStatus(int code, std::string_view reason) {
    // Both checks precede the assignments, so a refused call leaves the earlier status in place.
    // The range keeps the code at three digits.
    if (code < 100 || code > 999)
        throw std::invalid_argument("status code out of range: " + std::to_string(code));
    if (holdsLineBreak(reason)) throw std::invalid_argument("line break in status reason");
    statusCode_ = code;
    // A code missing from the table is still accepted: 418 without a reason is sent as "418
    // Unknown".
    reasonText_ = reason.empty() ? std::string(standardReason(code)) : std::string(reason);
}

void CgiResponse::setContentType(std::string_view contentType) {
    if (holdsLineBreak(contentType)) throw std::invalid_argument("line break in content type");
    contentType_ = contentType;
}

void CgiResponse::addHeader(std::string_view name, std::string_view value) {
    if (!isValidHeaderName(name)) throw std::invalid_argument("invalid header name");
    // Compared ignoring case, as header names are, so that "content-length" cannot add a second,
    // conflicting line.
    if (equalsIgnoringCase(name, "Status") || equalsIgnoringCase(name, "Content-Type") ||
        equalsIgnoringCase(name, "Content-Length")) {
        throw std::invalid_argument("header " + std::string(name) + " is set by the response itself");
    }
    if (holdsLineBreak(value)) throw std::invalid_argument("line break in header value");
    // Appended without looking for the same name, so a header such as Set-Cookie can be given
    // several times; the order of the calls is kept.
    headers_.emplace_back(name, value);
}

std::string CgiResponse::headerText() const {
    std::string text = "Status: " + std::to_string(statusCode_) + " " + reasonText_ + "\r\n";
    text += "Content-Type: " + contentType_ + "\r\n";
    // Counted in bytes from the content at this moment. A response with headOnly set still states
    // the full length, though its content is not written.
    text += "Content-Length: " + std::to_string(content_.size()) + "\r\n";
    for (const auto& [name, value] : headers_)
        text += name + ": " + value + "\r\n";
    text += "\r\n";
    return text;
}

// Only the address is kept, so the stream must outlive the later send().
void CgiResponse::bindOutput(std::ostream& out, bool headOnly) {
    output_ = &out;
    headOnly_ = headOnly;
}

bool CgiResponse::send(std::ostream& out, bool headOnly) {
    if (sent_) return false;
    // Set before anything is written, so that a write that throws partway is not followed by a
    // second header block from another call.
    sent_ = true;
    const std::string headers = headerText();
    noteOutputStarted();
    out.write(headers.data(), static_cast<std::streamsize>(headers.size()));
    // write takes an explicit length, so content holding null bytes goes out whole.
    if (!headOnly) out.write(content_.data(), static_cast<std::streamsize>(content_.size()));
    out.flush();
    return true;
}

bool CgiResponse::send() {
    // Tested before the binding, so after a send to an explicit stream this returns false even
    // when no output was ever bound.
    if (sent_) return false;
    if (output_ == nullptr) throw std::logic_error("response has no output bound");
    return send(*output_, headOnly_);
}

}  // namespace vek::platform
