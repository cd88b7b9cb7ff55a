// Percent-encoding of request fields for tests that form requests by hand.
#pragma once

#include <cctype>
#include <string>

namespace vek::testing {

// Every byte but letters and digits as %XX.
inline std::string urlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace vek::testing
