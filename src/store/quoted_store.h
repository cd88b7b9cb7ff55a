// The quoted-string store: one record per "..." or '...' text, of any length, addressed
// by a 1-based index. String cells on the heap hold only that index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/error_sink.h"

namespace vek::store {

inline constexpr int32_t kMaxQuoted = 65525;

inline constexpr std::string_view kTooManyQuoted = "-- Too many quoted strings --";
inline constexpr std::string_view kBadQuoted = "-- Runtime Error : incorrect quoted string --";
inline constexpr std::string_view kBadQuotedIndex = "-- Runtime Error : incorrect quoted string index --";
inline constexpr std::string_view kBadQuotedPosition =
    "-- Runtime Error : incorrect quoted string position --";

class QuotedStore {
  public:
    explicit QuotedStore(ErrorSink& errors) : errors_(errors) {}

    // A new empty string at count + 1; 0 and "-- Too many quoted strings --" past 65525.
    int32_t NewQuoted();
    // Append text to string index; a bad index reports the incorrect-string message, a
    // string that the memory budget cannot hold "-- Too many quoted strings --".
    void AppendQuoted(int32_t index, std::string_view text);
    // Length of string index; 0 and the incorrect-index message for a bad index.
    int32_t QuotedLength(int32_t index);
    // Byte at 1-based position (0..255); 0 and a message for a bad index or position.
    int QuotedChar(int32_t index, int32_t position);
    // The text of string index; false (out unchanged) and a message for a bad index.
    bool QuotedText(int32_t index, std::string& out);
    // The text without any check, for the writer and the image writer; empty when bad.
    std::string_view textOf(int32_t index) const;
    // -1, 0 or 1. Equal indices compare equal without reading the texts; with
    // caseSensitive false both texts are ASCII upper-cased first; the order is the
    // platform's locale comparison.
    int CompareQuoted(int32_t a, int32_t b, bool caseSensitive);
    // Free the newest string and decrease the count.
    void DropLastQuoted();
    // True when string index is ".", ".." or "...".
    bool IsDots(int32_t index) const;
    // Free every string; the count becomes 0 (engine destruction, image loading).
    void FreeAllQuoted();
    // The strings of another store in its order, in place of these.
    void assignFrom(const QuotedStore& other) {
        texts_ = other.texts_;
        count_ = other.count_;
    }
    int32_t count() const { return count_; }

  private:
    bool valid(int32_t index) const { return index >= 1 && index <= count_; }

    ErrorSink& errors_;
    std::vector<std::string> texts_{1};  // slot 0 unused
    int32_t count_ = 0;
};

}  // namespace vek::store
