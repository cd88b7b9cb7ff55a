// Log lines and the settings read from the environment.
#include "front/request_log.h"

#include <gtest/gtest.h>

#include <map>

namespace vek::front {
namespace {

// The limit applies to the escaped text, dots included. "abcdefghijk" has 11 characters for a
// limit of 10, so 7 are kept and "..." fills the rest. In the last case \x01 becomes four
// characters: after "abcde" it would reach 9, past the 7 left beside the dots, so it is dropped
// whole.
TEST(RequestLog, EscapesWhatALogLineMustNotHoldAndCutsLongTexts) {
    const struct {
        std::string text;
        std::size_t max;
        // When true, double quotes and backslashes get a backslash, so the text can stand between
        // quotes in a line; when false, a double quote stays as it is.
        bool quoted;
        std::string expected;
    } cases[] = {
        {"plain text", 100, true, "plain text"},
        {"tab\there, line\r\nbreak", 100, false, "tab\\x09here, line\\x0d\\x0abreak"},
        {"caf\xc3\xa9 \x7f", 100, false, "caf\\xc3\\xa9 \\x7f"},
        {"say \"hi\" \\ there", 100, true, "say \\\"hi\\\" \\\\ there"},
        {"say \"hi\"", 100, false, "say \"hi\""},
        {"abcdefghij", 10, false, "abcdefghij"},
        {"abcdefghijk", 10, false, "abcdefg..."},
        // An escape is never split by the cut.
        {"abcde\x01xyz", 10, false, "abcde..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string escaped = escapeForLog(c.text, c.max, c.quoted);
        EXPECT_EQ(escaped, c.expected);
        EXPECT_LE(escaped.size(), c.max);
    }
}

TEST(RequestLog, TimesInUtc) {
    // The times sit on calendar edges: the last second of a day, the leap days of 2000 and 2024,
    // 2100, which has no leap day, and a second before the epoch.
    const std::pair<std::time_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},           {86399, "1970-01-01T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},   {1709251199, "2024-02-29T23:59:59Z"},
        {1797468192, "2026-12-17T00:43:12Z"},  {4107542400, "2100-03-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
    };
    for (const auto& [when, text] : cases) EXPECT_EQ(utcTimestamp(when), text) << when;
}

TEST(RequestLog, OneLineWithTheTimeTheFieldsAndTheCause) {
    EXPECT_EQ(
        formatLogLine(1797468192, "vek.cgi", "shop.VekRun", "all", "time limit of 30 s reached"),
        "2026-12-17T00:43:12Z vek.cgi capFile=\"shop.VekRun\" entryID=\"all\": time limit of 30 s reached\n");
    // Hostile fields stay on one line and within the bound.
    const std::string line =
        formatLogLine(0, "vek.cgi", std::string(5000, '\n'), "x\"y", std::string(5000, 'c'));
    // The first newline must also be the last character, so 5000 newlines in capFile cannot start
    // a second line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_LE(line.size(), kMaxLogLine);
    // entryID follows the overlong capFile and still appears whole, so a long field must not push
    // out the ones after it.
    EXPECT_NE(line.find("entryID=\"x\\\"y\""), std::string::npos) << line;
}

TEST(ServerSettings, ReadFromTheEnvironmentWithDefaults) {
    const struct {
        std::map<std::string, std::string> env;
        double seconds;
        std::size_t megabytes;
        bool log;
        // How many variables are refused; each refused one leaves its default in place. An empty
        // value counts as unset and is no problem, while 0 is refused for both limits. The upper
        // bounds are inclusive: 86400 passes, 86401 does not.
        std::size_t problems;
        bool plain;
    } cases[] = {
        {{}, 30, 256, true, 0, false},
        {{{"VEK_TIME_LIMIT", "5"}, {"VEK_MEMORY_LIMIT", "64"}}, 5, 64, true, 0, false},
        {{{"VEK_TIME_LIMIT", " 0.5 "}, {"VEK_LOG", "OFF"}}, 0.5, 256, false, 0, false},
        {{{"VEK_LOG", "on"}}, 30, 256, true, 0, false},
        {{{"VEK_TIME_LIMIT", ""}, {"VEK_MEMORY_LIMIT", ""}}, 30, 256, true, 0, false},
        {{{"VEK_TIME_LIMIT", "0"}, {"VEK_MEMORY_LIMIT", "0"}}, 30, 256, true, 2, false},
        {{{"VEK_TIME_LIMIT", "-1"}, {"VEK_MEMORY_LIMIT", "-1"}}, 30, 256, true, 2, false},
        {{{"VEK_TIME_LIMIT", "30s"}, {"VEK_MEMORY_LIMIT", "1.5"}}, 30, 256, true, 2, false},
        {{{"VEK_TIME_LIMIT", "86401"}, {"VEK_MEMORY_LIMIT", "1048577"}}, 30, 256, true, 2, false},
        {{{"VEK_TIME_LIMIT", "86400"}, {"VEK_MEMORY_LIMIT", "1048576"}}, 86400, 1048576, true, 0, false},
        {{{"VEK_TIME_LIMIT", "nan"}, {"VEK_MEMORY_LIMIT", "lots"}}, 30, 256, true, 2, false},
        {{{"VEK_PLAIN", "1"}}, 30, 256, true, 0, true},
        {{{"VEK_PLAIN", "yes"}}, 30, 256, true, 0, true},
        {{{"VEK_PLAIN", "0"}}, 30, 256, true, 0, false},
        {{{"VEK_PLAIN", ""}}, 30, 256, true, 0, false},
    };
    for (const auto& c : cases) {
        // An absent variable gives nullopt, which keeps it distinct from one set to an empty text.
        const platform::EnvLookup env = [&c](std::string_view name) -> std::optional<std::string> {
            const auto found = c.env.find(std::string(name));
            if (found == c.env.end()) return std::nullopt;
            return found->second;
        };
        const ServerSettings settings = readServerSettings(env);
        EXPECT_EQ(settings.timeLimitSeconds, c.seconds);
        EXPECT_EQ(settings.memoryLimitMegabytes, c.megabytes);
        EXPECT_EQ(settings.log, c.log);
        EXPECT_EQ(settings.problems.size(), c.problems);
        EXPECT_EQ(settings.plain, c.plain);
    }
}

}  // namespace
}  // namespace vek::front
