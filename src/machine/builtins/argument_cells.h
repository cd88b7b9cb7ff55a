// Small helpers for the bodies of the string, date, random, system, depot and markup
// built-ins: what kind of term an argument is, the text it stands for, new string and
// number cells, and unifying or binding an argument with a result.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "machine/builtins/builtin_call.h"

namespace vek::machine {

// The argument copy holds dereferenced cells: an unbound variable is a Ref to itself.
inline bool isUnbound(const Cell& cell) {
    return cell.is(Tag::Ref);
}
inline bool isQuoted(const Cell& cell) {
    return cell.is(Tag::DqString) || cell.is(Tag::SqString);
}

// The value of a number cell.
inline double numberValue(const TEngine& engine, const Cell& cell) {
    return engine.numbers.NumberValue(cell.value);
}

// The text of an atom (its name), a number (its stored text) or a string (its text);
// false for any other cell.
inline bool atomicText(const TEngine& engine, const Cell& cell, std::string& out) {
    switch (cell.kind()) {
        case Tag::Atom:
            out.assign(engine.atoms.AtomName(cell.value));
            return true;
        case Tag::Number:
            out.assign(engine.numbers.Spelling(cell.value).view());
            return true;
        case Tag::DqString:
        case Tag::SqString:
            out.assign(engine.quoted.textOf(cell.value));
            return true;
        default:
            return false;
    }
}

// A new string of the given kind holding text. False when the store is full (its
// error is then raised and the run ends).
inline bool newQuoted(TEngine& engine, Tag kind, std::string_view text, Cell& out) {
    const int32_t index = engine.quoted.NewQuoted();
    if (index == 0) return false;
    engine.quoted.AppendQuoted(index, text);
    out = Cell::make(kind, index);
    return true;
}

inline Cell numberCell(TEngine& engine, double value) {
    return Cell::make(Tag::Number, engine.numbers.InternNumber(value));
}

// The heap address of an argument: an unbound variable's own address, or a heap copy
// of any other cell.
inline int32_t heapAddressOf(TEngine& engine, const Cell& cell) {
    if (isUnbound(cell)) return cell.value;
    engine.PushCell(cell);
    return engine.H;
}

// Unify argument i with value (the unification of two heap cells).
inline bool unifyArgument(BuiltinCall& call, int32_t i, const Cell& value) {
    TEngine& engine = call.engine;
    const int32_t argument = heapAddressOf(engine, call.arg(i));
    engine.PushCell(value);
    if (engine.ErrorRaised) return false;
    return engine.Unify(argument, engine.H);
}

// Bind argument i, an unbound variable, to value with the machine's bind operation.
inline bool bindArgument(BuiltinCall& call, int32_t i, const Cell& value) {
    TEngine& engine = call.engine;
    const int32_t argument = heapAddressOf(engine, call.arg(i));
    engine.PushCell(value);
    if (engine.ErrorRaised) return false;
    return engine.Bind(argument, engine.H);
}

// The file path that a string argument names. Programs written for Windows separate
// path parts with "\": each "\" is read as "/". A path is used as a path only, never as
// a command: an empty text, or one holding a NUL byte (which would silently cut the path
// the operating system sees), names no path.
inline bool pathArgument(const TEngine& engine, const Cell& cell, std::string& out) {
    if (!isQuoted(cell)) return false;
    out.assign(engine.quoted.textOf(cell.value));
    if (out.empty() || out.find('\0') != std::string::npos) return false;
    for (char& c : out)
        if (c == '\\') c = '/';
    return true;
}

inline BuiltinResult resultOf(bool succeeded) {
    return succeeded ? BuiltinResult::Succeeded : BuiltinResult::Failed;
}

}  // namespace vek::machine
