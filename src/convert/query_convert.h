// The query and input converters: the query of a web request turned into facts that
// list its words and signs, a markup file turned into line-broken facts, and the line
// breaker that keeps the lines of every program text the front end runs short.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::convert {

// Items per query fact, and the item interval after which a line break is put inside a fact.
inline constexpr std::size_t kItemsPerFact = 100;
inline constexpr std::size_t kItemsPerLine = 10;

// Lines of this many characters or more are cut; a cut falls after a position from
// kCutHigh down to kCutLow of the rest of the line.
inline constexpr std::size_t kLongLine = 255;
inline constexpr std::size_t kCutHigh = 200;
inline constexpr std::size_t kCutLow = 100;

// The typographic quotes of the Windows-1252 code page (bytes 145 to 148) become plain
// single and double quotes.
std::string StraightenQuotes(std::string_view text);

// The query as a list of items, each one Prolog token in text form: a name, a number, a
// quoted text, or a sign in single quotes; every 11th, 21st, ... item ends with CR LF.
//
// Every item is one well-formed token that gives back its own text: an item that is not
// a plain name ([a-z][A-Za-z0-9_]*) or a plain number (digits, an optional fraction and
// exponent) is written in single quotes with its single quotes doubled, and a quoted text
// from the query keeps its quotes with every quote of its kind inside doubled. So no
// query can end a quoted text early or add Prolog text of its own.
std::vector<std::string> TokenizeQuery(std::string_view text);

// Converts a query: (fact name F, facts text). The items are written in facts
// F([i1,...,i100]). of 100 items, each fact followed by CR LF; no fact for no items.
std::pair<std::string, std::string> QueryToFacts(std::string_view query);

// Cuts long lines of a program text; see break_lines.cpp for the rules. Line breaks
// and cuts count only outside quoted texts and comments: a quoted text is never cut, and
// its line breaks stay exactly as they were. Every line of the result ends with CR LF.
std::string BreakLongLines(std::string_view text);

// The file converter: MarkupToFacts followed by BreakLongLines on the facts text.
// *errorText, when given, receives the markup converter's last message.
std::pair<std::string, std::string> MarkupToFactLines(std::string_view text,
                                                      std::string* errorText = nullptr);

// The lines of a program text for a reader that takes one line at a time, cut at the
// line breaks outside quoted texts only (CR LF, a lone CR, a lone LF; a final line
// break adds no empty line). A line break inside a quoted text stays inside its line,
// so a reader that keeps quotes open across lines loses none of the text.
std::vector<std::string> splitProgramLines(std::string_view text);

}  // namespace vek::convert
