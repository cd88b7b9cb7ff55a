// Names of predicates, atoms and operators: counted texts of at most 32 bytes that
// compare without regard to ASCII letter case.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vek::store {

inline constexpr std::size_t kNameLength = 32;

// A fixed-size counted name. Constructing from a longer text keeps its first 32 bytes.
class Name {
public:
    Name() = default;
    Name(std::string_view text) {  // NOLINT: implicit on purpose, names come from texts
        length_ = static_cast<uint8_t>(text.size() < kNameLength ? text.size() : kNameLength);
        // An empty view may have no data at all, which memcpy must not be given.
        if (length_ > 0) std::memcpy(text_, text.data(), length_);
    }
    std::string_view view() const { return {text_, length_}; }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }

    // Exact, case-sensitive equality (for case-insensitive use SameName).
    friend bool operator==(const Name& a, const Name& b) { return a.view() == b.view(); }

private:
    uint8_t length_ = 0;
    char text_[kNameLength] = {};
};

constexpr char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// 0 when the names are equal ignoring ASCII case; 100 when the lengths are equal but a
// character differs; otherwise the first length minus the second. Callers test for 0.
inline int SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return static_cast<int>(a.size()) - static_cast<int>(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return 100;
    return 0;
}

// The ASCII upper-case form of a text: the key under which case-insensitive tables
// index their names.
inline std::string upperKey(std::string_view text) {
    std::string key(text);
    for (char& c : key) c = upperAscii(c);
    return key;
}

// Trimming as the whole system does it: leading and trailing bytes of code 32 or less.
inline std::string_view trimView(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}
inline std::string trim(std::string_view text) { return std::string(trimView(text)); }

}  // namespace vek::store
