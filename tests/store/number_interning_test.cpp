// Interning computed numbers: the shortcuts for integers (direct rendering, remembered
// indices of small integers) must give the entry that the general format's text names,
// also after stored texts have overwritten entries.
#include <string>

#include <gtest/gtest.h>

#include "store/symbol_tables.h"

namespace vek::store {
namespace {

TEST(NumberInterning, ComputedNumbersNameTheEntryOfTheirGeneralFormat) {
    // Integers on both sides of the shortcuts' limits, and values that take the general
    // path.
    const double values[] = {0.0,  -0.0, 1, 7, 4095, 4096, -1, -4096, 9999999999.0, -9999999999.0,
                             1e10, 123456789012.0, 2.5, -7.25, 1e-7};
    NumberTable numbers;
    for (double value : values) {
        SCOPED_TRACE(NumberTable::FormatNumber(value));
        const int32_t index = numbers.InternNumber(value);
        ASSERT_GT(index, 0);
        EXPECT_EQ(numbers.NumberText(index), NumberTable::FormatNumber(value));
        // Asking again, through the number or its text, gives the same entry.
        EXPECT_EQ(numbers.InternNumber(value), index);
        EXPECT_EQ(numbers.InternNumberText(NumberTable::FormatNumber(value)), index);
    }
}

TEST(NumberInterning, AnOverwrittenEntryIsNotFoundAgainForItsOldNumber) {
    NumberTable numbers;
    EXPECT_EQ(numbers.InternNumber(7), 1);
    EXPECT_EQ(numbers.InternNumber(8), 2);
    // An image store replaces entry 1: 7 is no longer there, and 8 is now at index 1.
    numbers.StoreNumberText(1, "8");
    EXPECT_EQ(numbers.InternNumber(8), 1);
    EXPECT_EQ(numbers.InternNumber(7), 3);
    EXPECT_EQ(numbers.NumberText(3), "7");
    numbers.reset();
    EXPECT_EQ(numbers.InternNumber(8), 1);
    EXPECT_EQ(numbers.NumberText(1), "8");
}

}  // namespace
}  // namespace vek::store
