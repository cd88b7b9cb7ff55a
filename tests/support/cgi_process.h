// Runs a CGI program as a real process with a given environment and request body, and
// splits what it wrote into status, headers and body.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace vek::testing {

struct CgiResult {
    int exitStatus = -1;      // exit code, or -signal when killed
    std::string raw;          // everything written to standard output
    std::string err;          // everything written to standard error (the log)
    double seconds = 0;       // until the process ended
    long peakResidentKb = 0;
    std::string statusLine;   // e.g. "200 OK"
    std::map<std::string, std::string> headers;
    std::string body;
};

// Runs the command line argv with exactly the variables in env, writes body to its
// standard input, and collects its standard output.
inline CgiResult runCgiCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                               const std::string& body = {}, int timeoutSeconds = 60,
                               std::optional<LateSignal> lateSignal = std::nullopt) {
    ProcessResult process = runProcess(argv, env, body, timeoutSeconds, lateSignal);
    CgiResult result;
    result.exitStatus = process.exitStatus;
    result.raw = std::move(process.out);
    result.err = std::move(process.err);
    result.seconds = process.seconds;
    result.peakResidentKb = process.peakResidentKb;
    std::size_t end = result.raw.find("\r\n\r\n");
    std::string head = end == std::string::npos ? result.raw : result.raw.substr(0, end);
    result.body = end == std::string::npos ? std::string() : result.raw.substr(end + 4);
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t eol = head.find("\r\n", pos);
        if (eol == std::string::npos) eol = head.size();
        std::string line = head.substr(pos, eol - pos);
        std::size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 2);
            if (name == "Status") result.statusLine = value;
            result.headers[name] = value;
        }
        pos = eol + 2;
    }
    return result;
}

// Runs the CGI program with exactly the variables in env and body on its standard input.
inline CgiResult runCgi(const std::string& program, const std::map<std::string, std::string>& env,
                        const std::string& body = {}, int timeoutSeconds = 60,
                        std::optional<LateSignal> lateSignal = std::nullopt) {
    return runCgiCommand({program}, env, body, timeoutSeconds, lateSignal);
}

}  // namespace vek::testing
