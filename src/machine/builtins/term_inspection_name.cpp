// name/2: the characters of an atom, a number or a string as a list, and the atom,
// number or string that a list of characters spells.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "machine/builtins/term_inspection.h"

namespace vek::machine {

namespace {

constexpr int kNameDigits = 15;           // significant digits of a number's text
constexpr std::size_t kShortText = 32;    // texts of up to this many characters may name atoms and numbers

bool unifyWith(TEngine& engine, const Cell& argument, const Cell& value) {
    engine.PushCell(argument);
    engine.PushCell(value);
    if (engine.ErrorRaised) return false;
    return engine.Unify(engine.H - 1, engine.H);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// The general format at 15 significant digits: trailing zeros after the point and a
// point left last dropped, "0" for zero; fixed notation while the decimal exponent is
// below 15 and the magnitude at least 0.00001, otherwise scientific with "E".
std::string formatName(double value) { return store::NumberTable::FormatGeneral(value, kNameDigits); }

// A signed number: the sequence of the one-character atom "+" or "-" and a number. Its
// value, negated for "-".
bool signedNumber(const TEngine& engine, const Cell& cell, double& value) {
    if (!cell.is(Tag::OpSeq) || ItemCount(engine, cell.value) != 2) return false;
    Cell sign = engine.heapAt(cell.value);
    Cell number = engine.heapAt(cell.value + 1);
    engine.DerefCell(sign);
    engine.DerefCell(number);
    if (!sign.is(Tag::Atom) || !number.is(Tag::Number)) return false;
    const std::string_view name = engine.atoms.AtomName(sign.value);
    if (name != "+" && name != "-") return false;
    value = engine.numbers.NumberValue(number.value);
    if (name == "-") value = -value;
    return true;
}

// Whether text reads completely as a decimal number: a sign or a digit first, digits
// with at most one point, and an optional exponent.
bool isNumberText(std::string_view text) {
    if (text.empty() || !(text[0] == '+' || text[0] == '-' || isDigit(text[0]))) return false;
    std::size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    while (at < text.size() && isDigit(text[at])) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at])) {
            ++at;
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponentDigits = 0;
        while (at < text.size() && isDigit(text[at])) {
            ++at;
            ++exponentDigits;
        }
        if (exponentDigits == 0) return false;
    }
    return at == text.size();
}

bool isAtomText(std::string_view text) {
    if (text.empty() || !isLower(text[0])) return false;
    for (char c : text)
        if (!(isLower(c) || isUpper(c) || isDigit(c) || c == '_')) return false;
    return true;
}

// The one character that a list element stands for: a one-character atom or string, or
// a number whose floor (of magnitude at most 256) is written with one digit.
bool elementCharacter(const TEngine& engine, Cell element, char& out) {
    engine.DerefCell(element);
    std::string_view text;
    std::string digits;
    switch (element.kind()) {
        case Tag::Atom:
            text = engine.atoms.AtomName(element.value);
            break;
        case Tag::DqString:
        case Tag::SqString:
            text = engine.quoted.textOf(element.value);
            break;
        case Tag::Number: {
            const double value = std::floor(engine.numbers.NumberValue(element.value));
            if (!(std::fabs(value) <= 256)) return false;
            digits = std::to_string(static_cast<int>(value));
            text = digits;
            break;
        }
        default:
            return false;
    }
    if (text.size() != 1) return false;
    out = text[0];
    return true;
}

// Characters that no element may stand for in the list of an atom or number.
bool refusedInName(unsigned char c) {
    if (c <= 34 || c >= 127) return true;
    switch (c) {
        case '%':
        case '\'':
        case '(':
        case ')':
        case ',':
        case ';':
        case '=':
        case '[':
        case ']':
        case '`':
        case '{':
        case '|':
        case '}':
            return true;
        default:
            return false;
    }
}

Cell oneCharacter(TEngine& engine, Tag kind, char c) {
    const std::string text(1, c);
    if (kind == Tag::Atom) return Cell::make(Tag::Atom, engine.atoms.InternAtom(text));
    if (kind == Tag::Number) return Cell::make(Tag::Number, engine.numbers.InternNumberText(text));
    const int32_t index = engine.quoted.NewQuoted();
    if (index != 0) engine.quoted.AppendQuoted(index, text);
    return Cell::make(Tag::SqString, index);
}

// name(T, L) with T unbound: T from the characters of L.
BuiltinResult nameFromList(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell list = call.arg(2);
    Cell result;
    if (list.is(Tag::Nil)) {
        result = Cell::make(Tag::SqString, engine.quoted.NewQuoted());
        if (engine.ErrorRaised) return BuiltinResult::Failed;
        return unifyWith(engine, call.arg(1), result) ? BuiltinResult::Succeeded : BuiltinResult::Failed;
    }
    if (!list.is(Tag::ListPair)) return BuiltinResult::Failed;
    const int32_t length = ListLength(engine, list.value);
    std::string text;
    if (length > static_cast<int32_t>(kShortText)) {
        // A long text is a string from the start; it goes again when an element is refused.
        const int32_t index = engine.quoted.NewQuoted();
        if (index == 0) return BuiltinResult::Failed;
        for (int32_t k = 1; k <= length; ++k) {
            char c = 0;
            if (!elementCharacter(engine, engine.heapAt(NthListItem(engine, list.value, k)), c)) {
                engine.quoted.DropLastQuoted();
                return BuiltinResult::Failed;
            }
            engine.quoted.AppendQuoted(index, std::string_view(&c, 1));
        }
        result = Cell::make(Tag::SqString, index);
    } else {
        const CopiedItems elements = CopyListItems(engine, list.value);
        for (int32_t k = 0; k < elements.count; ++k) {
            char c = 0;
            if (!elementCharacter(engine, engine.heapAt(elements.start + k), c)) return BuiltinResult::Failed;
            text += c;
        }
        if (isAtomText(text)) {
            result = Cell::make(Tag::Atom, engine.atoms.InternAtom(text));
        } else if (isNumberText(text)) {
            result = Cell::make(Tag::Number, engine.numbers.InternNumberText(text));
        } else {
            result = Cell::make(Tag::SqString, engine.quoted.NewQuoted());
            if (result.value != 0) engine.quoted.AppendQuoted(result.value, text);
        }
    }
    if (engine.ErrorRaised) return BuiltinResult::Failed;
    return unifyWith(engine, call.arg(1), result) ? BuiltinResult::Succeeded : BuiltinResult::Failed;
}

}  // namespace

BuiltinResult name_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell term = call.arg(1);
    if (term.is(Tag::Ref)) return nameFromList(call);

    std::string text;
    bool isString = false;
    double value = 0;
    switch (term.kind()) {
        case Tag::Atom:
            text = engine.atoms.AtomName(term.value);
            break;
        case Tag::Number:
            text = formatName(engine.numbers.NumberValue(term.value));
            break;
        case Tag::OpSeq:
            if (!signedNumber(engine, term, value)) return BuiltinResult::Failed;
            text = formatName(value);
            break;
        case Tag::DqString:
        case Tag::SqString:
            text = engine.quoted.textOf(term.value);
            isString = true;
            break;
        default:
            return BuiltinResult::Failed;
    }

    // Only an unbound L, a list pair (and for a string the empty list) receives the
    // list; for any other L the call succeeds and binds nothing, whatever the characters.
    const Cell list = call.arg(2);
    const bool receives = list.is(Tag::Ref) || list.is(Tag::ListPair) || (isString && list.is(Tag::Nil));
    if (!receives) return BuiltinResult::Succeeded;

    std::vector<Cell> elements;
    elements.reserve(text.size());
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (isDigit(c)) {
            elements.push_back(oneCharacter(engine, Tag::Number, c));
        } else if (isString) {
            const bool asAtom = isLower(c) || std::string_view("#$&:?@^~").find(c) != std::string_view::npos;
            elements.push_back(oneCharacter(engine, asAtom ? Tag::Atom : Tag::SqString, c));
        } else if (refusedInName(code)) {
            return BuiltinResult::Failed;
        } else if (c == '.' || c == '_' || isUpper(c)) {
            elements.push_back(oneCharacter(engine, Tag::SqString, c));
        } else {
            elements.push_back(oneCharacter(engine, Tag::Atom, c));
        }
    }
    const int32_t start = engine.H + 1;
    for (const Cell& element : elements)
        engine.PushCell(element);
    const Cell built = BuildList(engine, start, static_cast<int32_t>(elements.size()));
    if (engine.ErrorRaised) return BuiltinResult::Failed;
    return unifyWith(engine, list, built) ? BuiltinResult::Succeeded : BuiltinResult::Failed;
}

}  // namespace vek::machine
