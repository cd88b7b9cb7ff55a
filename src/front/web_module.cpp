// The web module: request checks, program texts, and answers turned into the response.
#include "front/web_module.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <exception>
#include <filesystem>
#include <new>

#include "component/split_text.h"
#include "convert/markup.h"
#include "convert/query_convert.h"
#include "platform/collation.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "platform/stop_flag.h"
#include "store/names.h"

namespace vek::front {

using store::trim;
using store::trimView;

// The markup converter chosen here is the one that does not break lines: the module first joins
// the facts with its own clauses and then passes the finished program text through breakLongLines.
TextConverters standardConverters() {
    TextConverters converters;
    converters.queryToFacts = [](const std::string& query) { return convert::QueryToFacts(query); };
    converters.markupToFacts = [](const std::string& input) { return convert::MarkupToFacts(input); };
    converters.breakLongLines = [](const std::string& text) { return convert::BreakLongLines(text); };
    return converters;
}

namespace {

// The images live beside the executable and their names are checked to be plain file
// names. Image names are compared ignoring letter case, as on the file systems the
// program was first deployed on: when no file has the exact name, the first directory
// entry (in name order) equal to it ignoring ASCII case is used.
std::string resolveImageName(const std::string& dir, const std::string& name) {
    // An exact match wins without a directory scan, even when other entries differ from it in
    // letter case alone.
    if (platform::fileExists(platform::joinPath(dir, name))) return name;
    std::error_code error;
    std::string best;
    // With the error code given, a directory that cannot be opened yields no entries instead of
    // throwing, and the name comes back unchanged.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        std::string candidate = entry.path().filename().string();
        // Directory order is unspecified, so the smallest match is kept to make the choice
        // repeatable. For DEMO.VEKRUN with Demo.VekRun and demo.vekrun on disk, Demo.VekRun wins
        // because "D" sorts before "d".
        if (store::SameName(candidate, name) == 0 && entry.is_regular_file(error) && (best.empty() || candidate < best))
            best = candidate;
    }
    return best.empty() ? name : best;
}

}  // namespace

TWebModule1::TWebModule1(platform::Waiter& waiter, std::optional<std::string> exeDir,
                         TextConverters converters, RequestOptions options)
    : waiter_(waiter),
      exeDirOverride_(std::move(exeDir)),
      converters_(std::move(converters)),
      options_(options) {
    WebBrokerPcom1.OnAnswersReady = [this](component::TPcom& sender, machine::AnswerKind y1n2e3,
                                           int32_t serialOrder, const std::string& resultString,
                                           const std::string& printoutStr) {
        WebBrokerPcom1AnswersReady(sender, y1n2e3, serialOrder, resultString, printoutStr);
    };
    WebModuleCreate();
}

void TWebModule1::WebModuleCreate() {
    WebBrokerPcom1.Init();
    applyOptions(options_);
    QueryPredicate.clear();
    EntryID.clear();
    CapFileName.clear();
    InputClauses.clear();
    CapFilePath.clear();
    ExeDir = exeDirOverride_ ? *exeDirOverride_ : platform::executableDirectory();
    platform::setCurrentDirectory(ExeDir);
}

void TWebModule1::applyOptions(RequestOptions options) {
    options_ = options;
    WebBrokerPcom1.imageCache = options_.images;
    if (options_.plain) WebBrokerPcom1.engine().FastPaths = !*options_.plain;
}

platform::WebApplication TWebModule1::application() {
    platform::WebApplication app;
    app.addAction("/vek", [this](const platform::CgiRequest& request, platform::CgiResponse& response,
                                 bool& handled) { WebModule1WebGoAction(request, response, handled); });
    app.onRefused = [this](std::string_view cause) { LogLine(cause); };
    return app;
}

void TWebModule1::LogLine(std::string_view cause) {
    if (options_.log == nullptr) return;
    *options_.log << formatLogLine(std::time(nullptr), "vek.cgi", record_.capFile, record_.entryID, cause);
    options_.log->flush();
}

// Removes one pair of single quotes and trims both outside and inside it: " ' demo ' " gives
// "demo", while "''a''" keeps its inner pair. The size test stops a lone quote from counting as
// both ends, which would make the length size - 2 wrap around.
std::string TWebModule1::StripQuotes(std::string_view text) {
    std::string_view trimmed = trimView(text);
    if (trimmed.size() > 1 && trimmed.front() == '\'' && trimmed.back() == '\'')
        return trim(trimmed.substr(1, trimmed.size() - 2));
    return std::string(trimmed);
}

// Drops everything up to the last slash, backslash or colon, so "C:\caps\Demo.VekRun" is stored as
// "Demo.VekRun". The extension starts at the last dot and is compared ignoring case; a name
// without a dot fails. The limit of 64 counts bytes, extension included. A refused name leaves
// CapFileName as it was.
bool TWebModule1::CheckCapFileName(std::string_view unquotedCapFile) {
    std::size_t cut = unquotedCapFile.find_last_of("\\/:");
    std::string name = trim(cut == std::string_view::npos ? unquotedCapFile : unquotedCapFile.substr(cut + 1));
    if (name.empty()) return false;
    std::size_t dot = name.rfind('.');
    std::string_view extension = dot == std::string::npos ? std::string_view{} : std::string_view(name).substr(dot);
    if (platform::compareLocaleIgnoreCase(extension, ".VekRun") != 0) return false;
    if (name.size() > 64) return false;
    CapFileName = name;
    return true;
}

// Accepts 1 to 32 ASCII letters and digits starting with a letter: "Q1" passes, "1Q" does not. The
// identifier is later pasted between single quotes in the program texts without any doubling, so a
// quote must never be allowed here.
bool TWebModule1::IsValidEntryID(std::string_view text) {
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || text.size() > 32 || !isLetter(text.front())) return false;
    for (char c : text)
        if (!isLetter(c) && !isDigit(c)) return false;
    return true;
}

void TWebModule1::WebModule1WebGoAction(const platform::CgiRequest& request, platform::CgiResponse& response,
                                        bool& handled) {
    response_ = &response;
    struct ClearResponse {
        platform::CgiResponse*& target;
        ~ClearResponse() { target = nullptr; }
    } clearResponse{response_};
    // A malformed escape in the URL itself shows when the fields are read.
    std::string capFile, entryID;
    std::exception_ptr unreadable;
    try {
        capFile = request.field("capFile");
        entryID = request.field("entryID");
    } catch (const std::exception&) {
        unreadable = std::current_exception();
    }
    beginRequest(std::move(capFile), std::move(entryID));
    try {
        if (unreadable) {
            try {
                std::rethrow_exception(unreadable);
            } catch (const std::exception& error) {
                noteCause(std::string("request cannot be read: ") + error.what());
                throw;
            }
        }
        runAction(request, response, handled);
    } catch (const std::bad_alloc&) {
        // The backstop of the memory budget, outside the component's runs (the converters
        // of a large input): answered as the machine's memory error is.
        noteCause("memory limit of " + std::to_string(platform::memoryBudget() >> 20) + " MB reached");
        Reply(kQueryProcessError);
        signalDone();
        handled = true;
    } catch (const std::exception& error) {
        // The framework answers with its error response.
        noteCause(std::string("error response: ") + error.what());
        endRequest();
        throw;
    }
    endRequest();
}

void TWebModule1::runAction(const platform::CgiRequest& request, platform::CgiResponse& response,
                            bool& handled) {
    // 1. The four fields; the query and the input are decoded once more.
    std::string capFile = request.field("capFile");
    std::string entryID = request.field("entryID");
    std::string query, input;
    for (auto [name, target] : {std::pair{"myQuery", &query}, std::pair{"myInput", &input}}) {
        try {
            *target = platform::urlDecode(request.field(name));
        } catch (const std::exception& error) {
            noteCause(std::string("malformed escape in ") + name + ": " + error.what());
            throw;
        }
    }

    // 2, 3. Missing fields: the framework sends the content after the action.
    if (trimView(capFile).empty()) {
        response.setContent(std::string(kNoCapFile));
        noteCause("no capFile given");
        return;
    }
    if (trimView(entryID).empty()) {
        response.setContent(std::string(kNoEntryId));
        noteCause("no entryID given");
        return;
    }
    // 4. The image name, echoed escaped when refused.
    if (!CheckCapFileName(StripQuotes(capFile))) {
        noteCause("capFile refused: not a file name ending in .VekRun of at most 64 characters");
        Reply(std::string(kInvalidFileName) + platform::htmlEscape(capFile));
        handled = true;
        return;
    }
    // 5. The entry identifier.
    EntryID = StripQuotes(entryID);
    if (!IsValidEntryID(EntryID)) {
        noteCause("entryID refused: not a letter and up to 31 letters and digits");
        Reply(kInvalidEntryId);
        handled = true;
        return;
    }
    // 6, 7.
    query = StripQuotes(query);
    input = StripQuotes(input);
    DoneEvent = std::make_unique<platform::ManualResetEvent>();
    DoneEvent->reset();

    // 8, 9. The runs are synchronous: their answers arrive before these calls return.
    if (!trimView(input).empty()) {
        auto [root, facts] = converters_.markupToFacts(input);
        InputClauses = std::string(kCrLf) + facts + std::string(kCrLf) + ":-checkInputEntry(" + root + ",'" +
                       EntryID + "')." + std::string(kCrLf);
        if (!trimView(query).empty())
            CompileQuery("WithInput", query);
        else
            RunEntry(EntryID, "", "");
    } else if (!trimView(query).empty()) {
        CompileQuery("ProNumber", query);
    } else {
        RunEntry(EntryID, "", "");
    }

    // 10. Returns at once when the request was answered; otherwise waits until the
    // request's time limit (the runs have been stopped there if they still ran). The
    // timer is done: a run that ended without an answer before the limit did not reach it.
    platform::cancelTimeLimit();
    waiter_.waitFor(*DoneEvent, millisecondsLeft());
    DoneEvent.reset();
    handled = true;
}

void TWebModule1::beginRequest(std::string capFile, std::string entryID) {
    record_ = RequestRecord{};
    record_.capFile = std::move(capFile);
    record_.entryID = std::move(entryID);
    unknownCalls_.clear();
    WebBrokerPcom1.engine().observer = &unknownCalls_;
    platform::clearMemoryLimitReached();
    const auto limit = std::chrono::duration<double>(options_.timeLimitSeconds);
    record_.deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
    if (options_.lastResort != LastResort::None) {
        // What the process answers when a single cell keeps the run from its poll past
        // the limit: the empty answer of an unanswered request (a FastCGI worker cannot
        // write to its request from there), and its log line.
        platform::CgiResponse empty;
        const bool answer = options_.lastResort == LastResort::AnswerAndEnd;
        const std::string cause = timeLimitText() + (answer ? "; the run did not stop, and the process was ended"
                                                            : "; the run did not stop, and the worker was ended");
        platform::setTimeLimitLastResort(
            answer ? empty.headerText() : std::string(),
            options_.log == nullptr
                ? std::string()
                : formatLogLine(
                      std::time(nullptr) + static_cast<std::time_t>(std::ceil(options_.timeLimitSeconds)),
                      "vek.cgi", record_.capFile, record_.entryID, cause),
            answer ? 0 : 1);
    }
    platform::startTimeLimit(options_.timeLimitSeconds);
}

void TWebModule1::endRequest() {
    platform::cancelTimeLimit();
    // A successful request logs nothing, whatever came after its answer (a later sentence
    // that failed; lighttpd ends a CGI with SIGTERM once it has read the whole answer), and
    // neither does a stop that came after the answer of one that was not.
    if (!record_.succeeded) {
        std::string cause = record_.cause;
        const std::string stopped = record_.answered ? record_.stoppedBeforeAnswer : stopCause();
        if (cause.empty())
            cause = stopped.empty() ? "the run ended without an answer" : stopped;
        else if (!stopped.empty() && cause.find(stopped) == std::string::npos)
            cause += "; " + stopped;
        // A call of a predicate that does not exist fails like any other failure: the
        // names say which, for the answers a typo turns into "not found".
        if (const auto& unknown = unknownCalls_.names(); !unknown.empty())
            cause += (unknown.size() == 1 ? "; unknown predicate " : "; unknown predicates ") + unknownCalls_.joined();
        LogLine(cause);
    }
    record_ = RequestRecord{};
}

std::string TWebModule1::stopCause() const {
    if (platform::terminationRequested())
        return platform::terminationSignal() == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM";
    if (platform::timeLimitReached()) return timeLimitText();
    return {};
}

void TWebModule1::noteCause(std::string cause) {
    if (record_.cause.empty()) record_.cause = std::move(cause);
}

std::string TWebModule1::timeLimitText() const {
    return "time limit of " + secondsText(options_.timeLimitSeconds) + " s reached";
}

int TWebModule1::millisecondsLeft() const {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(record_.deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT32_MAX));
}

int TWebModule1::runTextLine(component::TPcom& sender) const {
    const machine::SharedState& shared = sender.shared();
    // The failing piece is the last one read.
    const std::size_t piece =
        shared.PieceIndex > 0 ? static_cast<std::size_t>(shared.PieceIndex - 1) : shared.PieceList.size();
    return component::lineOfPiece(record_.runningText, shared.PieceList, piece);
}

std::string TWebModule1::errorCause(component::TPcom& sender) const {
    const std::string where = "line " + std::to_string(runTextLine(sender)) + " of the run text";
    if (platform::memoryLimitReached())
        return "memory limit of " + std::to_string(platform::memoryBudget() >> 20) + " MB reached (" +
               sender.LastError + ", " + where + ")";
    return "error at " + where + ": " + sender.LastError;
}

int32_t TWebModule1::loadCap(const std::string& path) {
    record_.loading = true;
    struct EndLoading {
        bool& loading;
        ~EndLoading() { loading = false; }
    } endLoading{record_.loading};
    try {
        return WebBrokerPcom1.LoadCap(path);
    } catch (const platform::FileError& error) {
        noteCause("image " + path.substr(ExeDir.size() + 1) + " cannot be loaded: unreadable (" +
                  error.what() + ")");
        throw;
    }
}

void TWebModule1::CompileQuery(const std::string& name, const std::string& query) {
    if (loadCap(platform::joinPath(ExeDir, std::string(kQueryCompilerImage))) != 1) {
        noteCause("query compiler image " + std::string(kQueryCompilerImage) +
                  " cannot be loaded: " + WebBrokerPcom1.LoadProblem);
        ReplyAndStop(kCannotLoadQueryCompiler);
        return;
    }
    auto [factName, facts] = converters_.queryToFacts(query);
    std::string text = facts + std::string(kCrLf) + "?-compileHQL(" + name + ",[" + factName + "]).";
    record_.runningText = converters_.breakLongLines(text);
    WebBrokerPcom1.RunText(record_.runningText);
}

void TWebModule1::RunEntry(const std::string& entry, const std::string& predicate, const std::string& compiledText) {
    CapFilePath = platform::joinPath(ExeDir, resolveImageName(ExeDir, CapFileName));
    if (loadCap(CapFilePath) != 1) {
        noteCause("image " + CapFileName + " cannot be loaded: " + WebBrokerPcom1.LoadProblem);
        ReplyAndStop(kCannotLoadImage);
        return;
    }
    const std::string crLf(kCrLf);
    std::string text = InputClauses + crLf;
    std::string trimmedPredicate = trim(predicate);
    if (!trimmedPredicate.empty()) text += compiledText + crLf;
    text += ":-retractall(run/1).  " + crLf;
    text += "run('" + entry + "'):-" + crLf;
    text += "getFromQuolvin('" + EntryID + "',ResultList)," + crLf;
    if (!trimmedPredicate.empty()) {
        text += trimmedPredicate + "(ResultList,List)," + crLf;
        text += "listOutput(List,0),nl,!.  " + crLf;
    } else {
        text += "listOutput(ResultList,0),nl,!.  " + crLf;
    }
    text += "?-run(VEKID).  " + crLf;
    text += crLf;
    record_.runningText = converters_.breakLongLines(text);
    WebBrokerPcom1.RunText(record_.runningText);
}

void TWebModule1::WebBrokerPcom1AnswersReady(component::TPcom& sender, machine::AnswerKind y1n2e3, int32_t,
                                             const std::string& resultString,
                                             const std::string& printoutStr) {
    switch (y1n2e3) {
        case machine::AnswerKind::Yes:
            HandleAnswer(resultString, printoutStr);
            break;
        case machine::AnswerKind::No:
            noteCause("not found: the sentence at line " + std::to_string(runTextLine(sender)) +
                      " of the run text failed");
            Reply(kNotFound);
            signalDone();
            break;
        case machine::AnswerKind::Error:
            // A failed load is described by the caller of LoadCap, which knows why.
            if (!record_.loading) noteCause(errorCause(sender));
            ReplyAndStop(kQueryProcessError);
            break;
    }
}

void TWebModule1::HandleAnswer(const std::string& resultString, const std::string& printoutStr) {
    auto startsWith = [&](std::string_view prefix) {
        return resultString.size() >= prefix.size() &&
               store::SameName(std::string_view(resultString).substr(0, prefix.size()), prefix) == 0;
    };
    if (startsWith("ProNumber = ") || startsWith("WithInput = ")) {
        QueryPredicate = resultString.substr(12);
        // Copies: the nested run replaces the component's texts that these came from.
        std::string entry = EntryID;
        std::string predicate = QueryPredicate;
        std::string compiled = printoutStr;
        RunEntry(entry, predicate, compiled);
    } else if (startsWith("VEKID = ")) {
        if (response_ != nullptr && !response_->sent()) record_.succeeded = true;
        Reply(printoutStr);
        signalDone();
    }
}

void TWebModule1::Reply(std::string_view text) {
    if (response_ == nullptr || response_->sent()) return;
    record_.answered = true;
    record_.stoppedBeforeAnswer = stopCause();
    response_->setContent(std::string(text));
    response_->send();
}

// Replies before stopping, so this message is already sent if stopping raises further events.
void TWebModule1::ReplyAndStop(std::string_view text) {
    Reply(text);
    signalDone();
    WebBrokerPcom1.Stop();
}

void TWebModule1::signalDone() {
    if (DoneEvent) DoneEvent->set();
}

}  // namespace vek::front
