// Atom and number-text tables: case-insensitive interning, the 10-digit number format,
// decimal conversion, image-style stores and growth past one directory of blocks.
#include "store/symbol_tables.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace vek::store {
namespace {

// Checks the atom and number tables through their public calls, with a fresh table in each table
// test so that indices are predictable. Both tables hand out indices from 1, either by interning,
// which returns the index of a matching entry or appends one, or by storing at a chosen index as a
// loaded image does. Atoms match without regard to ASCII case, while numbers match by their exact
// text. A number given as a double is therefore first rendered to ten significant digits, and that
// rendering decides which entry it shares.
TEST(AtomTable, KeepsTheCaseOfTheFirstSpellingAndIgnoresCaseAfterwards) {
    AtomTable atoms;
    const int32_t foo = atoms.InternAtom("foo");
    const int32_t bar = atoms.InternAtom("Bar");
    EXPECT_EQ(foo, 1);
    EXPECT_EQ(bar, 2);
    EXPECT_EQ(atoms.InternAtom("Foo"), foo);
    EXPECT_EQ(atoms.InternAtom("FOO"), foo);
    EXPECT_EQ(atoms.InternAtom("bar"), bar);
    EXPECT_EQ(atoms.AtomName(foo), "foo");
    EXPECT_EQ(atoms.AtomName(bar), "Bar");
    EXPECT_EQ(atoms.count(), 2);
    // Only ASCII letters fold: an accented byte is a different atom.
    EXPECT_NE(atoms.InternAtom("\xe9t\xe9"), atoms.InternAtom("\xc9T\xc9"));
}

TEST(AtomTable, NamesAreCutTo32Bytes) {
    AtomTable atoms;
    const std::string longName(40, 'x');
    const int32_t index = atoms.InternAtom(longName);
    EXPECT_EQ(atoms.AtomName(index), std::string(32, 'x'));
    // This 46-byte name is cut to its first 32 bytes before the lookup, and case is then ignored,
    // so it meets the stored 32 lower-case letters. Cutting only on insertion would add a second
    // atom here.
    EXPECT_EQ(atoms.InternAtom(std::string(32, 'X') + "different tail"), index);
}

TEST(AtomTable, IndicesOutsideTheTableReadEmpty) {
    AtomTable atoms;
    atoms.InternAtom("a");
    EXPECT_EQ(atoms.AtomName(0), "");
    // One atom was interned, so 1 is the only valid index and 2 is the first past the end.
    EXPECT_EQ(atoms.AtomName(2), "");
    EXPECT_EQ(atoms.AtomName(-1), "");
}

TEST(AtomTable, StoredAtomsAreFoundFirstMatchFirst) {
    AtomTable atoms;
    atoms.StoreAtom(1, "alpha");
    atoms.StoreAtom(2, "beta");
    atoms.StoreAtom(3, "ALPHA");  // an image may hold the same name twice
    EXPECT_EQ(atoms.count(), 3);
    EXPECT_EQ(atoms.InternAtom("Alpha"), 1);
    // Overwriting index 1 makes index 3 the first "alpha".
    atoms.StoreAtom(1, "gamma");
    // The lookup has to forget that index 1 once answered to "alpha" yet still reach the duplicate
    // at 3. A lookup structure that kept only one index per name would fail here.
    EXPECT_EQ(atoms.InternAtom("alpha"), 3);
    EXPECT_EQ(atoms.InternAtom("gamma"), 1);
    EXPECT_EQ(atoms.count(), 3);
}

TEST(AtomTable, WildStoreIndicesAreIgnored) {
    AtomTable atoms;
    atoms.StoreAtom(0, "zero");
    atoms.StoreAtom(-5, "negative");
    atoms.StoreAtom(1'000'000, "far");
    // A rejected store must not raise the count either, or the next interned atom would not get
    // index 1.
    EXPECT_EQ(atoms.count(), 0);
    EXPECT_EQ(atoms.InternAtom("far"), 1);
}

TEST(AtomTable, GrowsPastOneDirectoryOfBlocks) {
    AtomTable atoms;
    // One directory covers 128 * 512 = 65,536 entries, so 70,000 atoms run into the 137th block.
    constexpr int32_t kAtoms = 70'000;  // more than 128 blocks of 512
    for (int32_t k = 1; k <= kAtoms; ++k)
        ASSERT_EQ(atoms.InternAtom("a" + std::to_string(k)), k);
    // Index 69,999 lies beyond the first directory, so this shows that lookup, and not just
    // insertion, works after the growth.
    EXPECT_EQ(atoms.InternAtom("A69999"), 69'999);
    EXPECT_EQ(atoms.AtomName(kAtoms), "a70000");
    atoms.reset();
    EXPECT_EQ(atoms.count(), 0);
    // "a5" had index 5 before the reset. Getting 1 now shows that the lookup data was emptied
    // along with the names.
    EXPECT_EQ(atoms.InternAtom("a5"), 1);
}

struct FormatCase {
    double value;
    const char* text;
};

// Fixed notation serves decimal exponents from -5 to 9 and scientific notation the rest, with
// trailing zeros dropped. The exponent counts after rounding: 9999999999.5 has exponent 9 but
// rounds to 1E10 and turns scientific, while eleven nines from the sixth decimal place round up to
// 1E-5 and turn fixed. Ten nines there need no rounding and stay at E-6.
TEST(NumberFormat, GeneralFormatAtTenSignificantDigits) {
    const FormatCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-1.5, "-1.5"},
        {100.0, "100"},
        {0.5, "0.5"},
        {123.456, "123.456"},
        {123456789.0, "123456789"},
        {1234567890.0, "1234567890"},      // exponent 9: still fixed
        {12345678901.0, "1.23456789E10"},  // exponent 10: scientific, trailing zero dropped
        {1e10, "1E10"},
        {9999999999.5, "1E10"},  // rounds up into the next decade
        {0.00001, "0.00001"},    // the smallest fixed magnitude
        {-0.00001234, "-0.00001234"},
        {0.000001, "1E-6"},
        {0.0000099999999999, "0.00001"},  // rounds up to 1E-5
        {0.000009999999999, "9.999999999E-6"},
        {1e20, "1E20"},
        {2.5e-7, "2.5E-7"},
        {1.0 / 3.0, "0.3333333333"},
        {2.0 / 3.0, "0.6666666667"},
        {0.1 + 0.2, "0.3"},
        {-1e-300, "-1E-300"},
        {1.7976931348623157e308, "1.797693135E308"},
        {5e-324, "4.940656458E-324"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(NumberTable::FormatNumber(c.value), c.text) << c.value;
}

struct ParseCase {
    const char* text;
    double value;
};

// The longest numeric prefix counts, so "12abc" gives 12, and text without one, such as "--5",
// gives 0. Surrounding blanks are accepted. Magnitudes too large for a double become infinity with
// the sign kept, and those too small become 0.
TEST(NumberFormat, ParseNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const ParseCase cases[] = {
        {"1.5", 1.5},         {"-4", -4},     {"+3", 3},
        {" 2.5e-7 ", 2.5e-7}, {"1E20", 1e20}, {"1e-3", 1e-3},
        {"12abc", 12},        {"abc", 0},     {"", 0},
        {"--5", 0},           {"-", 0},       {"1E400", inf},
        {"-1E400", -inf},     {"1E-400", 0},  {"INF", inf},
        {"-INF", -inf},       {"0.3", 0.3},   {"4.940656458E-324", 5e-324},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(NumberTable::ParseNumber(c.text), c.value) << c.text;
    // NaN compares unequal even to itself, so it cannot go in the table of expected values above.
    EXPECT_TRUE(std::isnan(NumberTable::ParseNumber("NAN")));
}

TEST(NumberTable, EqualRenderingsShareOneEntry) {
    NumberTable numbers;
    const int32_t sum = numbers.InternNumber(0.1 + 0.2);
    EXPECT_EQ(numbers.InternNumber(0.3), sum);
    EXPECT_EQ(numbers.NumberText(sum), "0.3");
    // The value comes from the text "0.3", not from the double first interned, which was
    // 0.30000000000000004. Whichever of the two sums arrives first, the entry reads the same.
    EXPECT_EQ(numbers.NumberValue(sum), 0.3);
    // Values that agree in their first 10 significant digits become the same number.
    const int32_t one = numbers.InternNumber(1.0);
    EXPECT_EQ(numbers.InternNumber(1.00000000001), one);
    // 1.000000001 has exactly ten significant digits, so its last digit survives the rendering and
    // keeps it apart from 1.
    EXPECT_NE(numbers.InternNumber(1.000000001), one);
    EXPECT_EQ(numbers.InternNumber(-0.0), numbers.InternNumber(0.0));
}

TEST(NumberTable, TextsAreMatchedExactly) {
    NumberTable numbers;
    const int32_t plain = numbers.InternNumber(1.0);
    // Text is kept as written instead of being normalised to "1", so two different indices can
    // carry the same numeric value. Code that compares indices compares spellings, not values.
    const int32_t written = numbers.InternNumberText("1.0");
    EXPECT_NE(plain, written);
    EXPECT_EQ(numbers.NumberText(written), "1.0");
    EXPECT_EQ(numbers.NumberValue(written), 1.0);
    EXPECT_EQ(numbers.InternNumberText("1.0"), written);
    EXPECT_NE(numbers.InternNumberText("1E0"), numbers.InternNumberText("1e0"));
}

TEST(NumberTable, LongTextsAreCutBeforeMatching) {
    NumberTable numbers;
    const std::string digits = "1." + std::string(40, '5');
    const int32_t index = numbers.InternNumberText(digits);
    EXPECT_EQ(numbers.NumberText(index).size(), 32u);
    // The text is 42 bytes long and its entry 32, so the second call finds the entry only if it
    // cuts before it compares.
    EXPECT_EQ(numbers.InternNumberText(digits), index);
    EXPECT_EQ(numbers.count(), 1);
}

TEST(NumberTable, IndicesOutsideTheTableGiveEmptyAndZero) {
    NumberTable numbers;
    numbers.InternNumber(7.5);
    EXPECT_EQ(numbers.NumberText(0), "");
    EXPECT_EQ(numbers.NumberText(2), "");
    EXPECT_EQ(numbers.NumberValue(0), 0);
    EXPECT_EQ(numbers.NumberValue(2), 0);
    EXPECT_EQ(numbers.Spelling(2).view(), "");
    // A negative word is a held number, not an entry.
    const int32_t held = numbers.InternNumber(-3);
    EXPECT_EQ(numbers.NumberText(held), "");
    // Spelling also renders a held number, whereas NumberText reads table entries only and gives
    // an empty text for the same word.
    EXPECT_EQ(numbers.Spelling(held).view(), "-3");
    EXPECT_EQ(numbers.NumberValue(held), -3);
}

TEST(NumberTable, StoredTextsAreFoundAndConverted) {
    NumberTable numbers;
    numbers.StoreNumberText(1, "2.5");
    numbers.StoreNumberText(2, "1E20");
    numbers.StoreNumberText(3, "2.5");
    EXPECT_EQ(numbers.count(), 3);
    EXPECT_EQ(numbers.NumberValue(2), 1e20);
    EXPECT_EQ(numbers.InternNumber(2.5), 1);
    // The double is rendered as "1E20", which equals the stored text byte for byte. An image text
    // spelled "1e20" would be a different entry.
    EXPECT_EQ(numbers.InternNumber(1e20), 2);
    numbers.StoreNumberText(1, "7.5");
    // With index 1 overwritten, the duplicate at 3 becomes the first match for "2.5".
    EXPECT_EQ(numbers.InternNumber(2.5), 3);
    EXPECT_EQ(numbers.InternNumber(7.5), 1);
    numbers.reset();
    EXPECT_EQ(numbers.count(), 0);
    EXPECT_EQ(numbers.InternNumber(7.5), 1);
}

// Only a change of a stored name moves the generation; a new atom leaves the names of the
// others as they were.
TEST(AtomTable, GenerationMovesWhenAStoredNameMayChange) {
    AtomTable atoms;
    // Only equality is tested, so the counter may start anywhere and move by any step.
    const uint64_t start = atoms.generation();
    atoms.InternAtom("a");
    atoms.InternAtom("b");
    EXPECT_EQ(atoms.generation(), start);
    atoms.StoreAtom(1, "c");
    const uint64_t stored = atoms.generation();
    EXPECT_NE(stored, start);
    atoms.reset();
    // A reset takes every name away, so names remembered under the earlier generation must count
    // as stale too.
    EXPECT_NE(atoms.generation(), stored);
}

}  // namespace
}  // namespace vek::store
