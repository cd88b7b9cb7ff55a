// TWebModule1: the web module of the CGI program. It validates a request to "/vek",
// builds the Prolog program texts (an optional query-compile run, then the main run
// over the requested image), hands them to the engine component and turns its answer
// events into the one response of the request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "component/pcom.h"
#include "front/request_log.h"
#include "platform/cgi_request.h"
#include "platform/cgi_response.h"
#include "platform/event.h"
#include "platform/web_application.h"

namespace vek::front {

inline constexpr std::string_view kCrLf = "\r\n";

inline constexpr std::string_view kNoCapFile = "no file of compiled for run is given";
inline constexpr std::string_view kNoEntryId = "no query ID is given";
inline constexpr std::string_view kInvalidFileName = "invalid file name ===";
inline constexpr std::string_view kInvalidEntryId = "Invalid query ID";
inline constexpr std::string_view kNotFound = "not found";
inline constexpr std::string_view kQueryProcessError = "error occurs with query process";
inline constexpr std::string_view kCannotLoadQueryCompiler = "Cannot load query compiler";
inline constexpr std::string_view kCannotLoadImage = "The compile file does not exist or cannot be loaded";
inline constexpr std::string_view kQueryCompilerImage = "Cap/Query2Prolog.Cap";

// The text conversions the module applies: the query and input converters and the line
// breaker that every program text passes through.
struct TextConverters {
    // Query text -> (fact name F, facts text T).
    std::function<std::pair<std::string, std::string>(const std::string& query)> queryToFacts;
    // Input markup -> (root functor R, facts text X).
    std::function<std::pair<std::string, std::string>(const std::string& input)> markupToFacts;
    std::function<std::string(const std::string& text)> breakLongLines;
};

// The converters of this build.
TextConverters standardConverters();

// What the process does when a run that a single long cell keeps from its poll is still
// running a grace period after the time limit.
enum class LastResort {
    None,          // nothing: the run ends when the cell does (a host that is not a server)
    AnswerAndEnd,  // answer the request with the empty page, log, and end (vek.cgi as a CGI)
    End,           // log and end; the web server answers and starts a new worker (FastCGI)
};

// How the module bounds and reports its requests.
struct RequestOptions {
    // The time limit of a request: its runs are stopped when it is reached, and a request
    // that no answer has signalled by then is answered (the wait of the action ends).
    double timeLimitSeconds = kDefaultTimeLimitSeconds;
    // Where the log lines go (standard error in vek.cgi); nullptr: nowhere.
    std::ostream* log = nullptr;
    LastResort lastResort = LastResort::None;
    // true: every run on the plain machine, without its fast paths; false: with them;
    // unset: as the process's environment says (VEK_PLAIN).
    std::optional<bool> plain = std::nullopt;
    // The images kept by a host that serves many requests; nullptr: every load reads the
    // file.
    component::ImageCache* images = nullptr;
};

class TWebModule1 {
public:
    // waiter: the bounded wait of the action (tests pass a short one). exeDir: the
    // directory of the images; by default the executable's directory.
    explicit TWebModule1(platform::Waiter& waiter, std::optional<std::string> exeDir = std::nullopt,
                         TextConverters converters = standardConverters(), RequestOptions options = {});

    // Initialise the component, clear the fields, and make ExeDir the working directory
    // (a failure throws platform::FileError). Called by the constructor.
    void WebModuleCreate();
    // The options for the requests from now on (a module made before its request was
    // read, by a worker that prepares the next request's module while it waits).
    void applyOptions(RequestOptions options);

    // The action for "/vek": the request's time limit runs from its start, and an answer
    // that is not a success is logged when the action ends.
    void WebModule1WebGoAction(const platform::CgiRequest& request, platform::CgiResponse& response,
                               bool& handled);
    // The component's answer events.
    void WebBrokerPcom1AnswersReady(component::TPcom& sender, machine::AnswerKind y1n2e3, int32_t serialOrder,
                                    const std::string& resultString, const std::string& printoutStr);

    // The framework with the module's one action registered, and the module's log for
    // the requests that never reach it.
    platform::WebApplication application();
    // Writes one log line for the request in progress (fields empty outside one), unless
    // logging is off.
    void LogLine(std::string_view cause);

    static std::string StripQuotes(std::string_view text);
    // The file name part of an unquoted capFile, checked; sets CapFileName on success.
    bool CheckCapFileName(std::string_view unquotedCapFile);
    static bool IsValidEntryID(std::string_view text);

    component::TPcom WebBrokerPcom1;

    std::string ExeDir;
    std::string EntryID;
    std::string CapFileName;
    std::string CapFilePath;
    std::string InputClauses;
    std::string QueryPredicate;

private:
    // What the log line of the request in progress needs.
    struct RequestRecord {
        std::string capFile, entryID;  // as received
        std::string cause;             // why the answer is not a success; the first one counts
        bool succeeded = false;        // the run's answer was sent
        bool answered = false;         // the module has sent a response
        std::string stoppedBeforeAnswer;  // stopCause() when it did
        bool loading = false;          // inside LoadCap: its error answer is described after it
        std::string runningText;       // the program text of the run in progress
        std::chrono::steady_clock::time_point deadline;
    };
    void runAction(const platform::CgiRequest& request, platform::CgiResponse& response, bool& handled);
    void beginRequest(std::string capFile, std::string entryID);
    // Ends the time limit and logs the request's cause unless it succeeded.
    void endRequest();
    void noteCause(std::string cause);
    // The log cause of an error answer of the component.
    std::string errorCause(component::TPcom& sender) const;
    // Line (from 1) in the run text of the sentence being compiled or run.
    int runTextLine(component::TPcom& sender) const;
    std::string timeLimitText() const;
    // What has stopped the runs: SIGTERM or SIGINT, the time limit; empty: nothing.
    std::string stopCause() const;
    int millisecondsLeft() const;
    int32_t loadCap(const std::string& path);
    void CompileQuery(const std::string& name, const std::string& query);
    void RunEntry(const std::string& entry, const std::string& predicate, const std::string& compiledText);
    void HandleAnswer(const std::string& resultString, const std::string& printoutStr);
    void Reply(std::string_view text);
    void ReplyAndStop(std::string_view text);
    void signalDone();

    platform::Waiter& waiter_;
    std::optional<std::string> exeDirOverride_;
    TextConverters converters_;
    RequestOptions options_;
    RequestRecord record_;
    // The unknown predicates that the request's runs called.
    machine::UnknownPredicates unknownCalls_;
    std::unique_ptr<platform::ManualResetEvent> DoneEvent;
    platform::CgiResponse* response_ = nullptr;  // the response of the request in progress
};

}  // namespace vek::front
