// Matching converter output against expected facts in which the generated names are
// written as placeholders: {F} and {P} stand for given names, {C1}, {C2}, ... for names
// the converter drew. Each placeholder must be a generated name (a letter a-y and 15
// lowercase hex digits); the same placeholder must be the same name throughout, and
// different placeholders different names.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vek::convert::testing {

inline bool isGeneratedName(std::string_view name) {
    if (name.size() != 16 || name[0] < 'a' || name[0] > 'y') return false;
    for (char c : name.substr(1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Empty when `actual` matches the expected lines joined by CR LF; otherwise a reason.
inline std::string matchFacts(std::string_view actual, const std::vector<std::string>& expectedLines,
                              std::map<std::string, std::string> names = {}) {
    std::string expected;
    for (std::size_t i = 0; i < expectedLines.size(); ++i) {
        if (i > 0) expected += "\r\n";
        expected += expectedLines[i];
    }
    std::set<std::string> used;
    for (const auto& entry : names)
        used.insert(entry.second);
    std::size_t a = 0, e = 0;
    while (e < expected.size()) {
        if (expected[e] == '{') {
            const std::size_t close = expected.find('}', e);
            const std::string placeholder = expected.substr(e + 1, close - e - 1);
            e = close + 1;
            auto known = names.find(placeholder);
            if (known != names.end()) {
                if (actual.substr(a, known->second.size()) != known->second)
                    return "{" + placeholder + "} differs at " + std::to_string(a);
                a += known->second.size();
                continue;
            }
            const std::string drawn(actual.substr(a, 16));
            if (!isGeneratedName(drawn))
                return "no generated name for {" + placeholder + "} at " + std::to_string(a);
            if (!used.insert(drawn).second) return "{" + placeholder + "} repeats another name";
            names[placeholder] = drawn;
            a += 16;
            continue;
        }
        if (a >= actual.size() || actual[a] != expected[e])
            return "differs at " + std::to_string(a) + ": expected\n" + expected + "\ngot\n" +
                   std::string(actual);
        ++a;
        ++e;
    }
    if (a != actual.size()) return "extra text: " + std::string(actual.substr(a));
    return "";
}

}  // namespace vek::convert::testing
