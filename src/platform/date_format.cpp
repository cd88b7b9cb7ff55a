// The local clock and the date-time pattern formatter.
#include "platform/date_format.h"

#include <array>
#include <ctime>
#include <utility>

namespace vek::platform {

namespace {

// Sunday is first because nameAt takes the 1-based result of dayOfWeek, where 1 is Sunday.
constexpr std::array<std::string_view, 7> kShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kLongMonthNames{"January",   "February", "March",    "April",
                                                           "May",       "June",     "July",     "August",
                                                           "September", "October",  "November", "December"};

constexpr std::string_view kShortDateFormat = "m/d/yyyy";
constexpr std::string_view kLongDateFormat = "dddd, mmmm d, yyyy";
constexpr std::string_view kShortTimeFormat = "h:mm AMPM";
constexpr std::string_view kLongTimeFormat = "h:mm:ss AMPM";
constexpr std::string_view kTimeAM = "AM";
constexpr std::string_view kTimePM = "PM";
constexpr char kDateSeparator = '/';
constexpr char kTimeSeparator = ':';

// The named formats above are expanded at most this many levels deep; they hold no
// named format themselves, so the limit only guards against a change to them.
constexpr int kMaxFormatLevel = 2;

// Changes only A to Z, whatever the C locale; bytes outside ASCII pass through unchanged.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether text holds word at position at, ignoring ASCII letter case.
bool hasAt(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lowerAscii(text[at + i]) != lowerAscii(word[i])) return false;
    return true;
}

// Digits is a minimum width: 7 with 2 digits gives "07", while 123 with 2 digits stays "123".
void appendNumber(std::string& out, int number, std::size_t digits) {
    const std::string text = std::to_string(number);
    if (text.size() < digits) out.append(digits - text.size(), '0');
    out += text;
}

template <std::size_t N>
std::string_view nameAt(const std::array<std::string_view, N>& names, int oneBased) {
    // An index out of range gives an empty name, so a month of 13 adds nothing to the output
    // instead of reading past the array.
    if (oneBased < 1 || oneBased > static_cast<int>(N)) return {};
    return names[static_cast<std::size_t>(oneBased - 1)];
}

// An hour is on the 12-hour clock when the first "a" after it, outside quotes and before
// another h, begins one of the am/pm specifiers.
bool twelveHourClockAfter(std::string_view pattern, std::size_t from) {
    // Holds the quote character that opened the text, so that the other kind of quote inside it is
    // plain text.
    char openQuote = 0;
    for (std::size_t i = from; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (openQuote != 0) {
            if (c == openQuote) openQuote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            openQuote = c;
        } else if (c == 'a' || c == 'A') {
            // The first "a" decides, even when it begins something else: in "h aaa am/pm" the hour
            // stays on the 24-hour clock because "aaa" is a day name.
            return hasAt(pattern, i, "am/pm") || hasAt(pattern, i, "a/p") || hasAt(pattern, i, "ampm");
        } else if (c == 'h' || c == 'H') {
            // A later hour takes over the am/pm that follows it: in "h h ampm" only the second
            // hour is on the 12-hour clock.
            return false;
        }
    }
    return false;
}

// Nested calls of append all add to the same out, so a named format lands in place within the
// pattern around it. The formatter keeps a reference to the value, which must outlive it.
class Formatter {
  public:
    explicit Formatter(const DateTime& value) : value_(value) {}

    // The caller's pattern runs at level 0 and a named format at level 1; at level 2 the call
    // returns without output. Each call has its own lastLetter, so an h in the outer pattern does
    // not affect an m in a named format.
    void append(std::string_view pattern, int level) {
        if (level >= kMaxFormatLevel) return;
        char lastLetter = ' ';  // the previous letter of this pattern, lower case
        std::size_t i = 0;
        while (i < pattern.size()) {
            const char starter = pattern[i];
            char token = lowerAscii(starter);
            if (isLetter(starter)) {
                // The changed token is also what gets remembered, so only the first m run after an
                // hour means minutes: in "h:mm:mm" the second mm follows an n and gives the month.
                if (token == 'm' && lastLetter == 'h') token = 'n';
                lastLetter = token;
            }
            // A run of the same letter, whatever its case.
            std::size_t count = 1;
            // The run is matched against starter and not token, because an m read as minutes has
            // token 'n' while the pattern still holds m's.
            if (isLetter(starter))
                while (i + count < pattern.size() && lowerAscii(pattern[i + count]) == lowerAscii(starter))
                    ++count;
            switch (token) {
                case 'y':
                    // 2005 gives "05" for y or yy, and "2005" for longer runs.
                    if (count <= 2)
                        appendNumber(out, value_.year % 100, 2);
                    else
                        appendNumber(out, value_.year, 4);
                    break;
                case 'm':
                    if (count <= 2)
                        appendNumber(out, value_.month, count);
                    else
                        out += nameAt(count == 3 ? kShortMonthNames : kLongMonthNames, value_.month);
                    break;
                case 'd':
                    if (count <= 2)
                        appendNumber(out, value_.day, count);
                    else if (count == 3)
                        out += nameAt(kShortDayNames, dayOfWeek(value_));
                    else if (count == 4)
                        out += nameAt(kLongDayNames, dayOfWeek(value_));
                    else
                        append(count == 5 ? kShortDateFormat : kLongDateFormat, level + 1);
                    break;
                case 'h': {
                    int hour = value_.hour;
                    // The search starts behind this run, since one of its own h's would end it at
                    // once.
                    if (twelveHourClockAfter(pattern, i + count)) {
                        // Hour 0 becomes 12, 12 stays as it is and 13 becomes 1.
                        if (hour == 0)
                            hour = 12;
                        else if (hour > 12)
                            hour -= 12;
                    }
                    // A longer run is still consumed whole but pads to two digits at most, so
                    // "hhh" prints the same as "hh".
                    appendNumber(out, hour, count > 2 ? 2 : count);
                    break;
                }
                case 'n':
                    appendNumber(out, value_.minute, count > 2 ? 2 : count);
                    break;
                case 's':
                    appendNumber(out, value_.second, count > 2 ? 2 : count);
                    break;
                case 'z':
                    // The count only sets the padding: 7 ms gives "7" for z and "007" for zzz.
                    appendNumber(out, value_.millisecond, count > 3 ? 3 : count);
                    break;
                case 't':
                    append(count == 1 ? kShortTimeFormat : kLongTimeFormat, level + 1);
                    break;
                case 'c':
                    // On day zero at 14:05:09 this gives "12/30/1899 2:05:09 PM".
                    append(kShortDateFormat, level + 1);
                    if (value_.hour != 0 || value_.minute != 0 || value_.second != 0) {
                        out += ' ';
                        append(kLongTimeFormat, level + 1);
                    }
                    break;
                case 'a':
                    // Replaces the run length, because these specifiers mix letters: the run in
                    // "am/pm" is 1 long, but all 5 characters must be skipped.
                    count = appendAmPm(pattern, i);
                    break;
                case '/':
                    out += kDateSeparator;
                    break;
                case ':':
                    out += kTimeSeparator;
                    break;
                case '\'':
                case '"': {
                    // Only the same kind of quote closes the text; without one, the rest of the
                    // pattern is copied.
                    const std::size_t close = pattern.find(starter, i + 1);
                    const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
                    out.append(pattern.substr(i + 1, end - i - 1));
                    // Counts both quotes as well: 'at' in quotes takes 4 characters. An unclosed
                    // text has no closing quote to skip, and adding one would step past the
                    // pattern.
                    count = (close == std::string_view::npos ? end : end + 1) - i;
                    break;
                }
                default:
                    // Any other character is copied; so is every letter of a run of one
                    // that is no specifier.
                    out.append(pattern.substr(i, count));
                    break;
            }
            // Count is at least 1 in every branch, which is what makes the loop end.
            i += count;
        }
    }

    std::string out;

  private:
    // The specifier that begins with "a" at position at; the number of pattern
    // characters it takes.
    std::size_t appendAmPm(std::string_view pattern, std::size_t at) {
        // Noon, hour 12, counts as PM and midnight, hour 0, as AM.
        const bool afternoon = value_.hour >= 12;
        if (hasAt(pattern, at, "am/pm")) {
            // The text is cut from the pattern itself to keep its letter case: at 15:00 "Am/pM"
            // gives "pM", from offset 3.
            out.append(pattern.substr(at + (afternoon ? 3 : 0), 2));
            return 5;
        }
        if (hasAt(pattern, at, "a/p")) {
            out.append(pattern.substr(at + (afternoon ? 2 : 0), 1));
            return 3;
        }
        if (hasAt(pattern, at, "ampm")) {
            out += afternoon ? kTimePM : kTimeAM;
            return 4;
        }
        // Tested before "aaa", which would otherwise match the first three letters and leave the
        // fourth to be copied.
        if (hasAt(pattern, at, "aaaa")) {
            out += nameAt(kLongDayNames, dayOfWeek(value_));
            return 4;
        }
        if (hasAt(pattern, at, "aaa")) {
            out += nameAt(kShortDayNames, dayOfWeek(value_));
            return 3;
        }
        // An "a" that begins no specifier is copied alone, and the next character is examined
        // afresh.
        out += pattern[at];
        return 1;
    }

    const DateTime& value_;
};

}  // namespace

DateTime localNow() {
    timespec now{};
    // One reading supplies both the seconds and the milliseconds, so the two cannot come from
    // different instants.
    std::timespec_get(&now, TIME_UTC);
    std::tm local{};
    const std::time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    DateTime value;
    // The C library counts years from 1900 and months from 0.
    value.year = local.tm_year + 1900;
    value.month = local.tm_mon + 1;
    value.day = local.tm_mday;
    value.hour = local.tm_hour;
    value.minute = local.tm_min;
    // A leap second reads as the last second of its minute.
    value.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    value.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return value;
}

// The time fields keep their zero defaults from DateTime.
DateTime dateOnly(const DateTime& value) {
    DateTime date;
    date.year = value.year;
    date.month = value.month;
    date.day = value.day;
    return date;
}

DateTime timeOnly(const DateTime& value) {
    DateTime time;  // day zero
    time.hour = value.hour;
    time.minute = value.minute;
    time.second = value.second;
    time.millisecond = value.millisecond;
    return time;
}

int dayOfWeek(const DateTime& value) {
    // Sakamoto's method: 0 = Sunday.
    static constexpr int kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // Keeps the index into the offset table within 0 to 11 for any month value.
    const int month = value.month < 1 ? 1 : (value.month > 12 ? 12 : value.month);
    // January and February count with the year before, so that a leap day falls at the end of the
    // counted year.
    const int year = month < 3 ? value.year - 1 : value.year;
    // For 30 December 1899: 1899 + 474 - 18 + 4 + 4 + 30 = 2393, and 2393 % 7 = 6, which returns
    // 7, Saturday.
    int day = (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[month - 1] + value.day) % 7;
    // The remainder takes the sign of the sum, so a negative sum has to be brought back into 0 to
    // 6.
    if (day < 0) day += 7;
    return day + 1;
}

std::string formatDateTime(std::string_view pattern, const DateTime& value) {
    Formatter formatter(value);
    formatter.append(pattern, 0);
    // A member is not moved from implicitly on return; without std::move the text would be copied.
    return std::move(formatter.out);
}

}  // namespace vek::platform
