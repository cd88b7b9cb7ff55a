// The two tokenizers of the markup parser: TokenizeMarkup cuts a document into text runs,
// tag tokens and script contents; TokenizeTag cuts the text of one tag.
#include <algorithm>
#include <cctype>

#include "convert/markup.h"
#include "convert/prolog_text.h"
#include "store/names.h"

namespace vek::convert {

namespace {

using store::trim;
using store::trimView;

void note(std::string* errorText, std::string_view message) {
    if (errorText) *errorText = message;
}

bool isBlank(std::string_view text) {
    return trimView(text).empty();
}

bool isTagSpace(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    return true;
}

// The first position at or after `from` where `word` (lower case) occurs ignoring case.
std::size_t findIgnoringCase(std::string_view text, std::string_view word, std::size_t from) {
    auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), word.begin(),
                             word.end(), [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) <= 32)
        ++pos;
    return pos;
}

void addTagTokens(TokenList& out, std::string_view tagText, std::string* errorText) {
    for (std::string& token : TokenizeTag(tagText, errorText))
        if (!isBlank(token)) out.add(std::move(token));
}

// A script block starting at `start` (which holds "<script" in any letter case). Adds
// its tokens and returns the position after it, or npos when the scan of the document
// ends with the block.
std::size_t scriptBlock(std::string_view text, std::size_t start, TokenList& out, std::string* errorText) {
    constexpr std::size_t kOpenWordLength = 7;  // "<script"
    const std::size_t pieceBegin = skipBlanks(text, start + kOpenWordLength);
    const std::size_t openEnd = text.find('>', pieceBegin);
    std::string openTag = "<script ";
    std::size_t contentBegin = text.size();
    if (openEnd != std::string_view::npos) {
        openTag.append(text.substr(pieceBegin, openEnd + 1 - pieceBegin));
        contentBegin = openEnd + 1;
    }
    const std::size_t closeAt = findIgnoringCase(text, "</script", contentBegin);
    if (closeAt == std::string_view::npos) {
        note(errorText, kScriptEndMissing);
        addTagTokens(out, openTag, errorText);
        return std::string_view::npos;
    }
    const std::string_view content = text.substr(contentBegin, closeAt - contentBegin);
    const std::size_t afterWord = skipBlanks(text, closeAt + 8);
    const bool closed = afterWord < text.size() && text[afterWord] == '>';
    if (!closed) note(errorText, kAnglesMismatch);
    addTagTokens(out, openTag, errorText);
    if (!isBlank(content)) out.add(std::string(content), /*isLiteral=*/true);
    if (!closed) return std::string_view::npos;
    addTagTokens(out, "</script>", errorText);
    return afterWord + 1;
}

}  // namespace

TokenList TokenizeMarkup(std::string_view input, std::string* errorText) {
    std::string text(input);
    text += ' ';
    TokenList out;
    std::string run;
    bool stopped = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '<') {
            if (!isBlank(run)) {
                if (run[0] == '<') {
                    note(errorText, kExtraLessThan);
                    stopped = true;
                    break;
                }
                out.add(trim(run));
            }
            run.clear();
            if (startsWithIgnoringCase(std::string_view(text).substr(pos), "<script")) {
                pos = scriptBlock(text, pos, out, errorText);
                if (pos == std::string_view::npos) break;
                continue;
            }
            run = "<";
        } else if (c == '>') {
            if (!isBlank(run)) {
                if (run[0] != '<') note(errorText, kAnglesDoNotMatch);
                run += '>';
                addTagTokens(out, run, errorText);
                run.clear();
            }
        } else {
            run += c;
        }
        ++pos;
    }
    if (!stopped && !isBlank(run)) {
        if (run[0] == '<')
            note(errorText, kExtraLessThan);
        else
            out.add(trim(run));
    }
    out.add("");
    return out;
}

std::vector<std::string> TokenizeTag(std::string_view text, std::string* errorText) {
    std::vector<std::string> out;
    std::string current;
    auto endToken = [&] {
        if (!isBlank(current)) out.push_back(current);
        current.clear();
    };
    // Characters before the first "<" form one token as they are.
    std::size_t pos = std::min(text.find('<'), text.size());
    if (!isBlank(text.substr(0, pos))) out.emplace_back(text.substr(0, pos));

    while (pos < text.size()) {
        const char c = text[pos];
        if (isTagSpace(c)) {
            endToken();
            ++pos;
        } else if (c == '/' || c == '=' || c == '<' || c == '>') {
            endToken();
            out.emplace_back(1, c);
            ++pos;
        } else if (c == '!' || c == '?') {
            endToken();
            current = c;
            ++pos;
        } else if (c == '"' || c == '\'') {
            if (pos > 0 && isAsciiLetterOrDigit(text[pos - 1])) {
                current += c;
                ++pos;
                continue;
            }
            endToken();
            // The quoted token ends at the next quote of its kind that is neither after
            // a backslash nor enclosed by quotes of the other kind on both sides.
            const char other = c == '"' ? '\'' : '"';
            std::size_t close = pos + 1;
            while (close < text.size()) {
                if (text[close] == c && text[close - 1] != '\\' &&
                    !(text[close - 1] == other && close + 1 < text.size() && text[close + 1] == other))
                    break;
                ++close;
            }
            const std::size_t end = std::min(close + 1, text.size());
            out.emplace_back(text.substr(pos, end - pos));
            pos = end;
        } else if (c == '[') {
            current += c;
            ++pos;
            int depth = 1;
            while (pos < text.size() && text[pos] != '>') {
                const char inner = text[pos++];
                current += inner;
                if (inner == '[') ++depth;
                if (inner == ']' && --depth == 0) break;
            }
            if (depth != 0) note(errorText, kBracketsNotWellFormed);
            endToken();
        } else {
            // Appending and then trimming: a byte of code 32 or less never stays.
            if (static_cast<unsigned char>(c) > 32) current += c;
            ++pos;
        }
    }
    endToken();
    return out;
}

}  // namespace vek::convert
