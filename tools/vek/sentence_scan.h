// Finding where the sentences typed at the toplevel end, so that a sentence may span
// several lines and several sentences may share one.
#pragma once

#include <cstddef>
#include <string_view>

namespace vek::tools {

struct SentenceEnd {
    // Bytes up to and including the first sentence-ending period; 0 when the text holds
    // no whole sentence.
    std::size_t length = 0;
    // True when, without a whole sentence, the text holds nothing but blanks and
    // comments: it needs no continuation line.
    bool onlyLayout = false;
};

// Scans the way the engine's text splitter does: a period followed by a blank, TAB, line
// break or the end of the text ends a sentence; periods inside single- or double-quoted
// text (a doubled quote continues it), inside block comments and inside "%" line
// comments (at bracket depth 0) do not. Unbalanced brackets do not keep a sentence open,
// so that the engine reports them instead of the toplevel waiting for more lines.
SentenceEnd findSentenceEnd(std::string_view text);

}  // namespace vek::tools
