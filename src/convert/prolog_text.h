// Writing texts as Prolog quoted texts, shared by the converters. The Prolog read by this
// system has no escape sequences: inside quotes, only the quote character itself is
// special, and it is written doubled.
#pragma once

#include <string>
#include <string_view>

namespace vek::convert {

// Appends `text` enclosed in `quote`, every `quote` inside it doubled.
inline void appendQuoted(std::string& out, std::string_view text, char quote) {
    out += quote;
    for (char c : text) {
        out += c;
        if (c == quote) out += quote;
    }
    out += quote;
}

inline std::string quoted(std::string_view text, char quote) {
    std::string out;
    out.reserve(text.size() + 2);
    appendQuoted(out, text, quote);
    return out;
}

inline bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool isAsciiLetterOrDigit(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c);
}

}  // namespace vek::convert
