// Builds CgiRequest objects from a map of CGI variables and a body text.
#pragma once

#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/cgi_request.h"

namespace vek::platform::testing {

using Environment = std::map<std::string, std::string, std::less<>>;

inline EnvLookup lookupIn(const Environment& environment) {
    return [environment](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
}

inline CgiRequest makeRequest(const Environment& environment, const std::string& body = {}) {
    std::istringstream in(body);
    return CgiRequest(lookupIn(environment), in);
}

}  // namespace vek::platform::testing
