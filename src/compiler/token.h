// Lexer tokens: the kind codes and the token record shared by the lexer, the sentence
// parser and the code generator.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/names.h"

namespace vek::compiler {

// Token kinds. Where a character introduces the token, the code is that character's
// code; the parser and the code generator switch on these numbers.
enum TokenKind : uint16_t {
    tkNone = 0,           // an empty slot, or the empty token put between a symbol name and "("
    tkVariable = 10,      // a name that starts with A-Z or _
    tkName = 11,          // a name that starts with a-z, and every symbol atom
    tkNumber = 12,        // a number; the text is its characters
    tkSpace = 32,         // the marker between a name and "(" (or after a name that ends a piece)
    tkDoubleQuoted = 34,  // a "..." string; the text is its quoted-string index in decimal
    tkSingleQuoted = 39,  // a '...' string; likewise
    tkOpen = 40,          // (
    tkClose = 41,         // )
    tkComma = 44,         // ,
    tkArrow = 45,         // ->
    tkEnd = 46,           // . ending a sentence
    tkNeck = 58,          // :-
    tkSemicolon = 59,     // ;
    tkQuery = 63,         // ?-
    tkOpenList = 91,      // [
    tkCloseList = 93,     // ]
    tkBar = 124,          // |
    tkSign = 112,         // a + or - that belongs to the number after it; never leaves the lexer
};

// One token: its kind and its text, a counted text of at most 32 bytes (a longer text
// keeps its first 32).
struct Token {
    uint16_t kind = tkNone;
    store::Name text;

    static Token make(uint16_t kind, std::string_view text) {
        Token token;
        token.kind = kind;
        token.text = store::Name(text);
        return token;
    }
    std::string_view view() const { return text.view(); }
};

// Separators that end a top-level part of a sentence.
constexpr bool isTopSeparator(uint16_t kind) {
    return kind == tkComma || kind == tkArrow || kind == tkEnd || kind == tkNeck || kind == tkSemicolon ||
           kind == tkQuery;
}

// Separators that end a part inside a group: the top-level ones and the bar.
constexpr bool isGroupSeparator(uint16_t kind) {
    return isTopSeparator(kind) || kind == tkBar;
}

}  // namespace vek::compiler
