// The toplevel: a "?- " prompt, sentences over several lines, answers as bindings and
// yes or no, errors on standard error.
#include "toplevel.h"

#include <iostream>
#include <string>

#include "component/split_text.h"
#include "store/names.h"

namespace vek::tools {

namespace {

// True when the text holds at least one whole sentence that the splitter accepts, or
// fails for a reason that more input cannot mend.
bool complete(const std::string& text) {
    std::vector<std::string> pieces;
    std::string error;
    if (component::SplitText(text, pieces, error)) return true;
    return error != component::kSentenceEndMissing && error != component::kQuoteNotClosed &&
           error != component::kCommentNotClosed;
}

std::string asQuery(const std::string& input) {
    std::string_view text = store::trimView(input);
    if (text.starts_with("?-") || text.starts_with(":-")) return std::string(text);
    return "?- " + std::string(text);
}

// Binding lines end in CR LF; a terminal gets plain line ends.
std::string plainLines(const std::string& bindings) {
    std::string out;
    for (char c : bindings)
        if (c != '\r') out += c;
    return out;
}

}  // namespace

int runToplevel(Session& session) {
    session.onAnswer = [](int kind, const std::string& bindings) {
        if (kind == 1) std::cout << plainLines(bindings) << "yes\n";
        else std::cout << "no\n";
        std::cout.flush();
    };
    int status = 0;
    std::string input;
    std::string line;
    std::cout << "?- " << std::flush;
    while (std::getline(std::cin, line)) {
        input += line;
        input += '\n';
        if (store::trimView(input).empty()) {
            input.clear();
            std::cout << "?- " << std::flush;
            continue;
        }
        if (!complete(input)) {
            std::cout << "|  " << std::flush;
            continue;
        }
        std::string_view sentence = store::trimView(input);
        if (sentence == "halt." || sentence == "halt .") break;
        TextRun run = session.run(asQuery(input), "user");
        input.clear();
        if (run.last == Outcome::Error) {
            std::cerr << "error: " << session.pcom().LastError << "\n";
            status = 2;
        } else {
            status = run.last == Outcome::No ? 1 : 0;
        }
        std::cout << "?- " << std::flush;
    }
    std::cout << "\n";
    return status;
}

}  // namespace vek::tools
