// Log lines and the server settings.
#include "front/request_log.h"

#include <charconv>
#include <cmath>

#include "store/symbol_tables.h"

namespace vek::front {

namespace {

constexpr double kLongestTimeLimit = 86400;                        // a day; longer is surely a typing error
// answerRequest shifts the accepted value left by 20 to get bytes; at this limit that gives 2^40,
// which still fits a 64-bit size_t.
constexpr std::size_t kLargestMemoryLimit = std::size_t{1} << 20;  // a terabyte, in MB
constexpr std::size_t kMaxFieldBytes = 64;
constexpr std::size_t kMaxCauseBytes = 300;
constexpr std::size_t kMaxProgramBytes = 16;
// Time stamp, program, both fields with their frames, cause, line break.
static_assert(20 + 1 + kMaxProgramBytes + 11 + kMaxFieldBytes + 13 + kMaxFieldBytes + kMaxCauseBytes + 1 <=
              kMaxLogLine);

// Adds one, two or four bytes for c. The cast to unsigned matters where char is signed: a byte
// such as 0xC3 would otherwise be negative and could not index kHex; here it becomes \xc3.
void appendEscaped(std::string& out, char c, bool quoted) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c == '"' && quoted) || c == '\\') {
        out += '\\';
        out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    } else {
        out += c;
    }
}

}  // namespace

std::string escapeForLog(std::string_view text, std::size_t maxBytes, bool quoted) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Must accept exactly the bytes that appendEscaped copies unchanged, or the full text and
        // a cut one would differ in their escapes.
        if (byte >= 0x20 && byte < 0x7f && c != '\\' && (c != '"' || !quoted))
            out += c;
        else
            appendEscaped(out, c, quoted);
    }
    // The limit counts bytes after escaping, so a short text can still need the cut.
    if (out.size() <= maxBytes) return out;
    // Cut: whole escapes up to the room left for "...".
    std::string cut;
    for (char c : text) {
        std::string next;
        appendEscaped(next, c, quoted);
        // Three bytes stay free for the dots, so maxBytes must be at least 3. With a limit of 64,
        // a long run of line breaks keeps 15 escapes of four bytes and ends at 63.
        if (cut.size() + next.size() + 3 > maxBytes) break;
        cut += next;
    }
    return cut + "...";
}

std::string utcTimestamp(std::time_t when) {
    // Days since 1970-01-01 to the civil date (proleptic Gregorian calendar, eras of 400
    // years), without the C library's time zone and locale machinery.
    const int64_t seconds = when;
    int64_t days = seconds / 86400;
    int64_t second = seconds % 86400;
    // Division truncates toward zero, so times before 1970 are moved to the day below: -1 becomes
    // day -1, second 86399, which is 1969-12-31T23:59:59Z.
    if (second < 0) {
        second += 86400;
        --days;
    }
    // Counting years from 1 March puts the leap day last, so it shifts no other month. Traced for
    // day 0: 719468 gives era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, monthFromMarch 10,
    // and so 1970-01-01.
    days += 719468;  // from 1970-01-01 to 0000-03-01
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The corrections take out leap days before dividing by 365: day 1460, a 29 February, stays in
    // year 3 where 1460 / 365 would give 4.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months from March on hold 153 days, which gives the month without a table: dayOfYear 31
    // yields month 1 and day 1, the first of April.
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    // January and February belong to the March-based year before, hence the added one.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    std::string stamp = std::to_string(year);
    // Writes exactly two digits, so value must lie between 0 and 99.
    auto two = [&stamp](char separator, int64_t value) {
        stamp += separator;
        stamp += static_cast<char>('0' + value / 10);
        stamp += static_cast<char>('0' + value % 10);
    };
    two('-', month);
    two('-', day);
    two('T', second / 3600);
    two(':', second / 60 % 60);
    two(':', second % 60);
    stamp += 'Z';
    return stamp;
}

// The text parts are escaped and cut separately, so a line break in a request field cannot start a
// second log line, and a long capFile takes no room from the cause.
std::string formatLogLine(std::time_t when, std::string_view program, std::string_view capFile,
                          std::string_view entryID, std::string_view cause) {
    std::string line = utcTimestamp(when);
    line.reserve(kMaxLogLine);
    line += ' ';
    line += escapeForLog(program, kMaxProgramBytes, false);
    line += " capFile=\"" + escapeForLog(capFile, kMaxFieldBytes, true) + "\"";
    line += " entryID=\"" + escapeForLog(entryID, kMaxFieldBytes, true) + "\": ";
    line += escapeForLog(cause, kMaxCauseBytes, false);
    line += '\n';
    return line;
}

std::string secondsText(double seconds) {
    return store::NumberTable::FormatGeneral(seconds, 6);
}

// An unset or empty variable keeps its default silently; a limit that is refused keeps it too but
// adds a line to problems, which answerRequest writes only when logging is on.
ServerSettings readServerSettings(const platform::EnvLookup& env) {
    ServerSettings settings;
    if (const std::optional<std::string> value = env("VEK_TIME_LIMIT"); value && !value->empty()) {
        const std::string_view text = store::trimView(*value);
        double seconds = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // from_chars stops at the first character it cannot use, so "30s" parses as 30 and is
        // refused only by the comparison with the end of the text. It also reads "inf" and "nan"
        // without an error.
        if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && std::isfinite(seconds) &&
            seconds > 0 && seconds <= kLongestTimeLimit) {
            settings.timeLimitSeconds = seconds;
        } else {
            settings.problems.push_back("VEK_TIME_LIMIT \"" + escapeForLog(*value, kMaxFieldBytes, false) +
                                        "\" is not a number of seconds from 0 to 86400; the limit stays " +
                                        secondsText(settings.timeLimitSeconds) + " s");
        }
    }
    if (const std::optional<std::string> value = env("VEK_MEMORY_LIMIT"); value && !value->empty()) {
        const std::string_view text = store::trimView(*value);
        std::size_t megabytes = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), megabytes);
        // For an unsigned type from_chars takes no minus sign, so "-1" is refused instead of
        // wrapping to a huge limit; a number too large for size_t sets an error code.
        if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && megabytes >= 1 &&
            megabytes <= kLargestMemoryLimit) {
            settings.memoryLimitMegabytes = megabytes;
        } else {
            settings.problems.push_back(
                "VEK_MEMORY_LIMIT \"" + escapeForLog(*value, kMaxFieldBytes, false) +
                "\" is not a whole number of megabytes from 1 to 1048576; the limit stays " +
                std::to_string(settings.memoryLimitMegabytes) + " MB");
        }
    }
    // SameName returns 0 for equal names and ignores letter case, so "OFF" works too; other values
    // leave logging on and report no problem.
    if (const std::optional<std::string> value = env("VEK_LOG");
        value && store::SameName(store::trimView(*value), "off") == 0)
        settings.log = false;
    // Compared untrimmed and only with "0", so a value such as "off" turns the plain machine on.
    if (const std::optional<std::string> value = env("VEK_PLAIN"); value && !value->empty() && *value != "0")
        settings.plain = true;
    return settings;
}

}  // namespace vek::front
