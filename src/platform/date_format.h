// Dates and times of day as the system's date built-ins see them: the local clock, and
// formatting with a pattern of the common date-time specifiers, in the US English
// locale (English day and month names, "/" between date parts, ":" between time parts,
// AM and PM).
#pragma once

#include <string>
#include <string_view>

namespace vek::platform {

// A date of the Gregorian calendar and a time of day, as the local clock reads them.
struct DateTime {
    int year = 1899;
    int month = 12;  // 1..12
    int day = 30;    // 1..31
    int hour = 0;    // 0..23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The local date and time now, to the millisecond.
DateTime localNow();

// The date of a value with its time of day zero (midnight).
DateTime dateOnly(const DateTime& value);

// The time of day of a value on day zero of the date-time scale, 30 December 1899: a
// time of day formatted with date specifiers shows that date.
DateTime timeOnly(const DateTime& value);

// Day of the week, 1 = Sunday .. 7 = Saturday.
int dayOfWeek(const DateTime& value);

// The value formatted with pattern. Specifier letters are case-insensitive; a run of the
// same letter is one specifier:
//   d     day, no leading zero            dd    day, two digits
//   ddd   short day name (Sun)            dddd  long day name (Sunday)
//   ddddd short date (m/d/yyyy)           dddddd long date (dddd, mmmm d, yyyy)
//   m     month, no leading zero          mm    month, two digits
//   mmm   short month name (Jan)          mmmm  long month name (January)
//   yy    year, two digits                yyyy  year, four digits (y: as yy, yyy: as yyyy)
//   h     hour, no leading zero           hh    hour, two digits
//   n     minute, no leading zero         nn    minute, two digits
//   s     second, no leading zero         ss    second, two digits
//   z     millisecond, no leading zeros   zzz   millisecond, three digits (zz: two at least)
//   t     short time (h:mm AMPM)          tt    long time (h:mm:ss AMPM)
//   c     short date, then " " and the long time unless the time is midnight
//   am/pm "am" or "pm" in the pattern's own letter case; a/p: "a" or "p"
//   ampm  "AM" or "PM"                    aaa, aaaa  short and long day name
//   /     date separator (/)              :     time separator (:)
//   '...' and "..."  the text between the quotes, as it is
// An m or mm whose previous letter in the pattern is an h (other characters and quoted
// text in between do not count) gives the minute instead of the month. An hour is on the
// 12-hour clock when the first "a" after it (outside quotes, before any further h)
// begins am/pm, a/p or ampm. Every other character is copied.
std::string formatDateTime(std::string_view pattern, const DateTime& value);

}  // namespace vek::platform
