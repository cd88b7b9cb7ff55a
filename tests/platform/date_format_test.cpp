// The date-time pattern formatter on fixed dates and times: every specifier, the
// minute-after-hour rule, the 12-hour clock, literal text, and day zero.
#include "platform/date_format.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace vek::platform {
namespace {

// Tuesday 5 March 2024, 14:07:09.045.
constexpr DateTime kAfternoon{2024, 3, 5, 14, 7, 9, 45};
// Saturday 30 November 2019, 00:05:00.000.
constexpr DateTime kMidnight{2019, 11, 30, 0, 5, 0, 0};
// Friday 1 January 2010, 09:00:00.000 and 12:30:00.000.
constexpr DateTime kMorning{2010, 1, 1, 9, 0, 0, 0};
// Together with kMidnight this covers the two ends of the 12-hour clock: hour 0 prints as 12 am
// and hour 12 as 12 pm, where a plain remainder by 12 would print 0 for both.
constexpr DateTime kNoon{2010, 1, 1, 12, 30, 0, 0};

// One row: the pattern applied to value must give expected. The name also becomes part of the
// test's name, so it must stay unique even after caseName has replaced its punctuation.
struct FormatCase {
    const char* name;
    const char* pattern;
    DateTime value;
    const char* expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

// Two rules depend on context. An m is the minute only if the last specifier before it was an
// hour: quoted text between them does not matter, but a d, an n or an unknown letter such as x
// makes it the month again. An h uses the 12-hour clock only if an am/pm mark follows before the
// next h, so at 14:07 the pattern h h am/pm gives 14 2 pm. A mark inside quotes is plain text and
// does not count.
const FormatCase kCases[] = {
    {"d", "d", kAfternoon, "5"},
    {"dd", "dd", kAfternoon, "05"},
    {"ddd", "ddd", kAfternoon, "Tue"},
    {"dddd", "dddd", kAfternoon, "Tuesday"},
    {"ddddd short date", "ddddd", kAfternoon, "3/5/2024"},
    {"dddddd long date", "dddddd", kAfternoon, "Tuesday, March 5, 2024"},
    {"m", "m", kAfternoon, "3"},
    {"mm", "mm", kAfternoon, "03"},
    {"mmm", "mmm", kAfternoon, "Mar"},
    {"mmmm", "mmmm", kAfternoon, "March"},
    {"mmmmm is the long name", "mmmmm", kAfternoon, "March"},
    {"yy", "yy", kAfternoon, "24"},
    {"y as yy", "y", kAfternoon, "24"},
    {"yyyy", "yyyy", kAfternoon, "2024"},
    {"yyy as yyyy", "yyy", kAfternoon, "2024"},
    {"two-digit year of 2010", "yy", kMorning, "10"},
    {"h", "h", kMorning, "9"},
    {"hh", "hh", kMorning, "09"},
    {"n", "n", kAfternoon, "7"},
    {"nn", "nn", kAfternoon, "07"},
    {"s", "s", kAfternoon, "9"},
    {"ss", "ss", kAfternoon, "09"},
    {"z", "z", kAfternoon, "45"},
    {"zz", "zz", kAfternoon, "45"},
    {"zzz", "zzz", kAfternoon, "045"},
    {"usual date", "mm/dd/yyyy", kAfternoon, "03/05/2024"},
    {"usual time", "hh:mm:ss", kAfternoon, "14:07:09"},
    {"upper-case letters", "HH:MM DD/MM/YYYY", kAfternoon, "14:07 05/03/2024"},
    {"m after h is the minute", "h:m", kAfternoon, "14:7"},
    {"m after h with text between", "h 'at' mm", kAfternoon, "14 at 07"},
    {"m after another letter is the month", "hh dd mm", kAfternoon, "14 05 03"},
    {"m after n is the month", "hh:nn mm", kAfternoon, "14:07 03"},
    {"a letter that is no specifier ends the hour", "h x mm", kAfternoon, "14 x 03"},
    {"am/pm in the afternoon", "hh:nn am/pm", kAfternoon, "02:07 pm"},
    {"AM/PM keeps its letter case", "h AM/PM", kMorning, "9 AM"},
    {"Am/Pm mixed case", "h Am/Pm", kAfternoon, "2 Pm"},
    {"a/p", "h a/p", kAfternoon, "2 p"},
    {"ampm", "h ampm", kMorning, "9 AM"},
    {"midnight is 12 am", "h:nn am/pm", kMidnight, "12:05 am"},
    {"noon is 12 pm", "h:nn am/pm", kNoon, "12:30 pm"},
    {"midnight on the 24-hour clock", "hh:nn", kMidnight, "00:05"},
    {"am/pm after another h does not count for the first", "h h am/pm", kAfternoon, "14 2 pm"},
    {"am/pm inside quotes does not count", "h 'am/pm'", kAfternoon, "14 am/pm"},
    {"a lone a is copied", "a", kAfternoon, "a"},
    {"aaa", "aaa", kAfternoon, "Tue"},
    {"aaaa", "aaaa", kAfternoon, "Tuesday"},
    {"t short time", "t", kAfternoon, "2:07 PM"},
    {"tt long time", "tt", kAfternoon, "2:07:09 PM"},
    {"c date and time", "c", kAfternoon, "3/5/2024 2:07:09 PM"},
    {"c without a time at midnight", "c", DateTime{2024, 3, 5, 0, 0, 0, 0}, "3/5/2024"},
    {"single-quoted text", "'dd' dd", kAfternoon, "dd 05"},
    {"double-quoted text", "\"mm\"mm", kAfternoon, "mm03"},
    {"unclosed quote runs to the end", "yyyy 'mm", kAfternoon, "2024 mm"},
    {"other characters are copied", "yyyy-mm-dd #1", kAfternoon, "2024-03-05 #1"},
    {"unknown letters are copied", "qx", kAfternoon, "qx"},
    {"empty pattern", "", kAfternoon, ""},
    {"day zero", "dd/mm/yyyy ddd", DateTime{}, "30/12/1899 Sat"},
    {"Saturday", "dddd", kMidnight, "Saturday"},
    {"Friday", "dddd", kMorning, "Friday"},
    {"leap day", "dddd mmmm d", DateTime{2024, 2, 29, 0, 0, 0, 0}, "Thursday February 29"},
};

class DateFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DateFormat, Formats) {
    const FormatCase& c = GetParam();
    // The pattern is added to the message because the test's name shows only the row's
    // description.
    EXPECT_EQ(formatDateTime(c.pattern, c.value), c.expected) << "pattern " << c.pattern;
}

// GoogleTest accepts only letters, digits and underscores in a parameterized test's name, so every
// other character becomes an underscore: "a/p" turns into a_p. Two rows whose names differ only in
// punctuation would collide.
std::string caseName(const ::testing::TestParamInfo<FormatCase>& info) {
    std::string name;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (const char* p = info.param.name; *p != 0; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Platform, DateFormat, ::testing::ValuesIn(kCases), caseName);

// This plain TEST does not use the fixture class above. It runs under the suite name DateFormat,
// while the table's cases run under Platform/DateFormat, so a filter on one does not select the
// other.
TEST(DateFormat, DateOnlyAndTimeOnly) {
    // Dropping the time leaves midnight, with the milliseconds cleared as well.
    const DateTime date = dateOnly(kAfternoon);
    EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn:ss.zzz", date), "2024-03-05 00:00:00.000");
    // Dropping the date leaves day zero, 30 December 1899, the same date that an empty DateTime
    // prints in the table.
    const DateTime time = timeOnly(kAfternoon);
    EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn:ss.zzz", time), "1899-12-30 14:07:09.045");
}

// The result depends on the clock of the machine running the test, so only the range of each field
// can be checked. The year check assumes that the clock is set.
TEST(DateFormat, LocalNowIsAValidDate) {
    const DateTime now = localNow();
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    // A leap second passed on as 60 would fail here.
    EXPECT_LE(now.second, 59);
    EXPECT_LE(now.millisecond, 999);
}

}  // namespace
}  // namespace vek::platform
