// Interning computed numbers: whole numbers of small magnitude are held in the cell's
// word, the others get the entry that their general format's text names (integers up to
// ten digits rendered directly), also after stored texts have overwritten entries; either
// way a number's text is its general format's.
#include <string>

#include <gtest/gtest.h>

#include "store/symbol_tables.h"

namespace vek::store {
namespace {

TEST(NumberInterning, ComputedNumbersHaveTheTextOfTheirGeneralFormat) {
    // Whole numbers on both sides of the held range and of the direct rendering's limits,
    // values that round to a whole number in ten digits, and values that take the general
    // path. held: the number is kept in the cell's word, without an entry.
    constexpr double kHeld = NumberTable::kHeldLimit;
    struct Case {
        double value;
        bool held;
    };
    const Case cases[] = {{0.0, true},           {-0.0, true},          {1, true},
                          {7, true},             {4096, true},          {-1, true},
                          {-4096, true},         {kHeld - 1, true},     {-(kHeld - 1), true},
                          {kHeld, false},        {-kHeld, false},       {9999999999.0, false},
                          {-9999999999.0, false}, {1e10, false},        {123456789012.0, false},
                          {2.5, false},          {-7.25, false},        {1e-7, false},
                          {1.00000000001, true}, {0.1 + 0.2, false},    {1e300, false}};
    NumberTable numbers;
    for (const Case& each : cases) {
        const std::string text = NumberTable::FormatNumber(each.value);
        SCOPED_TRACE(text);
        const int32_t word = numbers.InternNumber(each.value);
        const int32_t entries = numbers.count();
        EXPECT_EQ(NumberTable::HoldsNumber(word), each.held);
        EXPECT_EQ(numbers.Spelling(word).view(), text);
        EXPECT_EQ(numbers.NumberValue(word), NumberTable::ParseNumber(text));
        // Asking again gives the same word, and nothing new in the table.
        EXPECT_EQ(numbers.InternNumber(each.value), word);
        EXPECT_EQ(numbers.count(), entries);
        if (!each.held) {
            ASSERT_GT(word, 0);
            EXPECT_EQ(numbers.NumberText(word), text);
            EXPECT_EQ(numbers.InternNumberText(text), word);
        }
    }
    // The entries are those of the numbers that are not held, one each.
    int32_t notHeld = 0;
    for (const Case& each : cases) notHeld += each.held ? 0 : 1;
    EXPECT_EQ(numbers.count(), notHeld);
}

// A held number and an entry with the same text are the same number: equal values, equal
// texts (a source text such as "3" keeps its entry).
TEST(NumberInterning, AHeldNumberEqualsTheEntryOfItsText) {
    NumberTable numbers;
    const int32_t entry = numbers.InternNumberText("3");
    const int32_t held = numbers.InternNumber(3);
    EXPECT_GT(entry, 0);
    EXPECT_TRUE(NumberTable::HoldsNumber(held));
    EXPECT_EQ(numbers.NumberValue(held), numbers.NumberValue(entry));
    EXPECT_EQ(numbers.Spelling(held), numbers.Spelling(entry));
    EXPECT_EQ(numbers.count(), 1);
}

TEST(NumberInterning, AnOverwrittenEntryIsNotFoundAgainForItsOldNumber) {
    NumberTable numbers;
    EXPECT_EQ(numbers.InternNumber(7.5), 1);
    EXPECT_EQ(numbers.InternNumber(8.5), 2);
    // An image store replaces entry 1: 7.5 is no longer there, and 8.5 is now at index 1.
    numbers.StoreNumberText(1, "8.5");
    EXPECT_EQ(numbers.InternNumber(8.5), 1);
    EXPECT_EQ(numbers.InternNumber(7.5), 3);
    EXPECT_EQ(numbers.NumberText(3), "7.5");
    numbers.reset();
    EXPECT_EQ(numbers.InternNumber(8.5), 1);
    EXPECT_EQ(numbers.NumberText(1), "8.5");
}

}  // namespace
}  // namespace vek::store
