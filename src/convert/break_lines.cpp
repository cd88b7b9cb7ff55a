// The line breaker of program texts and the file converter built on it.
//
// BreakLongLines splits the text into lines at CR LF, a lone CR and a lone LF, and cuts
// every line of 255 characters or more: while the rest of the line is that long, it is
// cut after the highest position p from 200 down to 100 (counted from 1 in the rest)
// that holds, trying in turn, "}", "{", ";", ",", ")" or "]", and a blank; failing
// those, after position 200. The lines are joined, each followed by CR LF.
//
// Quoted texts and comments are tracked across the whole text, because a cut or a line
// break there would change the program:
// - a quoted text ('...' or "...", its quote character doubled inside) is never cut, and
//   its line breaks are data: they are kept byte for byte and do not end a line;
// - a line comment ("%" to the end of the line) is never cut, since a cut would move the
//   rest of the comment out of it; a block comment ("/*" to "*/") is not cut either;
// - a position inside any of these does not qualify;
// - the cut without a sign falls between two tokens, never inside one: the highest
//   position from 200 down to 100 that does not split a name, a number or a symbol atom
//   (such as ":-" or "=.."), does not come before "(" (which would part a functor from
//   its arguments), has no period on either side (a period before a line break ends a
//   sentence), and does not leave a sign before a digit at the start of the next line
//   (it would join the number);
// - when no position from 100 to 200 qualifies, the first position after 200 that holds
//   one of the signs above does, and a line without any such position stays long;
// - a NUL byte outside a quoted text ends the text; inside one it is data.
#include <array>

#include "convert/markup.h"
#include "convert/query_convert.h"

namespace vek::convert {

namespace {

struct Span {
    std::size_t begin, end;
};

// The lines of a text and, for every position, whether a cut may fall right after it.
struct LineScan {
    std::vector<Span> lines;
    std::vector<bool> cutAllowed;
};

LineScan scanLines(std::string_view text) {
    enum class State { Code, SingleQuote, DoubleQuote, BlockComment, LineComment };
    LineScan scan;
    scan.cutAllowed.assign(text.size(), false);
    State state = State::Code;
    std::size_t lineBegin = 0;
    std::size_t end = text.size();
    std::size_t pos = 0;
    auto nextIs = [&](char c) { return pos + 1 < text.size() && text[pos + 1] == c; };
    while (pos < text.size()) {
        const char c = text[pos];
        const bool quoted = state == State::SingleQuote || state == State::DoubleQuote;
        if (!quoted && c == '\0') {
            end = pos;
            break;
        }
        if (!quoted && (c == '\r' || c == '\n')) {
            scan.lines.push_back({lineBegin, pos});
            pos += (c == '\r' && nextIs('\n')) ? 2 : 1;
            lineBegin = pos;
            if (state == State::LineComment) state = State::Code;
            continue;
        }
        switch (state) {
            case State::Code:
                if (c == '\'') {
                    state = State::SingleQuote;
                } else if (c == '"') {
                    state = State::DoubleQuote;
                } else if (c == '%') {
                    state = State::LineComment;
                } else if (c == '/' && nextIs('*')) {
                    state = State::BlockComment;
                    pos += 2;
                    continue;
                } else {
                    scan.cutAllowed[pos] = true;
                }
                break;
            case State::SingleQuote:
            case State::DoubleQuote: {
                const char quote = state == State::SingleQuote ? '\'' : '"';
                if (c == quote) {
                    if (nextIs(quote)) {
                        pos += 2;  // a doubled quote inside the text
                        continue;
                    }
                    state = State::Code;
                    scan.cutAllowed[pos] = true;
                }
                break;
            }
            case State::BlockComment:
                if (c == '*' && nextIs('/')) {
                    state = State::Code;
                    scan.cutAllowed[pos + 1] = true;
                    pos += 2;
                    continue;
                }
                break;
            case State::LineComment:
                break;
        }
        ++pos;
    }
    if (lineBegin < end) scan.lines.push_back({lineBegin, end});
    return scan;
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 128;
}

bool isSymbolChar(char c) {
    return std::string_view("+-*/\\^<>=~:.?@#&$").find(c) != std::string_view::npos;
}

// Whether a line break right after `at` (which is followed by at least one character)
// falls between two tokens of the same meaning on their own.
bool betweenTokens(std::string_view text, std::size_t at) {
    const char before = text[at], after = text[at + 1];
    if (isWordChar(before) && isWordChar(after)) return false;
    if (isSymbolChar(before) && isSymbolChar(after)) return false;
    if (before == '.' || after == '.' || after == '(') return false;
    const bool signedNumber =
        (after == '+' || after == '-') && at + 2 < text.size() && text[at + 2] >= '0' && text[at + 2] <= '9';
    return !signedNumber;
}

// The position after which the rest [begin, end) of a long line is cut, or npos.
std::size_t cutPosition(std::string_view text, const std::vector<bool>& cutAllowed, std::size_t begin,
                        std::size_t end) {
    static constexpr std::array<std::string_view, 6> kCutSigns = {"}", "{", ";", ",", ")]", " "};
    auto holds = [&](std::size_t at, std::string_view signs) {
        return cutAllowed[at] && signs.find(text[at]) != std::string_view::npos;
    };
    for (std::string_view signs : kCutSigns)
        for (std::size_t position = kCutHigh; position >= kCutLow; --position)
            if (holds(begin + position - 1, signs)) return begin + position - 1;
    for (std::size_t position = kCutHigh; position >= kCutLow; --position)
        if (cutAllowed[begin + position - 1] && betweenTokens(text, begin + position - 1))
            return begin + position - 1;
    for (std::size_t at = begin + kCutHigh; at + 1 < end; ++at)
        if (holds(at, "}{;,)] ")) return at;
    return std::string_view::npos;
}

}  // namespace

std::string BreakLongLines(std::string_view text) {
    const LineScan scan = scanLines(text);
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 2);
    for (const Span& line : scan.lines) {
        std::size_t begin = line.begin;
        while (line.end - begin >= kLongLine) {
            const std::size_t cut = cutPosition(text, scan.cutAllowed, begin, line.end);
            if (cut == std::string_view::npos) break;
            out.append(text.substr(begin, cut + 1 - begin));
            out += "\r\n";
            begin = cut + 1;
        }
        out.append(text.substr(begin, line.end - begin));
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> splitProgramLines(std::string_view text) {
    const LineScan scan = scanLines(text);
    std::vector<std::string> lines;
    lines.reserve(scan.lines.size());
    for (const Span& line : scan.lines)
        lines.emplace_back(text.substr(line.begin, line.end - line.begin));
    return lines;
}

std::pair<std::string, std::string> MarkupToFactLines(std::string_view text, std::string* errorText) {
    auto [root, facts] = MarkupToFacts(text, errorText);
    return {std::move(root), BreakLongLines(facts)};
}

}  // namespace vek::convert
