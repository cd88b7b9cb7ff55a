// loadXML2Prolog/3: reads a markup file, converts it into Prolog facts that describe the
// document tree and compiles those facts into the running program, one sentence at a
// time from the shared consult list.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "convert/query_convert.h"
#include "machine/builtins/argument_cells.h"
#include "machine/builtins/markup_loading.h"
#include "platform/files.h"

namespace vek::machine {

std::string joinFileLines(std::string_view bytes) {
    const std::size_t end = std::min(bytes.find('\0'), bytes.size());
    std::string text;
    text.reserve(end + end / 32 + 2);
    std::size_t i = 0;
    while (i < end) {
        std::size_t stop = i;
        while (stop < end && bytes[stop] != '\r' && bytes[stop] != '\n')
            ++stop;
        text.append(bytes.substr(i, stop - i));
        text += "\r\n";
        i = stop;
        if (i < end && bytes[i] == '\r') ++i;
        if (i < end && bytes[i] == '\n') ++i;
    }
    return text;
}

namespace {

// Converts the file and compiles its facts; false when an error ended the compilation.
bool loadMarkupFile(TEngine& engine, const std::string& path, std::string& rootFunctor) {
    const std::string text = joinFileLines(platform::readWholeFile(path));
    auto [root, facts] = convert::MarkupToFactLines(text);
    rootFunctor = std::move(root);

    SharedState& shared = engine.shared;
    shared.ConsultList = convert::splitProgramLines(facts);
    shared.ConsultIndex = 0;
    shared.RunState = RunStatus::RunningConsult;
    // Without a compiler nothing is compiled and the load fails.
    CompilerLink* const link = engine.compilerLink;
    bool ok = link != nullptr;
    // The compiler sets RunState to Stopped when the list is used up, and on an error.
    while (link != nullptr && shared.RunState == RunStatus::RunningConsult && !link->stopped()) {
        if (!link->compileSentence(SentenceSource::ConsultLines) || engine.ErrorRaised) {
            ok = false;
            break;
        }
    }
    // The rest of the program text in which the call stands is not read.
    shared.RunState = RunStatus::Stopped;
    return ok;
}

}  // namespace

BuiltinResult loadXML2Prolog_3(BuiltinCall& call) {
    TEngine& engine = call.engine;
    std::string path;
    if (!pathArgument(engine, call.arg(1), path) || !isUnbound(call.arg(2))) return BuiltinResult::Failed;

    int outcome = 0;
    std::string rootFunctor;
    // An unreadable file that exists is an I/O error that ends the request
    // (platform::FileError leaves the built-in).
    if (platform::fileExists(path) && loadMarkupFile(engine, path, rootFunctor)) outcome = 1;
    if (engine.ErrorRaised) return BuiltinResult::Failed;

    unifyArgument(call, 3, numberCell(engine, outcome));
    Cell name;
    if (!newQuoted(engine, Tag::DqString, rootFunctor, name)) return BuiltinResult::Failed;
    return resultOf(unifyArgument(call, 2, name));
}

}  // namespace vek::machine
