// vek.cgi: the CGI program. The web server starts it once per request; it answers the
// action "/vek" and ends.
#include <csignal>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>

#include "front/request_log.h"
#include "front/web_module.h"
#include "platform/memory_budget.h"
#include "platform/stop_flag.h"

int main() {
    using namespace vek;
    // A web server ends a CGI on its time-out with SIGTERM: the running query stops
    // before its next cell and the request is still answered.
    platform::installStopSignals();
    // A client that has gone must not end the process before it has logged.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);

    const platform::EnvLookup environment = platform::processEnvironment();
    const front::ServerSettings settings = front::readServerSettings(environment);
    platform::setMemoryBudget(settings.memoryLimitMegabytes << 20);
    front::RequestOptions options;
    options.timeLimitSeconds = settings.timeLimitSeconds;
    options.log = settings.log ? &std::cerr : nullptr;
    options.lastResort = true;
    if (options.log != nullptr)
        for (const std::string& problem : settings.problems)
            std::cerr << front::formatLogLine(std::time(nullptr), "vek.cgi", "", "", problem);

    platform::SystemWaiter waiter;
    std::unique_ptr<front::TWebModule1> module;
    try {
        module =
            std::make_unique<front::TWebModule1>(waiter, std::nullopt, front::standardConverters(), options);
    } catch (const std::exception& error) {
        // The module is created before the request is read; a failure here (the working
        // directory cannot be set) still gets the framework's error response.
        const char* method = std::getenv("REQUEST_METHOD");
        bool headOnly = method != nullptr && std::string_view(method) == "HEAD";
        if (options.log != nullptr)
            std::cerr << front::formatLogLine(std::time(nullptr), "vek.cgi", "", "",
                                              std::string("error response: ") + error.what());
        platform::sendErrorResponse(std::cout, headOnly, error.what());
        std::cout.flush();
        return 0;
    }
    platform::WebApplication application = module->application();
    int status = application.runCgi(environment, std::cin, std::cout);
    std::cout.flush();
    return status;
}
