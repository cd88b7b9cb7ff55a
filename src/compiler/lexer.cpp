// The lexer: one piece of text into the token table, with the comment and quote state
// that carries from piece to piece; and the compiler's error report and text output.
#include <charconv>
#include <cmath>
#include <system_error>

#include "compiler/coding.h"
#include "store/symbol_tables.h"

namespace vek::compiler {

namespace {

// Because this mark ends every text, look-ahead past the last real character meets a harmless
// delimiter: a name or number stops there, and a quote just before it counts as closed. ScanText
// skips the value before its comment and quote tests, so it never gets into quoted text.
constexpr unsigned char kEndMark = 8;  // appended to every text; a delimiter that makes no token

// The class of a character picks the branch in ScanText. Symbol characters always stand alone as a
// one-character name; Own characters need a look at what follows, or at the token before, to
// decide which token they start.
enum class CharClass : uint8_t { Blank, Upper, Lower, Digit, Punctuation, Quote, Symbol, Own, Undefined };

constexpr std::array<CharClass, 256> kCharClasses = [] {
    std::array<CharClass, 256> table{};
    // Whatever is not listed below, such as a tab or a byte above 127, stays Undefined. Outside
    // quotes ScanText steps over it like a blank and makes no token.
    table.fill(CharClass::Undefined);
    table[10] = table[13] = table[' '] = CharClass::Blank;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[static_cast<std::size_t>(c)] = CharClass::Upper;
    // An underscore counts as a capital, so a name that starts with one is scanned as a variable.
    table['_'] = CharClass::Upper;
    for (int c = 'a'; c <= 'z'; ++c)
        table[static_cast<std::size_t>(c)] = CharClass::Lower;
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = CharClass::Digit;
    for (unsigned char c : std::string_view("(),;[]|"))
        table[c] = CharClass::Punctuation;
    table['\''] = table['"'] = CharClass::Quote;
    for (unsigned char c : std::string_view("!#$&<@^`{}~"))
        table[c] = CharClass::Symbol;
    for (unsigned char c : std::string_view("/*+-:?\\=>%."))
        table[c] = CharClass::Own;
    return table;
}();

constexpr bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Convert a number's text as the lexer builds it (optional sign, digits, optional
// fraction and exponent). False when the text is not a number or its value overflows.
bool convertNumber(std::string_view text, double& value) {
    // from_chars accepts a leading minus but not a plus, so the plus goes first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // A partly read text is refused. For "1e+" the conversion stops at the "e", short of the end,
    // and the result is false.
    if (stop != end) return false;
    if (error == std::errc::result_out_of_range) {
        // Underflow gives zero; overflow does not convert.
        const std::size_t exponent = text.find_first_of("eE");
        // from_chars reports both directions with the same error and leaves the value untouched,
        // so the sign of the exponent decides: 1e-400 becomes 0, while 1e400 is refused.
        if (exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-') {
            value = 0;
            return true;
        }
        return false;
    }
    return error == std::errc() && std::isfinite(value);
}

}  // namespace

// ---- Token table -------------------------------------------------------------------------

void TCoding::putToken(uint16_t kind, std::string_view text) {
    // Tokens past the 254th are counted but not kept; the last slot holds the newest of
    // them so that the rules that look at the previous token still see one.
    const int32_t slot = nextSlot_ <= kMaxTokens ? nextSlot_ : kMaxTokens + 1;
    tokens_[static_cast<std::size_t>(slot)] = Token::make(kind, text);
    // The count goes on past the table's end, which is how ScanText learns afterwards that the
    // text had too many tokens.
    ++nextSlot_;
}

uint16_t TCoding::kindAt(int32_t slot) const {
    // Slots start at 1, so asking for the token before the first one gives tkNone and callers need
    // no test of their own.
    if (slot < 1) return tkNone;
    // All surplus tokens share one slot, so only the newest of them can still be asked for.
    if (slot > kMaxTokens) return slot == nextSlot_ - 1 ? tokens_[kMaxTokens + 1].kind : uint16_t{tkNone};
    return tokens_[static_cast<std::size_t>(slot)].kind;
}

void TCoding::dropLastToken() {
    if (nextSlot_ <= 1) return;
    --nextSlot_;
    // The dropped token was in the shared last slot, and the surplus token before it has been
    // overwritten. Clearing the kind makes kindAt answer tkNone rather than the dropped kind.
    if (nextSlot_ > kMaxTokens) tokens_[kMaxTokens + 1].kind = tkNone;
}

bool TCoding::fail(std::string_view message) {
    // The false result lets a caller stop with "return fail(...)". The void scanners call this
    // too, and ScanText then sees errorReported_. Only the first failure of a sentence reaches
    // ErrorText, as ReportCodingError ignores later ones.
    pendingError_.assign(message);
    ReportCodingError();
    return false;
}

// ---- Scanning ---------------------------------------------------------------------------------

bool TCoding::ScanText() {
    if (text_.empty()) return false;
    text_.push_back(static_cast<char>(kEndMark));
    const auto length = static_cast<int32_t>(text_.size());
    // Token slots and position start afresh for each text, but inComment_, quoteChar_ and
    // quotedText_ are left as they are: a comment or quote opened in one piece goes on in the
    // next.
    tokenCount_ = 0;
    pos_ = 0;
    nextSlot_ = 1;
    bool stop = false;

    while (pos_ < length && !stop) {
        const unsigned char c = charAt(pos_);
        if (c == kEndMark) {
            ++pos_;
            continue;
        }
        // A comment and a quote are never open together, since each is opened only in the switch
        // below, which is not reached while either is open.
        if (inComment_) {
            if (c == '*' && charAt(pos_ + 1) == '/') {
                inComment_ = false;
                pos_ += 2;
            } else {
                ++pos_;
            }
            continue;
        }
        if (quoteChar_ != 0) {
            // Inside a quote every character but the closing one is kept, line ends included, so a
            // quoted text can run over several consult lines.
            if (c != static_cast<unsigned char>(quoteChar_)) {
                quotedText_.push_back(static_cast<char>(c));
                ++pos_;
            } else if (charAt(pos_ + 1) == c) {
                // A doubled quote stands for one: 'it''s' gives it's. Both characters must be in
                // the same text, as a quote at its end is followed by the end mark and closes.
                quotedText_.push_back(static_cast<char>(c));
                pos_ += 2;
            } else {
                engine_.quoted.AppendQuoted(engine_.quoted.count(), quotedText_);
                quotedText_.clear();
                quoteChar_ = 0;
                ++pos_;
            }
            continue;
        }

        const unsigned char next = charAt(pos_ + 1);
        switch (kCharClasses[c]) {
            case CharClass::Blank:
            case CharClass::Undefined:
                ++pos_;
                break;
            case CharClass::Upper:
                scanName(true);
                break;
            case CharClass::Lower:
                scanName(false);
                break;
            case CharClass::Digit:
                scanNumber(false);
                break;
            case CharClass::Punctuation:
                // The character's own code serves as the token kind, which is what the bracket and
                // separator tests compare with.
                putToken(c, std::string_view(reinterpret_cast<const char*>(&c), 1));
                ++pos_;
                break;
            case CharClass::Quote: {
                // The token is made at the opening quote and holds only the table index, written
                // as digits. The characters are gathered in quotedText_ and reach the table at the
                // closing quote, perhaps in a later call.
                const int32_t index = engine_.quoted.NewQuoted();
                putToken(c == '"' ? tkDoubleQuoted : tkSingleQuoted, std::to_string(index));
                quoteChar_ = static_cast<char>(c);
                quotedText_.clear();
                ++pos_;
                break;
            }
            case CharClass::Symbol:
                putToken(tkName, std::string_view(reinterpret_cast<const char*>(&c), 1));
                ++pos_;
                break;
            case CharClass::Own:
                switch (c) {
                    case '/':
                        if (next == '*') {
                            inComment_ = true;
                            pos_ += 2;
                        } else {
                            putToken(tkName, "/");
                            ++pos_;
                        }
                        break;
                    case '*':
                        if (next == '/') return fail("Error: Missing comment start mark \"/*\" ");
                        putToken(tkName, "*");
                        ++pos_;
                        break;
                    case '+':
                    case '-': {
                        // A sign joins the digits after it only if the token before cannot be a
                        // left operand. In "f(-1)" the bracket comes before, giving the single
                        // number -1; "X-1" gives the variable, the name "-" and the number 1.
                        // Blanks do not matter, since they make no token.
                        const uint16_t before = kindAt(nextSlot_ - 1);
                        const bool binary = nextSlot_ > 1 &&
                                            (before == tkVariable || before == tkName || before == tkNumber ||
                                             before == tkClose || before == tkCloseList);
                        if (isDigit(next) && !binary) {
                            ++pos_;
                            scanNumber(true);
                        } else if (c == '-' && next == '>') {
                            putToken(tkArrow, "->");
                            pos_ += 2;
                        } else {
                            putToken(tkName, c == '+' ? "+" : "-");
                            ++pos_;
                        }
                        break;
                    }
                    case ':':
                        if (kindAt(nextSlot_ - 1) == tkSpace) dropLastToken();
                        if (next == '-') {
                            putToken(tkNeck, ":-");
                            pos_ += 2;
                        } else {
                            putToken(tkName, ":");
                            ++pos_;
                        }
                        break;
                    case '?':
                        if (next == '-') {
                            putToken(tkQuery, "?-");
                            pos_ += 2;
                        } else {
                            putToken(tkName, "?");
                            ++pos_;
                        }
                        break;
                    case '\\':
                        // The longer operator is tried first; otherwise "\==" would come out as
                        // "\=" followed by "=".
                        if (next == '=' && charAt(pos_ + 2) == '=') {
                            putToken(tkName, "\\==");
                            pos_ += 3;
                        } else if (next == '=') {
                            putToken(tkName, "\\=");
                            pos_ += 2;
                        } else {
                            putToken(tkName, "\\");
                            ++pos_;
                        }
                        break;
                    case '=':
                        if (next == '.' && charAt(pos_ + 2) == '.') {
                            putToken(tkName, "=..");
                            // Both points must be taken here, or scanEnd would read the first one
                            // as the end of the sentence.
                            pos_ += 3;
                        } else if (next == '=' || next == '<') {
                            putToken(tkName, next == '=' ? "==" : "=<");
                            pos_ += 2;
                        } else {
                            putToken(tkName, "=");
                            ++pos_;
                        }
                        break;
                    case '>':
                        if (next == '=') {
                            putToken(tkName, ">=");
                            pos_ += 2;
                        } else {
                            putToken(tkName, ">");
                            ++pos_;
                        }
                        break;
                    case '%':
                        // The line end is left for the main loop. No state is kept, so unlike a
                        // bracketed comment this one cannot run into the next text.
                        while (pos_ < length && charAt(pos_) != 10 && charAt(pos_) != 13)
                            ++pos_;
                        break;
                    case '.':
                        scanEnd(stop);
                        break;
                    default:
                        ++pos_;
                        break;
                }
                break;
        }
        // The scan functions return nothing, so this flag is how their failures stop the loop.
        if (errorReported_) return false;
    }

    tokenCount_ = nextSlot_ - 1;
    if (tokenCount_ > kMaxTokens) {
        // The count is cut back before the report so that it never points past the slots that hold
        // kept tokens.
        tokenCount_ = kMaxTokens;
        return fail("Error Too many lexical tokens ");
    }
    return true;
}

void TCoding::scanName(bool variable) {
    const int32_t slot = nextSlot_;
    const int32_t start = pos_;
    for (;;) {
        const unsigned char c = charAt(pos_);
        if (isLetter(c) || c == '_') {
            ++pos_;
        } else if (isDigit(c)) {
            while (isDigit(charAt(pos_)))
                ++pos_;
            // A point between digits is an error inside a name, as in "a1.5", but a point with no
            // digit after it is left alone, so "a1." is a name and then the end of the sentence.
            if (charAt(pos_) == '.' && isDigit(charAt(pos_ + 1))) {
                // Stepping past the fraction first lets the report, which quotes the text up to
                // pos_, show the whole faulty name.
                ++pos_;
                while (isDigit(charAt(pos_)))
                    ++pos_;
                fail("Error: Name of atom contains a dot");
                return;
            }
        } else {
            break;
        }
    }
    putToken(variable ? tkVariable : tkName,
             std::string_view(text_).substr(static_cast<std::size_t>(start),
                                            static_cast<std::size_t>(pos_ - start)));
    // A variable gets no space marker; the blanks after it are left to the main loop.
    if (variable) return;

    // Space marker: a name followed by blanks and "(" is not a functor, and a name that
    // ends the text may be one whose "(" starts the next piece.
    const auto length = static_cast<int32_t>(text_.size());
    int32_t stepped = 0;
    while (pos_ < length) {
        const unsigned char c = charAt(pos_);
        // The end mark is stepped over as well, so a name that closes the text brings pos_ up to
        // length, which the second test below relies on.
        if (c != 10 && c != 13 && c != ' ' && c != kEndMark) break;
        ++pos_;
        ++stepped;
    }
    if ((stepped > 0 && pos_ < length && charAt(pos_) == '(') ||
        (pos_ >= length && kindAt(slot - 1) != tkQuery))
        putToken(tkSpace, " ");
}

void TCoding::scanNumber(bool signed_) {
    // The sign, when there is one, is the character just before the first digit.
    const int32_t start = signed_ ? pos_ - 1 : pos_;
    // On entry pos_ is at the first digit, also for a signed number, whose sign the caller has
    // already passed.
    while (isDigit(charAt(pos_)))
        ++pos_;
    // The point belongs to the number only if a digit follows: "1.5" is one number, while "1." is
    // the number 1 and the end of the sentence.
    if (charAt(pos_) == '.' && isDigit(charAt(pos_ + 1))) {
        ++pos_;
        while (isDigit(charAt(pos_)))
            ++pos_;
    }
    const unsigned char c = charAt(pos_);
    if (isLetter(c) || c == '_') {
        const unsigned char after = charAt(pos_ + 1);
        if ((c == 'E' || c == 'e') && (after == '+' || after == '-' || isDigit(after))) {
            // Skips the "e" and, if present, its sign: two characters for "1e+5", one for "1e5".
            pos_ += (after == '+' || after == '-') ? 2 : 1;
            while (isDigit(charAt(pos_)))
                ++pos_;
        } else {
            fail("Error: Digit(s) as the first part of an atom");
            return;
        }
    }
    const std::string_view built = std::string_view(text_).substr(static_cast<std::size_t>(start),
                                                                  static_cast<std::size_t>(pos_ - start));
    double value = 0;
    if (!convertNumber(built, value)) {
        // A number that does not convert is no error here; this name takes its place and the
        // sentence goes on.
        putToken(tkName, "non_convertible_number");
    } else if (built.size() <= store::kNameLength) {
        putToken(tkNumber, built);
    } else {
        // A text longer than a token keeps its value, at the machine's 10 digits, rather
        // than its first 32 characters (which could drop digits before the point or the
        // exponent).
        putToken(tkNumber, store::NumberTable::FormatNumber(value));
    }
}

void TCoding::scanEnd(bool& stop) {
    while (kindAt(nextSlot_ - 1) == tkSpace)
        dropLastToken();
    // The kind must be read before the end token is put, as it decides below whether a point in a
    // consult line closes the sentence.
    const uint16_t before = kindAt(nextSlot_ - 1);
    // The slot test matters because old tokens stay in the table between texts: without it, a text
    // that starts with a point could be judged by the first token of the text before.
    const bool consult =
        nextSlot_ > 1 && (tokens_[1].view() == "consult" || tokens_[1].view() == "reconsult");
    putToken(tkEnd, ".");
    ++pos_;
    // In "consult(my.pl)." the first point follows a name and scanning goes on; the second follows
    // ")" and stops it. The inner point also makes an end token, but readSentence passes over it
    // because it lies inside brackets.
    if (consult) {
        // In a consult line a point belongs to a file name unless it follows ")".
        if (before == tkClose) stop = true;
        return;
    }
    stop = true;
    const auto length = static_cast<int32_t>(text_.size());
    while (pos_ < length) {
        const unsigned char c = charAt(pos_);
        if (c != 9 && c != 10 && c != 13 && c != ' ' && c != kEndMark) break;
        ++pos_;
    }
    // Only blanks and a percent comment may follow the end: "p. % note" passes, "p. q." fails.
    if (pos_ < length && charAt(pos_) != '%') fail("Error: Extra character(s) after \".\"");
}

void TCoding::resetLexicalState() {
    // Forgets a comment or quote still open. beginSentence does not touch these three fields, so
    // without this call they would carry over into the next sentence.
    inComment_ = false;
    quoteChar_ = 0;
    quotedText_.clear();
}

// ---- Error report and text output ------------------------------------------------------------

void TCoding::ReportCodingError() {
    // The first error of a sentence wins; later ones change neither ErrorText nor the code store.
    // beginSentence clears the flag.
    if (errorReported_) return;
    // Cut back to the sentence start; never forward (a report outside a sentence, after
    // the store shrank, must not expose cells above the top).
    if (sentenceStart_ <= engine_.CodeTopOf()) {
        engine_.ResetCodeStore(sentenceStart_);
        // Tells abandonSentence not to undo the pending clause entry, since the code store was cut
        // back to nothing.
        if (sentenceStart_ == 0) storeWasEmptied_ = true;
    }
    // abandonSentence also reads this flag and then leaves the code store alone, as it has been
    // cut back here.
    errorReported_ = true;
    std::string message = pendingError_;
    // A lexer error shows the text read up to the offending character.
    if (static_cast<int32_t>(text_.size()) > pos_ + 1) {
        message += " in ";
        message.append(text_, 0, static_cast<std::size_t>(pos_));
    }
    shared_.ErrorText = std::move(message);
    // With the run state at Stopped, nextPiece gives no more pieces or consult lines, so the rest
    // of the source is not read.
    shared_.RunState = machine::RunStatus::Stopped;
}

void TCoding::OutputText(int32_t lineBreaks, std::string_view text) {
    if (!engine_.Silent) engine_.Print(lineBreaks, text);
}

}  // namespace vek::compiler
