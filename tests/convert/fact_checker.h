// An independent reader of the facts the converters write, for the tests: it accepts
// only facts of the form name(term,...). with terms made of plain names, numbers, quoted
// texts (their own quote doubled inside), lists and parenthesised pairs, and gives back
// the decoded terms. Anything else outside quotes (a stray sign, "%", "/*", a blank, a
// byte above 127) makes it refuse the text, so a text it accepts cannot carry Prolog of
// its own. Line breaks are allowed between the parts of a fact and between facts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::convert::testing {

// One decoded term. The kind says which members count: lists and pairs leave text empty, while
// names, numbers and quoted texts leave args empty.
struct Term {
    enum class Kind { Name, Number, SingleQuoted, DoubleQuoted, List, Pair, Compound };
    Kind kind = Kind::Name;
    std::string text;  // name, number, decoded quoted text, or functor of a compound
    std::vector<Term> args;

    // Compares kind, text and arguments recursively, so a bare a and a quoted 'a' are different
    // terms although their text is equal.
    bool operator==(const Term&) const = default;
};

// A recursive descent reader over one cursor. Each step starts at the first unread character and
// leaves the cursor behind what it took. A reader serves for one pass: nothing sets the cursor
// back, so a second readAll after a success finds no facts.
class FactReader {
  public:
    explicit FactReader(std::string text) : text_(std::move(text)) {}

    // All facts of the text, or nullopt with the reason in error().
    std::optional<std::vector<Term>> readAll() {
        // Stays empty for a text without facts, which counts as success; only nullopt means
        // refusal.
        std::vector<Term> facts;
        skipBreaks();
        while (pos_ < text_.size()) {
            auto fact = readFact();
            if (!fact) return std::nullopt;
            facts.push_back(std::move(*fact));
            // Two facts on one line, as in "a(b).c(d).", are refused, while the last fact may end
            // the text without a line break.
            if (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n')
                return fail("a fact is not followed by a line break");
            skipBreaks();
        }
        return facts;
    }

    const std::string& error() const { return error_; }

  private:
    static constexpr int kMaxDepth = 8;  // the converters write terms of depth 3 at most

    // Returns nullopt so that a reader with any optional result can write "return fail(...)". The
    // first reason is kept, and the position is where the cursor stood: "f(a" gives position 3.
    std::nullopt_t fail(std::string why) {
        if (error_.empty()) error_ = why + " at position " + std::to_string(pos_);
        return std::nullopt;
    }
    // Plain range tests do not depend on the locale and are well defined for negative chars,
    // unlike the cctype functions.
    static bool lower(char c) { return c >= 'a' && c <= 'z'; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool nameChar(char c) { return lower(c) || digit(c) || (c >= 'A' && c <= 'Z') || c == '_'; }

    void skipBreaks() {
        while (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n'))
            ++pos_;
    }
    // Skips line breaks even when the sign is not there. This is harmless because its callers ask
    // only where breaks are allowed.
    bool take(char c) {
        skipBreaks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::optional<Term> readFact() {
        auto head = readTerm(0);
        if (!head) return std::nullopt;
        if (head->kind != Term::Kind::Compound) return fail("a fact is not name(...)");
        // Tested without take, so a line break between the closing parenthesis and the period is
        // refused.
        if (pos_ >= text_.size() || text_[pos_] != '.') return fail("a fact does not end with a period");
        ++pos_;
        return head;
    }

    // Expects the opening bracket to be consumed already. An empty list is accepted, but "a,)" is
    // not: after a comma a term must follow, and readTerm refuses the bracket.
    std::optional<std::vector<Term>> readArguments(char close, int depth) {
        std::vector<Term> args;
        if (take(close)) return args;
        while (true) {
            auto arg = readTerm(depth + 1);
            if (!arg) return std::nullopt;
            args.push_back(std::move(*arg));
            if (take(close)) return args;
            if (!take(',')) return fail("expected a comma or a closing bracket");
        }
    }

    std::optional<Term> readTerm(int depth) {
        // In "f([(a,b)])." the compound has depth 0, the list 1, the pair 2 and the names 3. The
        // limit also bounds the recursion on malformed input.
        if (depth > kMaxDepth) return fail("terms nested too deep");
        skipBreaks();
        if (pos_ >= text_.size()) return fail("the text ends inside a fact");
        const char c = text_[pos_];
        Term term;
        if (c == '\'' || c == '"') {
            term.kind = c == '\'' ? Term::Kind::SingleQuoted : Term::Kind::DoubleQuoted;
            ++pos_;
            while (true) {
                if (pos_ >= text_.size()) return fail("a quoted text is not closed");
                // A quote ends the text only if the same quote does not follow: 'it''s' decodes to
                // it's. The other kind of quote is ordinary text.
                if (text_[pos_] == c) {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
                        term.text += c;
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    return term;
                }
                // Inside quotes each byte is kept as it is, line breaks and NUL included.
                term.text += text_[pos_++];
            }
        }
        if (c == '[') {
            ++pos_;
            auto items = readArguments(']', depth);
            if (!items) return std::nullopt;
            term.kind = Term::Kind::List;
            term.args = std::move(*items);
            return term;
        }
        if (c == '(') {
            ++pos_;
            auto items = readArguments(')', depth);
            if (!items) return std::nullopt;
            if (items->size() != 2) return fail("a parenthesised group is not a pair");
            term.kind = Term::Kind::Pair;
            term.args = std::move(*items);
            return term;
        }
        // These two signs stand as whole terms and keep the default kind Name.
        if (c == ':' || c == '@') {
            ++pos_;
            term.text = std::string(1, c);
            return term;
        }
        if (digit(c)) {
            term.kind = Term::Kind::Number;
            while (pos_ < text_.size() && digit(text_[pos_]))
                term.text += text_[pos_++];
            // The period belongs to the number only when a digit follows.
            if (pos_ + 1 < text_.size() && text_[pos_] == '.' && digit(text_[pos_ + 1])) {
                term.text += text_[pos_++];
                while (pos_ < text_.size() && digit(text_[pos_]))
                    term.text += text_[pos_++];
            }
            if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
                term.text += text_[pos_++];
                if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                    term.text += text_[pos_++];
                if (pos_ >= text_.size() || !digit(text_[pos_]))
                    return fail("a number with an empty exponent");
                while (pos_ < text_.size() && digit(text_[pos_]))
                    term.text += text_[pos_++];
            }
            // Catches a second fraction: "1.2.3" is read up to 1.2, and the rest is refused.
            const bool dotDigit = pos_ + 1 < text_.size() && text_[pos_] == '.' && digit(text_[pos_ + 1]);
            if (pos_ < text_.size() && (nameChar(text_[pos_]) || dotDigit))
                return fail("a number runs into a name");
            return term;
        }
        if (lower(c)) {
            while (pos_ < text_.size() && nameChar(text_[pos_]))
                term.text += text_[pos_++];
            // The parenthesis must touch the name; a line break between them leaves a plain name.
            if (pos_ < text_.size() && text_[pos_] == '(') {
                ++pos_;
                auto args = readArguments(')', depth);
                if (!args) return std::nullopt;
                term.kind = Term::Kind::Compound;
                term.args = std::move(*args);
            }
            return term;
        }
        // Capital letters, underscores and minus signs at the start of a term end here too. The
        // cast makes a byte above 127 print as 128 to 255, not as a negative number.
        return fail(std::string("unexpected character code ") +
                    std::to_string(static_cast<unsigned char>(c)) + " outside quotes");
    }

    std::string text_;
    // Never passes the end of the text; each read is preceded by a bounds test.
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace vek::convert::testing
