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
    return result;
}

}  // namespace vek::tools
