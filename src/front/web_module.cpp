// The web module: request checks, program texts, and answers turned into the response.
#include "front/web_module.h"

#include <filesystem>

#include "convert/markup.h"
#include "convert/query_convert.h"
#include "platform/collation.h"
#include "platform/files.h"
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

// The waiter is kept by reference and must outlive the module. The answer handler captures this,
// so the module has to stay at its address while the component can raise events.
TWebModule1::TWebModule1(platform::Waiter& waiter, std::optional<std::string> exeDir, TextConverters converters)
    : waiter_(waiter), exeDirOverride_(std::move(exeDir)), converters_(std::move(converters)) {
    WebBrokerPcom1.OnAnswersReady = [this](component::TPcom& sender, int32_t y1n2e3, int32_t serialOrder,
                                           const std::string& resultString, const std::string& printoutStr) {
        WebBrokerPcom1AnswersReady(sender, y1n2e3, serialOrder, resultString, printoutStr);
    };
    WebModuleCreate();
}

void TWebModule1::WebModuleCreate() {
    WebBrokerPcom1.Init();
    QueryPredicate.clear();
    EntryID.clear();
    CapFileName.clear();
    // RunEntry puts this text in front of the program as it stands, so while it is empty a run
    // without input gains just a blank line.
    InputClauses.clear();
    CapFilePath.clear();
    // The test is for presence, not content: an override that is an empty string still replaces
    // the executable's directory.
    ExeDir = exeDirOverride_ ? *exeDirOverride_ : platform::executableDirectory();
    platform::setCurrentDirectory(ExeDir);
}

// The registered action captures this, so the module must outlive the returned application.
platform::WebApplication TWebModule1::application() {
    platform::WebApplication app;
    app.addAction("/vek", [this](const platform::CgiRequest& request, platform::CgiResponse& response,
                                 bool& handled) { WebModule1WebGoAction(request, response, handled); });
    return app;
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
    // Clears response_ on every way out, exceptions included, so a later event finds null in Reply
    // and cannot touch a response that is gone.
    struct ClearResponse {
        platform::CgiResponse*& target;
        ~ClearResponse() { target = nullptr; }
    } clearResponse{response_};

    // 1. The four fields; the query and the input are decoded once more.
    std::string capFile = request.field("capFile");
    std::string entryID = request.field("entryID");
    std::string query = platform::urlDecode(request.field("myQuery"));
    std::string input = platform::urlDecode(request.field("myInput"));

    // 2, 3. Missing fields: the framework sends the content after the action.
    if (trimView(capFile).empty()) {
        response.setContent(std::string(kNoCapFile));
        return;
    }
    if (trimView(entryID).empty()) {
        response.setContent(std::string(kNoEntryId));
        return;
    }
    // 4. The image name, echoed escaped when refused.
    if (!CheckCapFileName(StripQuotes(capFile))) {
        Reply(std::string(kInvalidFileName) + platform::htmlEscape(capFile));
        handled = true;
        return;
    }
    // 5. The entry identifier.
    EntryID = StripQuotes(entryID);
    if (!IsValidEntryID(EntryID)) {
        Reply(kInvalidEntryId);
        handled = true;
        return;
    }
    // 6, 7.
    query = StripQuotes(query);
    input = StripQuotes(input);
    // Must exist before a run starts: answers arrive during the run, and signalDone does nothing
    // without an event.
    DoneEvent = std::make_unique<platform::ManualResetEvent>();
    DoneEvent->reset();

    // 8, 9. The runs are synchronous: their answers arrive before these calls return.
    if (!trimView(input).empty()) {
        auto [root, facts] = converters_.markupToFacts(input);
        // The check directive follows the facts because directives run as they are read, and it
        // refers to their root functor.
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

    // 10. Returns at once when the request was answered; otherwise waits the full time.
    waiter_.waitFor(*DoneEvent, kDoneWaitMilliseconds);
    DoneEvent.reset();
    handled = true;
}

// First of two stages. The given name is the goal's variable and returns as the prefix of the
// answer, by which HandleAnswer knows to start the main run. That run therefore happens inside
// this RunText call.
void TWebModule1::CompileQuery(const std::string& name, const std::string& query) {
    if (WebBrokerPcom1.LoadCap(platform::joinPath(ExeDir, std::string(kQueryCompilerImage))) != 1) {
        ReplyAndStop(kCannotLoadQueryCompiler);
        return;
    }
    auto [factName, facts] = converters_.queryToFacts(query);
    // For the query "a b" and a fact name f this gives f([a,b]). followed by
    // ?-compileHQL(ProNumber,[f]). with the facts ahead of the goal that names them.
    std::string text = facts + std::string(kCrLf) + "?-compileHQL(" + name + ",[" + factName + "]).";
    WebBrokerPcom1.RunText(converters_.breakLongLines(text));
}

// Builds the main program: input clauses, compiled query clauses if there is a predicate, then one
// run/1 clause and its goal. A blank predicate means the result list is printed unfiltered by a
// query.
void TWebModule1::RunEntry(const std::string& entry, const std::string& predicate, const std::string& compiledText) {
    CapFilePath = platform::joinPath(ExeDir, resolveImageName(ExeDir, CapFileName));
    if (WebBrokerPcom1.LoadCap(CapFilePath) != 1) {
        ReplyAndStop(kCannotLoadImage);
        return;
    }
    const std::string crLf(kCrLf);
    std::string text = InputClauses + crLf;
    std::string trimmedPredicate = trim(predicate);
    if (!trimmedPredicate.empty()) text += compiledText + crLf;
    // Removes run/1 clauses already present, so the goal below can match just the clause added
    // here.
    text += ":-retractall(run/1).  " + crLf;
    text += "run('" + entry + "'):-" + crLf;
    text += "getFromQuolvin('" + EntryID + "',ResultList)," + crLf;
    if (!trimmedPredicate.empty()) {
        text += trimmedPredicate + "(ResultList,List)," + crLf;
        text += "listOutput(List,0),nl,!.  " + crLf;
    } else {
        text += "listOutput(ResultList,0),nl,!.  " + crLf;
    }
    // VEKID is a variable that the clause head binds to the entry, which yields the "VEKID = "
    // answer HandleAnswer waits for.
    text += "?-run(VEKID).  " + crLf;
    text += crLf;
    WebBrokerPcom1.RunText(converters_.breakLongLines(text));
}

// Called while RunText is still executing. Code 1 does not signal here, since a compile answer
// leads to a second run; HandleAnswer signals once the final answer is in.
void TWebModule1::WebBrokerPcom1AnswersReady(component::TPcom&, int32_t y1n2e3, int32_t,
                                             const std::string& resultString, const std::string& printoutStr) {
    switch (y1n2e3) {
        case 1:
            HandleAnswer(resultString, printoutStr);
            break;
        case 2:
            Reply(kNotFound);
            signalDone();
            break;
        default:
            ReplyAndStop(kQueryProcessError);
            break;
    }
}

// An answer with none of these prefixes neither replies nor signals, which leaves the action
// waiting for its full time.
void TWebModule1::HandleAnswer(const std::string& resultString, const std::string& printoutStr) {
    auto startsWith = [&](std::string_view prefix) {
        return resultString.size() >= prefix.size() &&
               store::SameName(std::string_view(resultString).substr(0, prefix.size()), prefix) == 0;
    };
    if (startsWith("ProNumber = ") || startsWith("WithInput = ")) {
        // Both prefixes are 12 characters long, 9 for the name and 3 for " = ", so "ProNumber =
        // p17" leaves "p17". A new name of another length needs its own offset.
        QueryPredicate = resultString.substr(12);
        // Copies: the nested run replaces the component's texts that these came from.
        std::string entry = EntryID;
        std::string predicate = QueryPredicate;
        std::string compiled = printoutStr;
        RunEntry(entry, predicate, compiled);
    } else if (startsWith("VEKID = ")) {
        Reply(printoutStr);
        signalDone();
    }
}

// The first reply wins: once the response is sent, later texts are dropped.
void TWebModule1::Reply(std::string_view text) {
    if (response_ == nullptr || response_->sent()) return;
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
