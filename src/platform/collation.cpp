// The Windows-1252 collation: a weight table per byte and the multi-level comparison.
#include "platform/collation.h"

#include <array>
#include <cstdint>

namespace vek::platform {

namespace {

// Accent weights (second level); 0 is the plain letter or any non-letter.
enum Accent : std::uint8_t {
    // The numeric order of these values is the sort order at the accent level, because
    // compareLevel compares them as integers: é (kAcute, 1) comes before è (kGrave, 2). Inserting
    // or moving a value reorders texts that differ only in accents.
    kPlain = 0,
    kAcute,
    kGrave,
    kCircumflex,
    kCaron,
    kRing,
    kDiaeresis,
    kTilde,
    kCedilla,
    kStroke,
    kHook,
    kSuperscript,
    kLigature,
};

// Primary weights: symbols 1..255 by byte, digits, then letters a..z, þ, µ.
constexpr std::uint16_t kDigitBase = 300;
// The gaps keep the groups apart: plain byte ranks reach at most 256, digits take 300 to 309,
// letters 400 to 425, then þ 426 and µ 427.
constexpr std::uint16_t kLetterBase = 400;
constexpr std::uint16_t kThorn = kLetterBase + 26;
constexpr std::uint16_t kMu = kLetterBase + 27;

// One byte's weights; ß, æ and œ expand to two primaries.
struct ByteWeight {
    // The second primary is read only when count is 2.
    std::array<std::uint16_t, 2> primary{};
    std::uint8_t count = 1;
    std::uint8_t accent = kPlain;
    std::uint8_t upper = 0;  // third level: 0 lower case or caseless, 1 upper case
};

// Base must be a lower-case ASCII letter: 'a' gives 400 and 'z' gives 425.
constexpr std::uint16_t letter(char base) {
    return static_cast<std::uint16_t>(kLetterBase + (base - 'a'));
}

struct Letter1252 {
    // Each byte pairs with a lower-case base even when it is a capital, since letter() subtracts
    // 'a'; the case is carried by upper alone.
    unsigned char byte;
    char base;
    std::uint8_t accent;
    std::uint8_t upper;
};

// The Windows-1252 letters outside ASCII, with their base letter.
constexpr Letter1252 kLetters1252[] = {
    {0x83, 'f', kHook, 0},       {0x8A, 's', kCaron, 1},       {0x9A, 's', kCaron, 0},
    {0x8E, 'z', kCaron, 1},      {0x9E, 'z', kCaron, 0},       {0x9F, 'y', kDiaeresis, 1},
    {0xFF, 'y', kDiaeresis, 0},  {0xAA, 'a', kSuperscript, 0}, {0xBA, 'o', kSuperscript, 0},
    {0xC0, 'a', kGrave, 1},      {0xC1, 'a', kAcute, 1},       {0xC2, 'a', kCircumflex, 1},
    {0xC3, 'a', kTilde, 1},      {0xC4, 'a', kDiaeresis, 1},   {0xC5, 'a', kRing, 1},
    {0xC7, 'c', kCedilla, 1},    {0xC8, 'e', kGrave, 1},       {0xC9, 'e', kAcute, 1},
    {0xCA, 'e', kCircumflex, 1}, {0xCB, 'e', kDiaeresis, 1},   {0xCC, 'i', kGrave, 1},
    {0xCD, 'i', kAcute, 1},      {0xCE, 'i', kCircumflex, 1},  {0xCF, 'i', kDiaeresis, 1},
    {0xD0, 'd', kStroke, 1},     {0xD1, 'n', kTilde, 1},       {0xD2, 'o', kGrave, 1},
    {0xD3, 'o', kAcute, 1},      {0xD4, 'o', kCircumflex, 1},  {0xD5, 'o', kTilde, 1},
    {0xD6, 'o', kDiaeresis, 1},  {0xD8, 'o', kStroke, 1},      {0xD9, 'u', kGrave, 1},
    {0xDA, 'u', kAcute, 1},      {0xDB, 'u', kCircumflex, 1},  {0xDC, 'u', kDiaeresis, 1},
    {0xDD, 'y', kAcute, 1},      {0xE0, 'a', kGrave, 0},       {0xE1, 'a', kAcute, 0},
    {0xE2, 'a', kCircumflex, 0}, {0xE3, 'a', kTilde, 0},       {0xE4, 'a', kDiaeresis, 0},
    {0xE5, 'a', kRing, 0},       {0xE7, 'c', kCedilla, 0},     {0xE8, 'e', kGrave, 0},
    {0xE9, 'e', kAcute, 0},      {0xEA, 'e', kCircumflex, 0},  {0xEB, 'e', kDiaeresis, 0},
    {0xEC, 'i', kGrave, 0},      {0xED, 'i', kAcute, 0},       {0xEE, 'i', kCircumflex, 0},
    {0xEF, 'i', kDiaeresis, 0},  {0xF0, 'd', kStroke, 0},      {0xF1, 'n', kTilde, 0},
    {0xF2, 'o', kGrave, 0},      {0xF3, 'o', kAcute, 0},       {0xF4, 'o', kCircumflex, 0},
    {0xF5, 'o', kTilde, 0},      {0xF6, 'o', kDiaeresis, 0},   {0xF8, 'o', kStroke, 0},
    {0xF9, 'u', kGrave, 0},      {0xFA, 'u', kAcute, 0},       {0xFB, 'u', kCircumflex, 0},
    {0xFC, 'u', kDiaeresis, 0},  {0xFD, 'y', kAcute, 0},
};

// Fills the table from general to special: every byte first gets a rank of its own, then digits,
// letters and ligatures overwrite theirs. The byte ranking has to stay first, or it would undo the
// later entries.
constexpr std::array<ByteWeight, 256> buildWeights() {
    std::array<ByteWeight, 256> table{};
    // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
    for (int byte = 0; byte < 256; ++byte)
        table[byte].primary[0] = static_cast<std::uint16_t>(byte + 1);
    for (int digit = 0; digit < 10; ++digit)
        table['0' + digit].primary[0] = static_cast<std::uint16_t>(kDigitBase + digit);
    for (char c = 'a'; c <= 'z'; ++c) {
        table[static_cast<unsigned char>(c)].primary[0] = letter(c);
        const auto upperByte = static_cast<unsigned char>(c - 'a' + 'A');
        table[upperByte].primary[0] = letter(c);
        table[upperByte].upper = 1;
    }
    // For Ä (0xC4) this gives primary 400 as for a, accent 6 and upper 1, so it differs from a
    // plain "a" only at the later levels.
    for (const Letter1252& entry : kLetters1252) {
        ByteWeight& weight = table[entry.byte];
        weight.primary[0] = letter(entry.base);
        weight.accent = entry.accent;
        weight.upper = entry.upper;
    }
    // ² gets primary 302, the same as the digit 2, so the two tie at the first level and the
    // accent then puts the plain digit first.
    const auto superscript = [&table](unsigned char byte, int digit) {
        table[byte].primary[0] = static_cast<std::uint16_t>(kDigitBase + digit);
        table[byte].accent = kSuperscript;
    };
    superscript(0xB9, 1);
    superscript(0xB2, 2);
    superscript(0xB3, 3);
    // Both elements share the one accent and case. ß becomes 418, 418 and so ties with "ss" at the
    // first level, while kLigature places it after "ss" at the second.
    const auto ligature = [&table](unsigned char byte, char first, char second, std::uint8_t upper) {
        table[byte] = ByteWeight{{letter(first), letter(second)}, 2, kLigature, upper};
    };
    ligature(0xDF, 's', 's', 0);                          // ß
    ligature(0xC6, 'a', 'e', 1);                          // Æ
    ligature(0xE6, 'a', 'e', 0);                          // æ
    ligature(0x8C, 'o', 'e', 1);                          // Œ
    ligature(0x9C, 'o', 'e', 0);                          // œ
    // Both cases of thorn share primary 426, one above z at 425, and are told apart only by upper.
    table[0xDE] = ByteWeight{{kThorn, 0}, 1, kPlain, 1};  // Þ
    table[0xFE] = ByteWeight{{kThorn, 0}, 1, kPlain, 0};  // þ
    table[0xB5] = ByteWeight{{kMu, 0}, 1, kPlain, 0};     // µ
    return table;
}

// Built at compile time, so comparisons made during static initialisation already find it
// complete.
constexpr std::array<ByteWeight, 256> kWeights = buildWeights();

// One collation element: a primary weight with the accent and case of the byte it came
// from (an expanded byte gives two elements with the same accent and case).
struct Element {
    std::uint16_t primary;
    std::uint8_t accent;
    std::uint8_t upper;
};

// Walks the elements of a text without building a list.
class ElementCursor {
  public:
    // The cursor only views the text, which must outlive it.
    explicit ElementCursor(std::string_view text) : text_(text) {}

    // Returns false at the end of the text and then leaves element as it was.
    bool next(Element& element) {
        if (position_ >= text_.size()) return false;
        // The cast is needed where char is signed: a byte from 0x80 up would otherwise be a
        // negative index.
        const ByteWeight& weight = kWeights[static_cast<unsigned char>(text_[position_])];
        element = {weight.primary[part_], weight.accent, weight.upper};
        // The position moves on only after the last primary of a byte, so æ yields 400 and then
        // 404 before the next byte is read.
        if (++part_ >= weight.count) {
            part_ = 0;
            ++position_;
        }
        return true;
    }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
    std::uint8_t part_ = 0;
};

// Compares one level of the element sequences of two texts; a sequence that is a prefix
// of the other comes first.
template <typename Key>
int compareLevel(std::string_view a, std::string_view b, Key key) {
    ElementCursor left(a);
    ElementCursor right(b);
    Element x{};
    Element y{};
    for (;;) {
        // Both cursors advance before either result is tested, which keeps them in step element by
        // element rather than byte by byte.
        const bool hasLeft = left.next(x);
        const bool hasRight = right.next(y);
        // Two sequences that end together give 0; for "a" against "ab" this is 0 - 1 = -1.
        if (!hasLeft || !hasRight) return static_cast<int>(hasLeft) - static_cast<int>(hasRight);
        const int difference = static_cast<int>(key(x)) - static_cast<int>(key(y));
        if (difference != 0) return difference < 0 ? -1 : 1;
    }
}

// Compares bytes after passing each through map, with the shorter text first when the common part
// is equal.
template <typename Map>
int compareBytes(std::string_view a, std::string_view b, Map map) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const int x = map(static_cast<unsigned char>(a[i]));
        const int y = map(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Each level runs over the whole texts before the next one starts, so a later base letter
// outweighs an earlier accent: "éa" comes before "eb" because 400 < 401 at the second letter.
int compareWeights(std::string_view a, std::string_view b, bool withCase) {
    if (int result = compareLevel(a, b, [](const Element& e) { return e.primary; })) return result;
    if (int result = compareLevel(a, b, [](const Element& e) { return e.accent; })) return result;
    if (withCase) {
        if (int result = compareLevel(a, b, [](const Element& e) { return e.upper; })) return result;
        // The last resort after equal weights; it keeps 0 for identical bytes even if two bytes
        // were ever given the same weights.
        return compareBytes(a, b, [](unsigned char byte) { return static_cast<int>(byte); });
    }
    // Folding first lets "A" and "a" both compare as 0x61, so texts that differ only in case reach
    // 0 here.
    return compareBytes(a, b, [](unsigned char byte) { return static_cast<int>(foldCase1252(byte)); });
}

}  // namespace

unsigned char foldCase1252(unsigned char byte) {
    if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte + 32);
    // × (0xD7) lies inside the range but is no letter; adding 32 would turn it into ÷ (0xF7).
    if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) return static_cast<unsigned char>(byte + 32);
    // These capitals do not lie 32 below their small letters: Š, Œ and Ž are 16 below, and Ÿ pairs
    // with 0xFF.
    switch (byte) {
        case 0x8A:
            return 0x9A;  // Š
        case 0x8C:
            return 0x9C;  // Œ
        case 0x8E:
            return 0x9E;  // Ž
        case 0x9F:
            return 0xFF;  // Ÿ
        default:
            return byte;
    }
}

int compareLocale(std::string_view a, std::string_view b) {
    // Identical texts skip the level passes, which would each have to walk both texts to the end.
    if (a == b) return 0;
    return compareWeights(a, b, true);
}

// Accents still count here: "resume" and "RESUME" give 0, but "résumé" comes after "resume".
int compareLocaleIgnoreCase(std::string_view a, std::string_view b) {
    if (a == b) return 0;
    return compareWeights(a, b, false);
}

}  // namespace vek::platform
