// WebApplication: the small web framework of the CGI program. It dispatches a request to
// the action registered for its path, sends the response the action leaves behind, and
// turns an exception that leaves an action into an error response.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/cgi_request.h"
#include "platform/cgi_response.h"

namespace vek::platform {

// An action. handled is preset to true; an action that clears it and sends nothing is
// answered as if no action existed for the path (404).
using WebAction = std::function<void(const CgiRequest& request, CgiResponse& response, bool& handled)>;

// Writes &, <, > and the double quote as &amp; &lt; &gt; &quot;; other bytes are copied.
std::string htmlEscape(std::string_view text);

class WebApplication {
  public:
    // Registers action for an exact path ("/vek"). A path registered twice keeps its first
    // action.
    void addAction(std::string path, WebAction action);

    // Answers one request on out:
    // - no action for request.pathInfo(): "404 Not Found" with a short HTML page;
    // - the action throws: "500 Internal Server Error" with a short HTML page naming the
    //   error (escaped), unless the action already sent a response;
    // - otherwise the response is sent as the action left it, unless it was sent already.
    // HEAD requests get headers only. Exactly one response is written.
    void run(const CgiRequest& request, std::ostream& out) const;

    // Reads the request from env and in and runs it. A request that cannot be read (a body
    // above the size limit) is answered with the error response. Returns the process exit
    // status: 0.
    int runCgi(const EnvLookup& env, std::istream& in, std::ostream& out) const;

    // Told the cause of each request that no action answers: one that cannot be read,
    // and one for a path without an action. Unset: nothing is told.
    std::function<void(std::string_view cause)> onRefused;

  private:
    std::unordered_map<std::string, WebAction> actions_;
};

// The framework's error page for an exception text, sent as "500 Internal Server Error".
void sendErrorResponse(std::ostream& out, bool headOnly, std::string_view message);

}  // namespace vek::platform
