// The Windows-1252 locale comparison: a table of ordered pairs and the properties of a
// total order over a set of texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/collation.h"

namespace vek::platform {
namespace {

struct OrderCase {
    std::string a;
    std::string b;
    int expected;  // compareLocale(a, b)
};

TEST(CompareLocale, Table) {
    const OrderCase cases[] = {
        // alphabetical before case
        {"a", "B", -1},
        {"B", "a", 1},
        {"A", "b", -1},
        {"abc", "abd", -1},
        {"ABC", "abd", -1},
        {"Zebra", "apple", 1},
        // case decides only among otherwise equal texts; lower case first
        {"a", "A", -1},
        {"A", "a", 1},
        {"ab", "Ab", -1},
        {"aB", "Ab", -1},  // the first case difference decides
        {"abc", "abc", 0},
        {"", "", 0},
        // prefixes first
        {"", "a", -1},
        {"ab", "abc", -1},
        {"Ab", "abc", -1},  // the alphabetic rule is stronger than case
        // digits compare as characters, before letters
        {"10", "9", -1},
        {"1", "a", -1},
        {"9", "A", -1},
        {"a1", "aa", -1},
        // symbols and punctuation before digits, in byte order among themselves
        {"!", "0", -1},
        {" ", "!", -1},
        {"~", "0", -1},
        {"-a", "a", -1},
        {"a b", "ab", -1},
        {"\x80", "0", -1},  // the euro sign is a symbol
        {"\xA0", "0", -1},  // no-break space
        // accents: base letter first, then accent
        {"resume", "r\xE9sum\xE9", -1},
        {"Resume", "r\xE9sum\xE9", -1},  // accent stronger than case
        {"r\xE9sum\xE9", "resumf", -1},  // base letters first
        {"e", "\xE9", -1},
        {"\xE9", "f", -1},
        {"\xE9", "\xC9", -1},  // é before É
        {"\xC9", "f", -1},
        {"\xC4pfel", "Apfelx", -1},
        {"\xC4pfel", "Apfel", 1},
        {"n", "\xF1", -1},
        {"\xF1", "o", -1},
        {"\xE7", "d", -1},  // ç with c
        {"\x9A", "t", -1},  // š with s
        {"\xFF", "z", -1},  // ÿ with y
        // expansions and letters after z
        {"ss", "\xDF", -1},  // ß after ss
        {"\xDF", "st", -1},
        {"s", "\xDF", -1},
        {"ae", "\xE6", -1},
        {"\xE6", "af", -1},
        {"oe", "\x9C", -1},
        {"z", "\xFE", -1},  // þ after z
        {"\xFE", "\xB5", -1},
        // superscript digits with their digits
        {"2", "\xB2", -1},
        {"\xB2", "3", -1},
    };
    for (const OrderCase& c : cases) {
        EXPECT_EQ(compareLocale(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(compareLocale(c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(CompareLocaleIgnoreCase, Table) {
    const OrderCase cases[] = {
        {".VekRun", ".vekrun", 0},
        {".VEKRUN", ".VekRun", 0},
        {"changedir", "changeDir", 0},
        {"\xC9t\xE9", "\xE9T\xC9", 0},  // Été / éTÉ
        {"\x8A", "\x9A", 0},            // Š / š
        {"\x9F", "\xFF", 0},            // Ÿ / ÿ
        {"\xC6", "\xE6", 0},            // Æ / æ
        {".VekRun", ".VekRu", 1},
        {".VekRun", ".VekRum", 1},
        {"a", "B", -1},
        {"e", "\xC9", -1},  // accents still count
        {"ss", "\xDF", -1},
        {"10", "9", -1},
        {"", "", 0},
        {"", "a", -1},
    };
    for (const OrderCase& c : cases) {
        EXPECT_EQ(compareLocaleIgnoreCase(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(compareLocaleIgnoreCase(c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

// Texts that exercise every level: all single bytes plus a set of short words.
std::vector<std::string> sampleTexts() {
    std::vector<std::string> texts;
    for (int byte = 0; byte < 256; ++byte)
        texts.emplace_back(1, static_cast<char>(byte));
    for (const char* word : {"",
                             "a",
                             "A",
                             "ab",
                             "Ab",
                             "aB",
                             "AB",
                             "abc",
                             "\xE1"
                             "b",
                             "\xC1"
                             "b",
                             "a\xE9",
                             "ss",
                             "\xDF",
                             "Ss",
                             "ae",
                             "\xE6",
                             "\xC6",
                             "AE",
                             "a-b",
                             "ab-",
                             "10",
                             "9",
                             "1a",
                             "a1"}) {
        texts.emplace_back(word);
    }
    texts.emplace_back(std::string("a\0b", 3));
    texts.emplace_back(std::string("a\0", 2));
    return texts;
}

TEST(CompareLocale, IsATotalOrder) {
    const std::vector<std::string> texts = sampleTexts();
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const int ab = compareLocale(a, b);
            ASSERT_TRUE(ab == -1 || ab == 0 || ab == 1);
            ASSERT_EQ(ab, -compareLocale(b, a)) << '"' << a << "\" vs \"" << b << '"';
            ASSERT_EQ(ab == 0, a == b) << '"' << a << "\" vs \"" << b << '"';
        }
    }
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            if (compareLocale(a, b) >= 0) continue;
            for (const std::string& c : texts) {
                if (compareLocale(b, c) < 0) {
                    ASSERT_LT(compareLocale(a, c), 0) << '"' << a << "\" < \"" << b << "\" < \"" << c << '"';
                }
            }
        }
    }
}

TEST(CompareLocaleIgnoreCase, EqualOnlyForCaseVariants) {
    const std::vector<std::string> texts = sampleTexts();
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const int ab = compareLocaleIgnoreCase(a, b);
            ASSERT_EQ(ab, -compareLocaleIgnoreCase(b, a)) << '"' << a << "\" vs \"" << b << '"';
            std::string foldedA = a;
            std::string foldedB = b;
            for (char& c : foldedA)
                c = static_cast<char>(foldCase1252(static_cast<unsigned char>(c)));
            for (char& c : foldedB)
                c = static_cast<char>(foldCase1252(static_cast<unsigned char>(c)));
            ASSERT_EQ(ab == 0, foldedA == foldedB) << '"' << a << "\" vs \"" << b << '"';
            if (ab != 0) {
                // Without a case difference the two comparisons agree.
                ASSERT_EQ(compareLocale(foldedA, foldedB), ab) << '"' << a << "\" vs \"" << b << '"';
            }
        }
    }
}

}  // namespace
}  // namespace vek::platform
