// Built-ins that convert between characters, atoms, numbers and the two kinds of quoted
// strings, and compare texts: ordchr, converttoquote, escapeChr, sQuoteXdQuote, isQuote,
// atomic2SQ and compareStr. Wrong argument kinds make a call fail; none raises an error
// of its own.
#include <cmath>
#include <string>

#include "machine/builtins/argument_cells.h"
#include "platform/collation.h"
#include "store/names.h"

namespace vek::machine {

namespace {

// The one-character single-quoted string of a character code.
bool characterString(TEngine& engine, int code, Cell& out) {
    return newQuoted(engine, Tag::SqString, std::string(1, static_cast<char>(code)), out);
}

}  // namespace

// ordchr(C, N): the character code N of a one-character atom, digit or string C, or the
// one-character string C of the code N (1..127).
BuiltinResult ordchr_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& character = call.arg(1);
    const Cell& code = call.arg(2);
    if (!isUnbound(code) && !code.is(Tag::Number)) return BuiltinResult::Failed;

    if (isUnbound(character)) {
        if (!code.is(Tag::Number)) return BuiltinResult::Failed;
        const double k = std::floor(numberValue(engine, code));
        if (!(k >= 1 && k <= 127)) return BuiltinResult::Failed;
        Cell text;
        if (!characterString(engine, static_cast<int>(k), text)) return BuiltinResult::Failed;
        return resultOf(unifyArgument(call, 1, text));
    }

    std::string text;
    switch (character.kind()) {
        case Tag::Atom:
        case Tag::DqString:
        case Tag::SqString:
            atomicText(engine, character, text);
            break;
        case Tag::Number:
            // A single digit: the decimal text of the number's whole part.
            text = store::NumberTable::FormatNumber(std::floor(numberValue(engine, character)));
            break;
        default:
            return BuiltinResult::Failed;
    }
    if (text.size() != 1) return BuiltinResult::Failed;
    const double value = static_cast<unsigned char>(text[0]);
    return resultOf(unifyArgument(call, 2, numberCell(engine, value)));
}

// converttoquote(T, K, S): S is T as a double-quoted string when K is 2, else as a
// single-quoted one. A string T keeps its text: S refers to the same store entry.
BuiltinResult converttoquote_3(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& term = call.arg(1);
    const Cell& kindArg = call.arg(2);
    if (!kindArg.is(Tag::Number) || !isUnbound(call.arg(3))) return BuiltinResult::Failed;
    const Tag kind = numberValue(engine, kindArg) == 2 ? Tag::DqString : Tag::SqString;

    Cell result;
    if (isQuoted(term)) {
        result = Cell::make(kind, term.value);
    } else if (term.is(Tag::Atom) || term.is(Tag::Number)) {
        std::string text;
        atomicText(engine, term, text);
        if (!newQuoted(engine, kind, text, result)) return BuiltinResult::Failed;
    } else {
        return BuiltinResult::Failed;
    }
    return resultOf(unifyArgument(call, 3, result));
}

// escapeChr(N, S): S is the one-character single-quoted string of code N (1..255).
BuiltinResult escapeChr_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& code = call.arg(1);
    if (!code.is(Tag::Number) || !isUnbound(call.arg(2))) return BuiltinResult::Failed;
    const double value = numberValue(engine, code);
    if (!(value >= 1 && value <= 255)) return BuiltinResult::Failed;
    Cell text;
    if (!characterString(engine, static_cast<int>(std::floor(value)), text)) return BuiltinResult::Failed;
    return resultOf(unifyArgument(call, 2, text));
}

// sQuoteXdQuote(A, B): the same text as a single-quoted A and a double-quoted B,
// converted in either direction without copying, or compared when both are given.
BuiltinResult sQuoteXdQuote_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& single = call.arg(1);
    const Cell& dbl = call.arg(2);
    if (single.is(Tag::SqString) && dbl.is(Tag::DqString))
        return resultOf(engine.quoted.CompareQuoted(single.value, dbl.value, true) == 0);
    if (single.is(Tag::SqString) && isUnbound(dbl))
        return resultOf(unifyArgument(call, 2, Cell::make(Tag::DqString, single.value)));
    if (isUnbound(single) && dbl.is(Tag::DqString))
        return resultOf(unifyArgument(call, 1, Cell::make(Tag::SqString, dbl.value)));
    return BuiltinResult::Failed;
}

// isQuote(S, K): K is sq or dq by the kind of the string S. A K that is neither unbound
// nor an atom is not compared.
BuiltinResult isQuote_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& text = call.arg(1);
    if (!isQuoted(text)) return BuiltinResult::Failed;
    const Cell& kind = call.arg(2);
    if (!isUnbound(kind) && !kind.is(Tag::Atom)) return BuiltinResult::Succeeded;
    const Cell name = Cell::make(Tag::Atom, engine.atoms.InternAtom(text.is(Tag::SqString) ? "sq" : "dq"));
    return resultOf(unifyArgument(call, 2, name));
}

// atomic2SQ(T, S): S is a new single-quoted string of the atom's name or the number's
// text.
BuiltinResult atomic2SQ_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& term = call.arg(1);
    if (!term.is(Tag::Atom) && !term.is(Tag::Number)) return BuiltinResult::Failed;
    std::string text;
    atomicText(engine, term, text);
    Cell result;
    if (!newQuoted(engine, Tag::SqString, text, result)) return BuiltinResult::Failed;
    return resultOf(unifyArgument(call, 2, result));
}

// compareStr(Mode, A, B, R): R is -1, 0 or 1 as A is before, equal to or after B. Two
// numbers compare by value; otherwise the texts compare in the locale's order, as they
// are when Mode is yes and upper-cased for any other Mode.
BuiltinResult compareStr_4(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& mode = call.arg(1);
    const Cell& first = call.arg(2);
    const Cell& second = call.arg(3);
    if (!mode.is(Tag::Atom)) return BuiltinResult::Failed;
    std::string firstText, secondText;
    if (!atomicText(engine, first, firstText) || !atomicText(engine, second, secondText))
        return BuiltinResult::Failed;

    int order = 0;
    if (first.is(Tag::Number) && second.is(Tag::Number)) {
        const double a = numberValue(engine, first);
        const double b = numberValue(engine, second);
        order = a > b ? 1 : (a < b ? -1 : 0);
    } else {
        if (engine.atoms.AtomName(mode.value) != "yes") {
            firstText = store::upperKey(firstText);
            secondText = store::upperKey(secondText);
        }
        order = platform::compareLocale(firstText, secondText);
    }
    return resultOf(unifyArgument(call, 4, numberCell(engine, order)));
}

}  // namespace vek::machine
