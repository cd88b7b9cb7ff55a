// answerRequest: one request from its variables and body to its response and log lines,
// as vek.cgi answers it in either of its modes: a CGI program (a process per request)
// or a FastCGI worker (a process serving request after request).
#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "front/web_module.h"
#include "platform/cgi_request.h"

namespace vek::component {
class ImageCache;
}

namespace vek::front {

// What the process around the request provides.
struct RequestHost {
    LastResort lastResort = LastResort::AnswerAndEnd;
    // The images a worker keeps between requests; nullptr reads each image file.
    component::ImageCache* images = nullptr;
};

// Reads the settings (VEK_TIME_LIMIT, VEK_MEMORY_LIMIT, VEK_LOG, VEK_PLAIN) and the
// request through env and in, sets the memory budget, answers on out with a module of its
// own and writes the request's log lines on log. The module is prepared (a fresh one,
// made by prepareModule since the last request ended) or made here, and handed back
// used: the caller drops it, a worker once the response has gone, and nothing of the
// request's runs outlives it but what they wrote to files.
[[nodiscard]] std::unique_ptr<TWebModule1> answerRequest(const platform::EnvLookup& env, std::istream& in,
                                                       std::ostream& out, std::ostream& log, const RequestHost& host,
                                                       std::unique_ptr<TWebModule1> prepared = nullptr);

// A fresh module for the next request, made ahead of it; nullptr when it cannot be made
// (answerRequest then makes one and answers the failure).
std::unique_ptr<TWebModule1> prepareModule();

}  // namespace vek::front
