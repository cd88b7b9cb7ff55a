// The atom table and the number-text table, and the decimal format in which every number
// of the machine is kept.
#include "store/symbol_tables.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "store/block_scheme.h"

namespace vek::store {

namespace {

// Both tables hand out indices from 1 and keep a hash index, first_, that leads from a text to the
// lowest index holding it. Interning cuts the text, looks it up there and appends at count_ + 1
// only on a miss, while the Store methods write at a given index and may leave first_ stale until
// the next intern rebuilds it. Numbers take one more step: a double is rendered to decimal text,
// and the value kept beside that text is parsed back from it, so the two agree.
constexpr int kSignificantDigits = 10;
constexpr int kLowestFixedExponent = -5;  // 0.00001 is the smallest magnitude written fixed

}  // namespace

// ---- Atom table ------------------------------------------------------------------------

int32_t AtomTable::findFirst(std::string_view name, uint32_t hash) const {
    // SameName returns 0 for equal names. The result 0 means no match, which is unambiguous
    // because indices start at 1.
    return first_.find(hash, [&](int32_t index) {
        return SameName(names_[static_cast<std::size_t>(index)].view(), name) == 0;
    });
}

void AtomTable::indexIfFirst(int32_t index) const {
    const std::string_view name = names_[static_cast<std::size_t>(index)].view();
    // The hash must be computed exactly as in InternAtom, or a lookup would miss entries that were
    // added here.
    const uint32_t hash = textHash<true>(name.data(), name.size());
    // A name that is already indexed keeps its earlier index, so calling this in ascending order
    // leaves the lowest one in place.
    if (findFirst(name, hash) == 0) first_.insert(hash, index);
}

int32_t AtomTable::InternAtom(std::string_view name) {
    // Hashing and comparing use the cut name, so two long names that differ only beyond the kept
    // bytes share one index.
    const Name cut(name);
    if (indexStale_) rebuildIndex();
    const uint32_t hash = textHash<true>(cut.view().data(), cut.size());
    if (const int32_t found = findFirst(cut.view(), hash)) return found;
    const int32_t index = count_ + 1;
    // Room for the hash entry and for the table slot is secured before count_ and first_ change,
    // so a failure leaves both as they were and returns 0.
    if (!platform::memoryAllows(first_.bytesToInsert()) || !reserveIndex(names_, index)) {
        if (errors_ != nullptr) errors_->runtimeError(kTooManyAtoms);
        return 0;
    }
    names_[static_cast<std::size_t>(index)] = cut;
    count_ = index;
    first_.insert(hash, index);
    return index;
}

std::string_view AtomTable::AtomName(int32_t index) const {
    // An index outside 1..count_ gives an empty view. Otherwise the view refers to the table's own
    // entry, so it must not be kept across a store to that index or a reset.
    if (index < 1 || index > count_) return {};
    return names_[static_cast<std::size_t>(index)].view();
}

bool AtomTable::StoreAtom(int32_t index, std::string_view name) {
    if (!reserveIndex(names_, index)) return false;
    const Name cut(name);
    names_[static_cast<std::size_t>(index)] = cut;
    ++generation_;
    // This test needs the old count_, which is why count_ is raised only afterwards. With count_
    // at 5, storing at 6 extends the index directly, while storing at 3 or 8 marks it stale.
    if (index == count_ + 1 && !indexStale_) {
        // A new highest index: the lowest index of its name is already known if any.
        indexIfFirst(index);
    } else {
        // An overwrite or a gap changes which index comes first; rebuild on next use.
        indexStale_ = true;
    }
    if (index > count_) count_ = index;
    return true;
}

void AtomTable::reset() {
    names_.clear();
    ++generation_;
    count_ = 0;
    first_.clear();
    indexStale_ = false;
}

void AtomTable::rebuildIndex() const {
    first_.clear();
    // Ascending order matters: if entries 2 and 7 hold the same name, 2 is inserted first and 7 is
    // then skipped.
    for (int32_t index = 1; index <= count_; ++index)
        indexIfFirst(index);
    indexStale_ = false;
}

// ---- Number-text table -----------------------------------------------------------------

int32_t NumberTable::internRendered(double value) {
    // An integer of at most ten digits is its own text in the general format (the ten
    // significant digits hold it exactly and its exponent is below 10).
    if (value == std::floor(value) && std::fabs(value) < 1e10 && value != 0) {
        // The longest text here is a sign and ten digits, as in -9999999999, which is 11
        // characters.
        char buffer[16];
        const auto rendered = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value));
        return InternNumberText(std::string_view(buffer, static_cast<std::size_t>(rendered.ptr - buffer)));
    }
    const std::string text = FormatNumber(value);
    // A value that its ten digits round to a small whole number (1.00000000001 is "1") is
    // that number, held as any other.
    const double rounded = ParseNumber(text);
    // NaN and the infinities fail the range tests, so they never reach the integer cast. The
    // spelling must also match exactly, so that the inline word reads back as the same text.
    if (rounded > -kInlineLimit && rounded < kInlineLimit && rounded == std::floor(rounded) &&
        Spelling(inlineWord(static_cast<int32_t>(rounded))).view() == text)
        return inlineWord(static_cast<int32_t>(rounded));
    return InternNumberText(text);
}

Name NumberTable::Spelling(int32_t word) const {
    // A word that holds no inline number is an index into the table, and one out of range gives an
    // empty name.
    if (!HoldsNumber(word)) return Name(NumberText(word));
    char buffer[16];
    const auto rendered = std::to_chars(buffer, buffer + sizeof buffer, inlineNumber(word));
    return Name(std::string_view(buffer, static_cast<std::size_t>(rendered.ptr - buffer)));
}

int32_t NumberTable::findFirst(std::string_view text, uint32_t hash) const {
    // Texts are compared byte for byte, so 1.0 and 1 interned as texts are two entries with equal
    // values.
    return first_.find(hash,
                       [&](int32_t index) { return entries_[static_cast<std::size_t>(index)].text.view() == text; });
}

void NumberTable::indexIfFirst(int32_t index) const {
    const std::string_view text = entries_[static_cast<std::size_t>(index)].text.view();
    const uint32_t hash = textHash<false>(text.data(), text.size());
    if (findFirst(text, hash) == 0) first_.insert(hash, index);
}

int32_t NumberTable::InternNumberText(std::string_view text) {
    const Name cut(text);
    if (indexStale_) rebuildIndex();
    const uint32_t hash = textHash<false>(cut.view().data(), cut.size());
    if (const int32_t found = findFirst(cut.view(), hash)) return found;
    const int32_t index = count_ + 1;
    if (!platform::memoryAllows(first_.bytesToInsert()) || !reserveIndex(entries_, index)) {
        if (errors_ != nullptr) errors_->runtimeError(kTooManyNumbers);
        return 0;
    }
    // Parsing the cut text rather than the argument keeps the stored value equal to what the
    // stored text spells.
    entries_[static_cast<std::size_t>(index)] = Entry{cut, ParseNumber(cut.view())};
    count_ = index;
    first_.insert(hash, index);
    return index;
}

std::string_view NumberTable::NumberText(int32_t index) const {
    if (index < 1 || index > count_) return {};
    return entries_[static_cast<std::size_t>(index)].text.view();
}

bool NumberTable::StoreNumberText(int32_t index, std::string_view text) {
    if (!reserveIndex(entries_, index)) return false;
    const Name cut(text);
    entries_[static_cast<std::size_t>(index)] = Entry{cut, ParseNumber(cut.view())};
    if (index == count_ + 1 && !indexStale_) {
        indexIfFirst(index);
    } else {
        // InternNumberText rebuilds before its next lookup, so several stores in a row cost one
        // rebuild.
        indexStale_ = true;
    }
    if (index > count_) count_ = index;
    return true;
}

void NumberTable::reset() {
    entries_.clear();
    count_ = 0;
    first_.clear();
    indexStale_ = false;
}

void NumberTable::rebuildIndex() const {
    first_.clear();
    for (int32_t index = 1; index <= count_; ++index)
        indexIfFirst(index);
    indexStale_ = false;
}

// Ten digits hide small binary errors: 0.1 + 0.2 becomes 0.3, and 2.0 / 3 becomes 0.6666666667.
std::string NumberTable::FormatNumber(double value) { return FormatGeneral(value, kSignificantDigits); }

std::string NumberTable::FormatGeneral(double value, int significantDigits) {
    // These values must leave first, since the scientific form of NaN or an infinity has no
    // exponent mark to split at.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";  // also -0

    // The correctly rounded scientific form "d.ddddddddde±x" gives the ten digits and the
    // exponent of the rounded value; to_chars does not depend on the C locale.
    char buffer[64];
    // The precision counts digits after the point, hence one less. Rounding comes before the
    // choice of form: 9999999999.9 rounds to 1.000000000e+10, whose exponent 10 is too large for
    // fixed form, so the text is 1E10.
    const auto rendered = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                        std::chars_format::scientific, significantDigits - 1);
    const std::string_view scientific(buffer, static_cast<std::size_t>(rendered.ptr - buffer));
    const std::size_t mark = scientific.find('e');

    std::string digits;
    for (char c : scientific.substr(0, mark))
        if (c != '.') digits += c;
    // Zeros dropped here that belong to the integer part are put back below: 1200 leaves the
    // digits 12 with exponent 3, and two zeros are appended.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    int exponent = 0;
    std::string_view exponentText = scientific.substr(mark + 1);
    // from_chars rejects a leading plus sign and would leave the exponent at 0.
    if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    std::string text = value < 0 ? "-" : "";
    if (exponent >= kLowestFixedExponent && exponent < significantDigits) {
        if (exponent >= 0) {
            const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= integerDigits) {
                text += digits;
                text.append(integerDigits - digits.size(), '0');
            } else {
                // For 1234.5 the digits are 12345 and the exponent is 3, so four digits go before
                // the point.
                text += digits.substr(0, integerDigits);
                text += '.';
                text += digits.substr(integerDigits);
            }
        } else {
            text += "0.";
            // Exponent -5 with the digit 1 needs four zeros after the point, giving 0.00001.
            text.append(static_cast<std::size_t>(-exponent - 1), '0');
            text += digits;
        }
    } else {
        text += digits.front();
        if (digits.size() > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += 'E';
        // The exponent gets no plus sign or padding, as in 1.5E12 and 1.5E-7.
        text += std::to_string(exponent);
    }
    return text;
}

// Text that does not start with a number, after trimming and one optional sign, gives 0.
double NumberTable::ParseNumber(std::string_view text) {
    text = trimView(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign is not a number; from_chars would take a '-'.
    if (text.empty() || text.front() == '+' || text.front() == '-') return 0;

    double value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec == std::errc::invalid_argument) return 0;
    // from_chars leaves value unchanged in this case, so the result has to be worked out from the
    // text.
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the decimal exponent of the first
        // significant digit decides which.
        const std::string_view number(text.data(), static_cast<std::size_t>(parsed.ptr - text.data()));
        const std::size_t mark = number.find_first_of("eE");
        const std::string_view mantissa = number.substr(0, mark);
        long long magnitude = 0;
        const std::size_t point = mantissa.find('.');
        const std::size_t integerEnd = point == std::string_view::npos ? mantissa.size() : point;
        const std::size_t firstNonZero = mantissa.find_first_of("123456789");
        if (firstNonZero != std::string_view::npos) {
            // The magnitude is the power of ten when the number is written as 0.d... with a
            // nonzero first digit: 123 gives 3, and 0.001 gives -2.
            magnitude = firstNonZero < integerEnd ? static_cast<long long>(integerEnd - firstNonZero)
                                                  : -static_cast<long long>(firstNonZero - integerEnd - 1);
        }
        if (mark != std::string_view::npos) {
            std::string_view exponentText = number.substr(mark + 1);
            bool negativeExponent = false;
            if (!exponentText.empty() && (exponentText.front() == '+' || exponentText.front() == '-')) {
                negativeExponent = exponentText.front() == '-';
                exponentText.remove_prefix(1);
            }
            long long exponent = 0;
            for (char c : exponentText) {
                // Stopping here also keeps a very long exponent from overflowing the long long.
                if (exponent > 1'000'000'000) break;  // far beyond any double either way
                exponent = exponent * 10 + (c - '0');
            }
            magnitude += negativeExponent ? -exponent : exponent;
        }
        // The sign of the magnitude is enough, because only numbers far from 1 get here: 1e400
        // gives 401 and so infinity, 0.001e-400 gives -402 and so 0.
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace vek::store
