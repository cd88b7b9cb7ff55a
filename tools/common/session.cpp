// The tools' session: a component, its answer events and error locations.
#include "common/session.h"

#include "component/split_text.h"

namespace vek::tools {

namespace {

int lineBreaks(std::string_view text) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') ++count;
        else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) ++count;
    }
    return count;
}

}  // namespace

int lineOfPiece(const std::string& text, const std::vector<std::string>& pieces, std::size_t index) {
    std::size_t position = 0;
    for (std::size_t k = 0; k < pieces.size() && k <= index; ++k) {
        std::size_t found = text.find(pieces[k], position);
        if (found == std::string::npos) break;
        if (k == index) return 1 + lineBreaks(std::string_view(text).substr(0, found));
        position = found + pieces[k].size();
    }
    return 1 + lineBreaks(std::string_view(text).substr(0, std::min(position, text.size())));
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
    pcom_.OnAnswersReady = [&](component::TPcom& sender, int32_t kind, int32_t, const std::string& bindings,
                               const std::string& printed) {
        if (!printed.empty() && onPrinted) onPrinted(printed);
        if (kind == 3) {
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
            int line = lineOfPiece(text, shared.PieceList, failing);
            result.error = sourceName + ":" + std::to_string(line) + ": " + sender.LastError;
            result.last = Outcome::Error;
            return;
        }
        result.last = kind == 1 ? Outcome::Yes : Outcome::No;
        if (onAnswer) onAnswer(kind, bindings);
    };
    // The compiler counts the pieces it reads from 0; a text that cannot be split leaves
    // the count at 0.
    pcom_.shared().PieceIndex = 0;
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
