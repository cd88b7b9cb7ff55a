// The clause-text queue through which built-ins hand clause text to the compiler.
#include "machine/engine.h"

namespace vek::machine {

namespace {

constexpr std::size_t kLongLine = 254;

// 0-based length of the first part of a long line: the last blank in positions 200 down
// to 150 (1-based, kept with the first part), else the last "," or ";", else the last
// ")" or "]", else 200 bytes.
std::size_t cutLength(const std::string& line) {
    auto findLast = [&](std::string_view set) -> std::size_t {
        for (std::size_t i = 200; i >= 150; --i)
            if (set.find(line[i - 1]) != std::string_view::npos) return i;
        return 0;
    };
    if (std::size_t i = findLast(" ")) return i;
    if (std::size_t i = findLast(",;")) return i;
    if (std::size_t i = findLast(")]")) return i;
    return 200;
}

}  // namespace

std::string TEngine::PopLine() {
    if (clauseLines.empty()) return {};
    std::string line = std::move(clauseLines.front());
    clauseLines.pop_front();
    return line;
}

void TEngine::SplitLongLines() {
    for (auto it = clauseLines.begin(); it != clauseLines.end(); ++it) {
        if (it->size() <= kLongLine) continue;
        std::size_t first = cutLength(*it);
        std::string rest = it->substr(first);
        it->resize(first);
        while (rest.size() > kLongLine) {
            std::size_t cut = cutLength(rest);
            it = clauseLines.insert(std::next(it), rest.substr(0, cut));
            rest.erase(0, cut);
        }
        if (!rest.empty()) it = clauseLines.insert(std::next(it), rest);
    }
}

}  // namespace vek::machine
