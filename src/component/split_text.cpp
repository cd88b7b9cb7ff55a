// The program-text splitter: one pass over the trimmed text, cutting pieces at line
// breaks, sentence ends, closed block comments and long lines.
#include "component/split_text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vek::component {

namespace {

bool isBreakOrTab(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// Leading and trailing bytes of code 32 or less are removed.
std::string_view trimmed(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

class Splitter {
  public:
    Splitter(std::string_view text, std::vector<std::string>& pieces) : text_(text), pieces_(pieces) {}

    // The empty view on success, otherwise the message of the failure.
    std::string_view run() {
        const std::size_t size = text_.size();
        while (pos_ < size) {
            const char c = text_[pos_];
            switch (c) {
                case '\t':
                case '\n':
                case '\r':
                    while (pos_ < size && isBreakOrTab(text_[pos_]))
                        piece_ += text_[pos_++];
                    emit();
                    break;
                case '"':
                case '\'':
                    scanQuote(c);
                    break;
                case '%':
                    piece_ += c;
                    ++pos_;
                    if (parenDepth_ != 0 || bracketDepth_ != 0) {
                        countSignificant(c);
                    } else {
                        commentSeen();
                        while (pos_ < size && text_[pos_] != '\n' && text_[pos_] != '\r')
                            piece_ += text_[pos_++];
                    }
                    break;
                case '/':
                    piece_ += c;
                    ++pos_;
                    if (pos_ < size && text_[pos_] == '*') {
                        piece_ += '*';
                        ++pos_;
                        scanBlockComment();
                    } else {
                        countSignificant(c);
                    }
                    break;
                case '(':
                case ')':
                    appendSignificant(c);
                    parenDepth_ += c == '(' ? 1 : -1;
                    break;
                case '[':
                case ']':
                    appendSignificant(c);
                    bracketDepth_ += c == '[' ? 1 : -1;
                    break;
                case ',':
                case ';':
                    appendSignificant(c);
                    if (count_ >= kLongPieceCount) emit();
                    break;
                case '.':
                    appendSignificant(c);
                    if (pos_ < size && !isBreakOrTab(text_[pos_]) && text_[pos_] != ' ') break;  // 3.14, a.b
                    if (parenDepth_ != 0) return kParenthesesNotPaired;
                    if (bracketDepth_ != 0) return kBracketsNotPaired;
                    while (pos_ < size && (text_[pos_] == ' ' || text_[pos_] == '\t'))
                        ++pos_;
                    ended_ = true;
                    emit();
                    break;
                default:
                    // Printable characters, and every byte outside the splitter's character
                    // set (other control characters, 127..255), which the lexer judges.
                    appendSignificant(c);
                    break;
            }
        }
        if (!commentClosed_) return kCommentNotClosed;
        if (!quoteClosed_) return kQuoteNotClosed;
        if (!ended_) return kSentenceEndMissing;
        // What is left is a trailing comment, which is dropped, or a sentence whose end
        // period a comment follows directly (a.% note), which must still be compiled.
        if (pieceSignificant_) emit();
        return {};
    }

  private:
    void emit() {
        pieces_.push_back(std::move(piece_));
        piece_.clear();
        count_ = 0;
        pieceSignificant_ = false;
    }

    // A character that belongs to a sentence: it is not yet ended.
    void countSignificant(char c) {
        ended_ = false;
        ++count_;
        lastSignificant_ = c;
        anySignificant_ = true;
        pieceSignificant_ = true;
    }

    void appendSignificant(char c) {
        piece_ += c;
        ++pos_;
        countSignificant(c);
    }

    // A comment completes the text only where no sentence is left open: before any
    // sentence, after a sentence end, or directly after a period (a.% note). A comment
    // after an unfinished sentence leaves the text unfinished, so the sentence is
    // reported as missing its end instead of being dropped without a word.
    void commentSeen() {
        if (ended_ || !anySignificant_ || lastSignificant_ == '.') ended_ = true;
    }

    // The quote counts once; a doubled quote character continues it.
    void scanQuote(char quote) {
        appendSignificant(quote);
        quoteClosed_ = false;
        const std::size_t size = text_.size();
        while (pos_ < size) {
            const char c = text_[pos_];
            if (c == quote && pos_ + 1 < size && text_[pos_ + 1] == quote) {
                piece_ += c;
                piece_ += c;
                pos_ += 2;
                continue;
            }
            piece_ += c;
            ++pos_;
            if (c == quote) {
                quoteClosed_ = true;
                return;
            }
        }
    }

    // After "/*": copy up to and including "*/" and emit. While fewer than two
    // characters remain the comment cannot close; the last character goes back to the
    // main scan and the comment stays open.
    void scanBlockComment() {
        commentClosed_ = false;
        const std::size_t size = text_.size();
        while (size - pos_ >= 2) {
            if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
                piece_ += "*/";
                pos_ += 2;
                commentClosed_ = true;
                commentSeen();
                emit();
                return;
            }
            piece_ += text_[pos_++];
        }
    }

    std::string_view text_;
    std::vector<std::string>& pieces_;
    std::size_t pos_ = 0;
    std::string piece_;
    int64_t count_ = 0;
    int64_t parenDepth_ = 0;
    int64_t bracketDepth_ = 0;
    bool ended_ = false;
    bool commentClosed_ = true;
    bool quoteClosed_ = true;
    bool anySignificant_ = false;
    bool pieceSignificant_ = false;  // the current piece holds more than comments and breaks
    char lastSignificant_ = 0;
};

}  // namespace

bool SplitText(std::string_view text, std::vector<std::string>& pieces, std::string& errorText) {
    Splitter splitter(trimmed(text), pieces);
    const std::string_view failure = splitter.run();
    if (failure.empty()) return true;
    errorText = std::string(failure);
    return false;
}

namespace {

int lineBreaks(std::string_view text) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            ++count;
        else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            ++count;
    }
    return count;
}

}  // namespace

int lineOfPiece(std::string_view text, const std::vector<std::string>& pieces, std::size_t index) {
    std::size_t position = 0;
    for (std::size_t k = 0; k < pieces.size() && k <= index; ++k) {
        const std::size_t found = text.find(pieces[k], position);
        if (found == std::string_view::npos) break;
        if (k == index) return 1 + lineBreaks(text.substr(0, found));
        position = found + pieces[k].size();
    }
    return 1 + lineBreaks(text.substr(0, std::min(position, text.size())));
}

}  // namespace vek::component
