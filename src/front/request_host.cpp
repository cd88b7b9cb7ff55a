// One request through a module of its own.
#include "front/request_host.h"

#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "platform/event.h"
#include "platform/memory_budget.h"

namespace vek::front {

namespace {

// The bounded wait of every module's action; it keeps no state.
platform::SystemWaiter& systemWaiter() {
    static platform::SystemWaiter waiter;
    return waiter;
}

}  // namespace

std::unique_ptr<TWebModule1> prepareModule() {
    try {
        return std::make_unique<TWebModule1>(systemWaiter(), std::nullopt, standardConverters());
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<TWebModule1> answerRequest(const platform::EnvLookup& env, std::istream& in, std::ostream& out,
                                           std::ostream& log, const RequestHost& host,
                                           std::unique_ptr<TWebModule1> prepared) {
    const ServerSettings settings = readServerSettings(env);
    platform::setMemoryBudget(settings.memoryLimitMegabytes << 20);
    RequestOptions options;
    options.timeLimitSeconds = settings.timeLimitSeconds;
    options.log = settings.log ? &log : nullptr;
    options.lastResort = host.lastResort;
    options.plain = settings.plain;
    options.images = host.images;
    if (options.log != nullptr) {
        for (const std::string& problem : settings.problems)
            log << formatLogLine(std::time(nullptr), "vek.cgi", "", "", problem);
        log.flush();
    }

    std::unique_ptr<TWebModule1> module = std::move(prepared);
    try {
        if (module)
            module->applyOptions(options);
        else
            module = std::make_unique<TWebModule1>(systemWaiter(), std::nullopt, standardConverters(), options);
    } catch (const std::exception& error) {
        // The module is created before the request is read; a failure here (the working
        // directory cannot be set) still gets the framework's error response.
        const bool headOnly = env("REQUEST_METHOD").value_or(std::string()) == "HEAD";
        if (options.log != nullptr) {
            log << formatLogLine(std::time(nullptr), "vek.cgi", "", "", std::string("error response: ") + error.what());
            log.flush();
        }
        platform::sendErrorResponse(out, headOnly, error.what());
        out.flush();
        return nullptr;
    }
    module->application().runCgi(env, in, out);
    out.flush();
    return module;
}

}  // namespace vek::front
