// vek.cgi: the program a web server runs for the action "/vek". Started as a CGI program
// it answers one request and ends; started by a FastCGI server (a listening socket on its
// standard input) it is a worker that answers request after request.
#include <csignal>
#include <iostream>

#include "front/fastcgi_worker.h"
#include "front/request_host.h"
#include "platform/stop_flag.h"

int main() {
    using namespace vek;
    // A client that has gone must not end the process before it has logged.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    if (front::startedAsFastCgiWorker()) return front::serveFastCgi();

    // A web server ends a CGI on its time-out with SIGTERM: the running query stops
    // before its next cell and the request is still answered.
    platform::installStopSignals();
    const auto answered = front::answerRequest(platform::processEnvironment(), std::cin, std::cout, std::cerr,
                                               front::RequestHost{.lastResort = front::LastResort::AnswerAndEnd});
    return 0;
}
