// vek.cgi: the CGI program. The web server starts it once per request; it answers the
// action "/vek" and ends.
#include <exception>
#include <iostream>
#include <memory>

#include "front/web_module.h"
#include "platform/stop_flag.h"

int main() {
    using namespace vek;
    // A web server ends a CGI on its time-out with SIGTERM: the running query stops
    // before its next cell and the request is still answered.
    platform::installStopSignals();
    std::ios::sync_with_stdio(false);

    platform::SystemWaiter waiter;
    std::unique_ptr<front::TWebModule1> module;
    try {
        module = std::make_unique<front::TWebModule1>(waiter);
    } catch (const std::exception& error) {
        // The module is created before the request is read; a failure here (the working
        // directory cannot be set) still gets the framework's error response.
        const char* method = std::getenv("REQUEST_METHOD");
        bool headOnly = method != nullptr && std::string_view(method) == "HEAD";
        platform::sendErrorResponse(std::cout, headOnly, error.what());
        std::cout.flush();
        return 0;
    }
    platform::WebApplication application = module->application();
    int status = application.runCgi(platform::processEnvironment(), std::cin, std::cout);
    std::cout.flush();
    return status;
}
