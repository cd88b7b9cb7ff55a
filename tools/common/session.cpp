// The tools' session: a component, its answer events and error locations.
#include "common/session.h"

#include "component/split_text.h"
#include "platform/memory_budget.h"
#include "platform/stop_flag.h"
#include "store/symbol_tables.h"

namespace vek::tools {

void Session::startTimeLimit() const {
    if (timeLimitSeconds <= 0) return;
    const std::string lastWords = "vek: " + timeLimitText() + "; the run did not stop, and vek was ended\n";
    platform::setTimeLimitLastResort("", lastWords, 2);
    platform::startTimeLimit(timeLimitSeconds);
}

std::string Session::timeLimitText() const {
    return "time limit of " + store::NumberTable::FormatGeneral(timeLimitSeconds, 6) + " s reached";
}

std::string Session::memoryNote() {
    if (!platform::memoryLimitReached()) return {};
    return " (memory limit of " + std::to_string(platform::memoryBudget() >> 20) + " MB reached)";
}

Session::Session() {
    // A fresh machine holds an empty program, which is a loaded program.
    pcom_.Loaded = 1;
}

Session::~Session() {
    pcom_.compiler().setGoalObserver(nullptr);
}

void Session::reportUnknownCalls(std::ostream& out) {
    unknown_ = std::make_unique<UnknownReport>(out);
    pcom_.engine().observer = unknown_.get();
}

void Session::UnknownReport::unknownPredicate(std::string_view name, int32_t arity) {
    UnknownPredicates::unknownPredicate(name, arity);
    if (lastWasNew()) out_ << "warning: unknown predicate " << names().back() << "\n" << std::flush;
}

void Session::trace(std::ostream* out) {
    pcom_.engine().SetTracer(nullptr);
    tracer_.reset();
    if (out == nullptr) return;
    tracer_ = std::make_unique<machine::Tracer>(*out);
    pcom_.engine().SetTracer(tracer_.get());
}

void Session::checkCalls(compiler::CallCheck* check) {
    if (check == nullptr) {
        pcom_.compiler().setGoalObserver(nullptr);
        relay_.reset();
        return;
    }
    if (!relay_) relay_ = std::make_unique<GoalRelay>(*this);
    relay_->check = check;
    pcom_.compiler().setGoalObserver(relay_.get());
}

namespace {

// The line (from 1) at which each piece starts, found as component::lineOfPiece finds
// one (the pieces in order in the untrimmed text), in a single pass over the text.
std::vector<int> linesOfPieces(std::string_view text, const std::vector<std::string>& pieces) {
    std::vector<int> lines;
    lines.reserve(pieces.size());
    std::size_t position = 0;
    std::size_t counted = 0;  // line breaks are counted up to here
    int line = 1;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, position);
        if (found == std::string_view::npos) break;
        for (; counted < found; ++counted) {
            const char c = text[counted];
            if (c == '\n' || (c == '\r' && (counted + 1 >= text.size() || text[counted + 1] != '\n'))) ++line;
        }
        lines.push_back(line);
        position = found + piece.size();
    }
    return lines;
}

}  // namespace

void Session::GoalRelay::onCompiled(const compiler::CompiledGoal& part) {
    if (check == nullptr || text == nullptr || sourceName == nullptr) return;
    const auto& shared = session_.pcom_.shared();
    if (pieceLines.empty()) pieceLines = linesOfPieces(*text, shared.PieceList);
    // The part ends in the piece read last.
    int line = pieceLines.empty() ? 1 : pieceLines.back();
    if (shared.PieceIndex > 0 && static_cast<std::size_t>(shared.PieceIndex) <= pieceLines.size())
        line = pieceLines[static_cast<std::size_t>(shared.PieceIndex - 1)];
    check->note(part, *sourceName, line);
}

bool Session::loadImage(const std::string& path, std::string& error) {
    pcom_.OnAnswersReady = nullptr;
    try {
        if (pcom_.LoadCap(path) == 1) return true;
        error = pcom_.LastError;
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    return false;
}

TextRun Session::run(const std::string& text, const std::string& sourceName) {
    TextRun result;
    pcom_.OnAnswersReady = [&](component::TPcom& sender, machine::AnswerKind kind, int32_t,
                               const std::string& bindings, const std::string& printed) {
        if (!printed.empty() && onPrinted) onPrinted(printed);
        if (kind == machine::AnswerKind::Error) {
            // The error answer carries no printed text; what the run printed before the
            // error is still waiting in the component, and a user needs to see it.
            std::string before = sender.shared().PrintoutText + sender.engine().PendingLine;
            sender.shared().PrintoutText.clear();
            sender.engine().PendingLine.clear();
            if (!before.empty() && onPrinted) onPrinted(before);
            const auto& shared = sender.shared();
            // The failing piece is the last one read; a text that cannot be split names
            // the line where splitting stopped.
            std::size_t failing = shared.PieceIndex > 0 ? static_cast<std::size_t>(shared.PieceIndex - 1)
                                                        : shared.PieceList.size();
            int line = component::lineOfPiece(text, shared.PieceList, failing);
            result.error = sourceName + ":" + std::to_string(line) + ": " + sender.LastError + memoryNote();
            result.last = Outcome::Error;
            return;
        }
        result.last = kind == machine::AnswerKind::Yes ? Outcome::Yes : Outcome::No;
        if (onAnswer) onAnswer(kind, bindings);
    };
    // The compiler counts the pieces it reads from 0; a text that cannot be split leaves
    // the count at 0.
    pcom_.shared().PieceIndex = 0;
    platform::clearMemoryLimitReached();
    if (relay_) {
        relay_->text = &text;
        relay_->sourceName = &sourceName;
        relay_->pieceLines.clear();
    }
    try {
        pcom_.RunText(text);
    } catch (const std::exception& failure) {
        // File I/O errors of built-ins leave the run as an exception; the tools report
        // them like any other error of the text.
        result.last = Outcome::Error;
        result.error = sourceName + ": " + failure.what();
        pcom_.LastError = failure.what();
    }
    pcom_.OnAnswersReady = nullptr;
    if (relay_) {
        relay_->text = nullptr;
        relay_->sourceName = nullptr;
    }
    return result;
}

}  // namespace vek::tools
