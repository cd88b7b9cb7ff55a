// The request log: one line on standard error (which web servers put in their error
// log) for every answer that is not a success, and the settings that a web server gives
// vek.cgi through its environment.
//
// A line reads
//   2026-12-17T01:43:12Z vek.cgi capFile="catalog.VekRun" entryID="all": time limit of 30 s reached
// with the time in UTC, the two fields as the request sent them, and the cause in plain
// words. Bytes outside printable ASCII, the double quote and the backslash are escaped
// (\xNN, \", \\; the double quote only inside the quoted fields), and each part is cut,
// so that a line stays within kMaxLogLine bytes.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cgi_request.h"

namespace vek::front {

inline constexpr std::size_t kMaxLogLine = 512;
inline constexpr double kDefaultTimeLimitSeconds = 30;  // the wait of the action
inline constexpr std::size_t kDefaultMemoryLimitMegabytes = 256;

// text with the bytes that a log line must not hold escaped (the double quote too when
// the text stands between quotes), cut to at most maxBytes bytes (an escape is never
// split; a cut text ends in "...").
std::string escapeForLog(std::string_view text, std::size_t maxBytes, bool quoted);

// The time as the log writes it, in UTC: 2026-12-17T01:23:12Z.
std::string utcTimestamp(std::time_t when);

// One log line, with its line break.
std::string formatLogLine(std::time_t when, std::string_view program, std::string_view capFile,
                          std::string_view entryID, std::string_view cause);

// The settings that vek.cgi reads from its environment.
struct ServerSettings {
    double timeLimitSeconds = kDefaultTimeLimitSeconds;               // VEK_TIME_LIMIT
    std::size_t memoryLimitMegabytes = kDefaultMemoryLimitMegabytes;  // VEK_MEMORY_LIMIT
    bool log = true;                                                  // VEK_LOG (off silences)
    bool plain = false;  // VEK_PLAIN: set and not "0" runs every program on the plain machine
    // A line for each setting that could not be read and was left at its default.
    std::vector<std::string> problems;
};
ServerSettings readServerSettings(const platform::EnvLookup& env);

// A number of seconds as the causes write it: "30", "2.5".
std::string secondsText(double seconds);

}  // namespace vek::front
