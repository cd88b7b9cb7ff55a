// The atom table and the number-text table. Heap cells refer to atoms and numbers by
// 1-based index only; these tables hold the texts.
//
// Both tables keep the results of a scan from index 1 in order (the first match wins)
// but find that match through a hash index, so interning costs the same for the
// 10th and the 100,000th entry. Indices are handed out in ascending order; the tables
// keep growing on a 32-bit index past the 65,525 entries that an image may hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/error_sink.h"
#include "store/first_index.h"
#include "store/names.h"

namespace vek::store {

// The tables keep growing as long as the process's memory budget allows; past it a new
// entry is refused with these messages through the machine's error path.
inline constexpr std::string_view kTooManyAtoms = "-- Too many atoms --";
inline constexpr std::string_view kTooManyNumbers = "-- Too many numbers --";

// Atoms are case-insensitive: an atom keeps the letter case with which it was first
// interned, and any later form that differs only in case yields the same index.
class AtomTable {
  public:
    // errors: where a refused new entry is reported; none: it is only refused.
    explicit AtomTable(ErrorSink* errors = nullptr) : errors_(errors) {}

    // Index of the first atom equal to name ignoring case (the name cut to 32 bytes);
    // a new entry at count + 1 when there is none. 0 and "-- Too many atoms --" when the
    // memory budget refuses the new entry.
    int32_t InternAtom(std::string_view name);
    // The name at index; empty for an index outside 1..count. The view is valid until
    // the table next grows.
    std::string_view AtomName(int32_t index) const;
    // Write a name at an index (the image loader writes 1, 2, ... in order); the count
    // becomes at least index. An index below 1 or beyond the block after the last
    // allocated one is ignored, as is any index when the memory budget refuses the
    // storage; false then.
    bool StoreAtom(int32_t index, std::string_view name);
    int32_t count() const { return count_; }
    // Empty the table (count 0), as a reset of the code store does.
    void reset();
    // The entries of another table, as if stored here in its order; the error sink
    // stays this table's, and the generation moves on from both.
    void assignFrom(const AtomTable& other) {
        ErrorSink* const errors = errors_;
        const uint64_t generation = std::max(generation_, other.generation_) + 1;
        *this = other;
        errors_ = errors;
        generation_ = generation;
    }
    // Changes whenever a stored name may change (StoreAtom, reset); interning a new
    // atom leaves the names of the others as they were.
    uint64_t generation() const { return generation_; }

  private:
    void rebuildIndex() const;
    // The lowest index holding name (ASCII case ignored); 0 if none.
    int32_t findFirst(std::string_view name, uint32_t hash) const;
    // Index the entry unless a lower index holds the same name.
    void indexIfFirst(int32_t index) const;

    ErrorSink* errors_;
    std::vector<Name> names_;  // in blocks of 512, slot 0 unused
    int32_t count_ = 0;
    uint64_t generation_ = 0;
    mutable FirstIndex first_;  // upper-case name -> lowest index
    mutable bool indexStale_ = false;
};

// Every number of the machine is a double stored as its decimal text at 10 significant
// digits; equal texts share one entry. The value of each entry is kept beside its text
// so that reading a number does not convert text each time (the text is the number:
// the kept value is exactly what converting the text gives).
//
// A number cell's value word is an entry's index (1 and up), or, for a whole number
// that InternNumber makes with a magnitude below 2^30, the number itself, encoded as a
// negative word: its text is its plain decimal digits, which is what rendering it gives,
// so it needs no entry. Arithmetic results and counters of a loop therefore fill no table.
// Code cells name entries only (the compiler interns the text of the source).
class NumberTable {
  public:
    // errors: where a refused new entry is reported; none: it is only refused.
    explicit NumberTable(ErrorSink* errors = nullptr) : errors_(errors) {}

    // The number cell's value word for value: the number itself when it is whole and
    // small; otherwise value rendered with FormatNumber and its text interned.
    int32_t InternNumber(double value) {
        if (value > -kInlineLimit && value < kInlineLimit) {
            const auto whole = static_cast<int32_t>(value);
            if (whole == value) return inlineWord(whole);
        }
        return internRendered(value);
    }
    // Intern a text as given (cut to 32 bytes first); exact, case-sensitive match. Both
    // ways give 0 and "-- Too many numbers --" when the memory budget refuses a new entry.
    int32_t InternNumberText(std::string_view text);
    // The text of the entry at index; empty for an index outside 1..count. The view is
    // valid until the table next grows.
    std::string_view NumberText(int32_t index) const;
    // The text of a number cell's value word, an entry's or a held number's; empty for
    // a word that names neither.
    Name Spelling(int32_t word) const;
    // The value of a number cell's value word; 0 for a word that names no entry.
    double NumberValue(int32_t word) const {
        if (word < 0) return static_cast<double>(inlineNumber(word));
        if (word == 0 || word > count_) return 0;
        return entries_[static_cast<std::size_t>(word)].value;
    }
    static constexpr bool HoldsNumber(int32_t word) { return word < 0; }
    // Write a text at an index as StoreAtom does (the image loader).
    bool StoreNumberText(int32_t index, std::string_view text);
    int32_t count() const { return count_; }
    void reset();
    // The entries of another table, as if stored here in its order; the error sink
    // stays this table's.
    void assignFrom(const NumberTable& other) {
        ErrorSink* const errors = errors_;
        *this = other;
        errors_ = errors;
    }

    // The general format at 10 significant digits: trailing zeros and a trailing point
    // dropped; fixed notation while the decimal exponent of the rounded value is below 10
    // and the magnitude is at least 0.00001, otherwise scientific with "E" (1E20, 1.5E-7);
    // the point is the decimal separator; -0 is written 0; NaN and the infinities are
    // "NAN", "INF" and "-INF".
    static std::string FormatNumber(double value);
    // The same general format at another number of significant digits (1 to 17).
    static std::string FormatGeneral(double value, int significantDigits);
    // Standard decimal conversion (point, optional exponent, also "INF" and "NAN"),
    // independent of the C locale. Surrounding blanks are ignored and the longest
    // convertible prefix counts; 0 when nothing converts. Out-of-range texts give the
    // infinity or the zero of their sign.
    static double ParseNumber(std::string_view text);

  private:
    void rebuildIndex() const;
    // The lowest index holding text (exact match); 0 if none.
    int32_t findFirst(std::string_view text, uint32_t hash) const;
    // Index the entry unless a lower index holds the same text.
    void indexIfFirst(int32_t index) const;

    struct Entry {
        Name text;
        double value = 0;
    };
    int32_t internRendered(double value);
    ErrorSink* errors_;
    std::vector<Entry> entries_;  // in blocks of 512, slot 0 unused
    int32_t count_ = 0;
    mutable FirstIndex first_;  // text -> lowest index
    mutable bool indexStale_ = false;

    // Whole numbers n with |n| < kInlineLimit are held as the word -(n + kInlineLimit) - 1,
    // which runs from -2 (n = 1 - kInlineLimit) down to INT32_MIN (n = kInlineLimit - 1).
    static constexpr int32_t kInlineLimit = int32_t{1} << 30;
    static constexpr int32_t inlineWord(int32_t number) { return -(number + kInlineLimit) - 1; }
    // In 64 bits: INT32_MIN, the word of kInlineLimit - 1, has no 32-bit negation.
    static constexpr int32_t inlineNumber(int32_t word) {
        return static_cast<int32_t>(-int64_t{word} - 1 - kInlineLimit);
    }

  public:
    // The held range, for the tests.
    static constexpr int32_t kHeldLimit = kInlineLimit;
};

}  // namespace vek::store
