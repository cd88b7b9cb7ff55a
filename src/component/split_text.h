// SplitText: cuts a program text into the pieces that the compiler's reader takes one at
// a time, and checks that quotes, block comments and sentence ends are complete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek::component {

inline constexpr std::string_view kParenthesesNotPaired = "Error: Parenthesis marks are not paired.";
inline constexpr std::string_view kBracketsNotPaired = "Error: Bracket marks are not paired.";
inline constexpr std::string_view kCommentNotClosed = "Error: Closing marks of the comment are missing.";
inline constexpr std::string_view kQuoteNotClosed = "Error: Closing Quote is missing.";
inline constexpr std::string_view kSentenceEndMissing = "Error: A sentence end mark is missing.";

// A line is cut after a comma or semicolon once it holds this many significant characters.
inline constexpr int kLongPieceCount = 200;

// Appends the pieces of the trimmed text to `pieces`. A piece ends at a run of line
// breaks or TABs (which it keeps), after a sentence-ending period (the blanks and TABs
// after it are dropped), after a closed block comment, or after a comma or semicolon
// once the piece holds 200 significant characters. Quoted text and comments are copied
// without effect on the cutting.
//
// A comment after the last sentence is accepted and dropped; a comment after an
// unfinished sentence does not finish it (the text then lacks its sentence end). A
// sentence whose end period a comment follows directly ("a.% note") is a piece of its own.
//
// On failure `errorText` receives one of the five messages above and the result is
// false; the pieces emitted before the failure stay in `pieces`. Every byte is accepted:
// bytes outside TAB, LF, CR and 32..126 count as ordinary characters.
bool SplitText(std::string_view text, std::vector<std::string>& pieces, std::string& errorText);

// Line (from 1) at which piece index starts in text, given the pieces that SplitText made
// of it. Splitting trims the text and may drop blanks between sentences, so pieces are
// located in the text in order; an index past the pieces gives the line where the last
// piece found ends.
int lineOfPiece(std::string_view text, const std::vector<std::string>& pieces, std::size_t index);

}  // namespace vek::component
