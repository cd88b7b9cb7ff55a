// WebApplication: dispatch by path, the framework's error and not-found responses.
#include "platform/web_application.h"

#include <exception>
#include <utility>

namespace vek::platform {

namespace {

// Turns a CGI request into an HTTP response. runCgi builds the request and passes it to run, which
// looks up the action for the path, lets it fill a response bound to the output and then sends
// what it left. Without an answer, or when an exception leaves the action, a page built from a new
// response goes out instead. Each write after the action has started depends on whether it already
// sent its response.
void sendNotFound(std::ostream& out, bool headOnly) {
    CgiResponse response;
    response.setStatus(404);
    response.setContent(
        "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
        "<p>The requested action does not exist.</p></body></html>");
    response.send(out, headOnly);
}

}  // namespace

std::string htmlEscape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            default:
                result += c;
                break;
        }
    }
    return result;
}

void sendErrorResponse(std::ostream& out, bool headOnly, std::string_view message) {
    CgiResponse response;
    response.setStatus(500);
    response.setContent(
        "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1><p>" +
        htmlEscape(message) + "</p></body></html>");
    response.send(out, headOnly);
}

void WebApplication::addAction(std::string path, WebAction action) {
    actions_.try_emplace(std::move(path), std::move(action));
}

void WebApplication::run(const CgiRequest& request, std::ostream& out) const {
    const bool headOnly = request.isHead();
    const auto found = actions_.find(request.pathInfo());
    // An empty function counts as no action: calling it would throw and give a 500 page instead of
    // the 404.
    if (found == actions_.end() || !found->second) {
        if (onRefused) onRefused("no action for the path \"" + request.pathInfo() + "\"");
        sendNotFound(out, headOnly);
        return;
    }

    CgiResponse response;
    response.bindOutput(out, headOnly);
    bool handled = true;
    try {
        found->second(request, response, handled);
    } catch (const std::exception& error) {
        // The page uses its own response, so a status or content the action had set before
        // throwing does not reach the client.
        if (!response.sent()) sendErrorResponse(out, headOnly, error.what());
        return;
    } catch (...) {
        if (!response.sent()) sendErrorResponse(out, headOnly, "Unknown error");
        return;
    }
    // Tested before handled: an action that sent its response and also cleared handled must not
    // get a 404 page appended.
    if (response.sent()) return;
    if (handled) {
        response.send();
    } else {
        if (onRefused) onRefused("no action answered the path \"" + request.pathInfo() + "\"");
        sendNotFound(out, headOnly);
    }
}

int WebApplication::runCgi(const EnvLookup& env, std::istream& in, std::ostream& out) const {
    std::optional<CgiRequest> request;
    try {
        request.emplace(env, in);
    } catch (const std::exception& error) {
        // No request object exists here, so the method comes straight from the environment to keep
        // a HEAD answer free of a body.
        const std::string method = env("REQUEST_METHOD").value_or(std::string());
        if (onRefused) onRefused(std::string("request cannot be read: ") + error.what());
        sendErrorResponse(out, method == "HEAD", error.what());
        return 0;
    }
    run(*request, out);
    return 0;
}

}  // namespace vek::platform
