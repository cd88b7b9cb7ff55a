// Sentence ends in toplevel input.
#include "sentence_scan.h"

namespace vek::tools {

namespace {

// Walks the text once, stepping over quoted text and comments, until a period followed by layout
// or the end of the text closes a sentence. Length 0 with onlyLayout false tells the caller that
// more input is needed.
bool isLayout(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

SentenceEnd findSentenceEnd(std::string_view text) {
    SentenceEnd result;
    bool significant = false;
    int parenDepth = 0;
    int bracketDepth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isLayout(c)) {
            ++i;
        } else if (c == '\'' || c == '"') {
            significant = true;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] != c) {
                    ++i;
                } else if (i + 1 < text.size() && text[i + 1] == c) {
                    i += 2;  // a doubled quote stands for itself
                } else {
                    ++i;
                    closed = true;
                    break;
                }
            }
            if (!closed) return result;  // the quote goes on in the next line
        } else if (c == '%' && parenDepth == 0 && bracketDepth == 0) {
            // Inside brackets '%' is ordinary text instead, so "f(% a. b" ends at the period, with
            // length 6.
            while (i < text.size() && text[i] != '\n' && text[i] != '\r')
                ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) return result;  // the comment is still open
            i = close + 2;
        } else if (c == '.' && (i + 1 >= text.size() || isLayout(text[i + 1]))) {
            // "X = 1. Y = 2." gives 6, leaving the rest for another scan; the period in "3.14" is
            // passed over.
            result.length = i + 1;
            return result;
        } else {
            significant = true;
            if (c == '(')
                ++parenDepth;
            else if (c == ')')
                --parenDepth;
            else if (c == '[')
                ++bracketDepth;
            else if (c == ']')
                --bracketDepth;
            ++i;
        }
    }
    // Reached only with no quote or block comment open: "% note" gives true, "X =" false.
    result.onlyLayout = !significant;
    return result;
}

}  // namespace vek::tools
