// The markup tag parser: turns a markup text (tags with attributes, text, comments,
// processing instructions, a document type, script blocks) into Prolog facts that
// describe the document as a tree, one generated predicate per level of the tree.
//
// A fact reads F(P,'Name',Info,Child). where F is the functor of the node's level, P the
// functor of the level above, Name the tag name or text, Info a term that depends on the
// kind of node, and Child the functor of the children's level or one of the markers
// none, singleTag, pI, cData, commentTag, docType:
//
//   text                          F(P,'the text',[],none).
//   element with end tag         F(P,'tag',[('name',"value"),...],C).   C: a fresh functor
//   element without children     ... followed by the line C(F,'',[],none).
//   single tag (<tag ... />)      F(P,'tag',[...],singleTag).
//   <?xml ... ?>                  F(P,'?XML','content',pI).
//   <! ... >                      F(P,'!','content',cData).
//   <!-- ... -->                  F(P,'!--','content',commentTag).
//   <!DOCTYPE ... >               F(P,'!DOCTYPE','content',docType).
//
// Facts are separated by CR LF, with no line break after the last. The document is
// listed depth-first in document order: each node, then its subtree, then its following
// siblings. Every text that comes from the markup is written inside quotes with its own
// quote character doubled, so no markup can end a quoted text early or add Prolog text
// of its own; there are no escape sequences in this Prolog, and line breaks, "%", "/*"
// and bytes 128 to 255 inside quotes are plain data.
//
// Malformed markup never stops the caller: the construct ends the output of its level
// (facts already written, and those of enclosing levels, stay), and its message is kept
// as the converter's error text, which holds the last message noted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vek::convert {

// The messages noted for malformed markup. Two are completed with a tag name:
// "The tagName " + name + " is invalid" and "Starting and Ending tags about " + name +
// " are not paired.".
inline constexpr std::string_view kExtraLessThan = "Extra < found";
inline constexpr std::string_view kAnglesDoNotMatch = "< and > do not match";
inline constexpr std::string_view kScriptEndMissing = "</script> tag not found or incorrect";
inline constexpr std::string_view kAnglesMismatch = "< and > mis-match";
inline constexpr std::string_view kBracketsNotWellFormed = "bracket [ and ] are not well formed";
inline constexpr std::string_view kInvalidTag = "Invalid tag:  > mis-match";
inline constexpr std::string_view kEmptyTag = "Empty tag found: <>";
inline constexpr std::string_view kCommentWithoutEnd = "Comment tag without ending: --";
inline constexpr std::string_view kUnknownExclamation =
    "unrecognized tag name with leading exclaimation sign ";
inline constexpr std::string_view kUnknownQuestion = "unrecognized tag name with leading question sign ";
inline constexpr std::string_view kInstructionWithoutEnd = "Processing Instruction tag without ending: ?";
inline constexpr std::string_view kTagNamePrefix = "The tagName ";
inline constexpr std::string_view kTagNameSuffix = " is invalid";
inline constexpr std::string_view kNotPairedPrefix = "Starting and Ending tags about ";
inline constexpr std::string_view kNotPairedSuffix = " are not paired.";
inline constexpr std::string_view kTagsMismatch = "Tags mis-match";
inline constexpr std::string_view kOpenCloseMismatch = "Open and close tags mis-match";

// A generated predicate name: 16 characters, a lowercase letter from a to y followed by
// 15 lowercase hexadecimal digits (8 digits from 10000008 to 7ffffffe, then 7 digits from
// 1234567 to ffffff6). The generator is seeded once per process from the clock and the
// process id, and no name is ever issued twice in a process.
std::string FreshName();

// The pair of names of one level of a converted document: the predicate name of the
// level being written and that of the level above.
struct TDNA {
    std::string Functor;
    std::string Parent;
};

// An ordered list of markup tokens. `literal` runs beside `tokens`: it is set for the
// content of a script block, which is always text and never read as markup (its "<"
// and ">" mean nothing), and clear for every other token. Tokens compare trimmed.
struct TokenList {
    std::vector<std::string> tokens;
    std::vector<bool> literal;

    void add(std::string token, bool isLiteral = false) {
        tokens.push_back(std::move(token));
        literal.push_back(isLiteral);
    }
    std::size_t size() const { return tokens.size(); }
};

// Cuts a markup text into tokens: text runs (trimmed), the tokens of each tag (see
// TokenizeTag), and the content of each script block as one literal token. The list
// always ends with one empty token, also after a stop ("Extra < found").
// Messages are written to *errorText when it is given (each replaces the one before).
TokenList TokenizeMarkup(std::string_view text, std::string* errorText = nullptr);

// Cuts the text of one tag into tokens: "<", ">", "/" and "=" alone; names; quoted
// values read whole; "!..." and "?..." words; bracketed sections read whole.
std::vector<std::string> TokenizeTag(std::string_view text, std::string* errorText = nullptr);

// The Prolog text of an attribute value: a double-quoted text in which every double
// quote of the value is doubled. A token in double quotes gives its inner text; any
// other token gives its text with a missing leading or trailing double quote supplied,
// and an empty value ("") when that leaves an odd number of double quotes.
std::string QuoteValue(std::string_view token);

enum class NodeKind {
    Nothing,  // the list holds no token that is not blank
    Error,    // malformed construct: ends the level
    Text,
    Element,
    SingleTag,
    ProcessingInstruction,
    CData,
    Comment,
    DocType,
};

// One node taken off the front of a token range.
struct MarkupNode {
    NodeKind kind = NodeKind::Nothing;
    std::string name;  // tag name, text, or the marker text ("?XML", "!", "!--", "!DOCTYPE")
    std::string info;  // attribute list for elements and single tags; content otherwise
    std::size_t childBegin = 0, childEnd = 0;  // the children of an element
    std::size_t rest = 0;                      // where the following siblings begin
};

// Navigation over a token list for the node reader: where the next "<" and ">" tokens
// are, and the end tag of every element, all found in one pass so that taking the
// nodes of a document costs time in proportion to its size (times a logarithm), however
// deep or wide. The list must outlive the index and stay unchanged.
class MarkupIndex {
  public:
    explicit MarkupIndex(const TokenList& list);

    const TokenList& list() const { return list_; }
    std::size_t size() const { return list_.size(); }
    // The trimmed token at i; empty for a literal token, which never matches a sign or a name.
    std::string_view key(std::size_t i) const { return keys_[i]; }
    bool isLiteral(std::size_t i) const { return list_.literal[i]; }
    // The first ">" token after i and before end, or end when there is none.
    std::size_t nextGreater(std::size_t i, std::size_t end) const;
    // The first "<" token at or after i and before end, or end when there is none.
    std::size_t nextLess(std::size_t i, std::size_t end) const;
    // FindEndTag over the range [start, end): the same result as the scan.
    std::optional<std::size_t> findEndTag(std::size_t start, std::size_t end, std::string_view name,
                                          std::string* errorText = nullptr) const;

  private:
    struct NameEvents {
        std::vector<std::size_t> positions;  // "<" tokens that open or close the name, in order
        std::vector<std::size_t> results;    // the scan's result from each of them; npos: none
    };
    std::size_t resultFrom(const NameEvents& events, std::size_t position) const;

    const TokenList& list_;
    std::vector<std::string_view> keys_;
    std::vector<std::size_t> nextGreater_;  // for each i: first ">" after i (npos: none)
    std::vector<std::size_t> nextLess_;     // for each i: first "<" at or after i (npos: none)
    std::unordered_map<std::string_view, NameEvents> events_;
};

// The end tag of the element `name` whose content begins at `start`, scanning the range
// [start, end) of the list: the index of the "<" of "<", "/", name at which the depth
// of nested elements of the same name (single tags excluded) returns to zero.
std::optional<std::size_t> FindEndTag(const TokenList& list, std::size_t start, std::size_t end,
                                      std::string_view name, std::string* errorText = nullptr);

// The attribute list of the tag whose name is the token at `nameIndex`, read in the
// pattern name = value up to `limit` (the tag's closing ">" or "/"): "[]" or
// "[('name',"value"),...]".
std::string AttributeList(const MarkupIndex& index, std::size_t nameIndex, std::size_t limit);

// Takes the first node off the token range [begin, end).
MarkupNode TakeNode(const MarkupIndex& index, std::size_t begin, std::size_t end,
                    std::string* errorText = nullptr);

// The facts of the token list, the top level under the names `dna`. Works with an
// explicit stack of levels: no input depth reaches the C++ stack.
std::string BuildFacts(const TDNA& dna, const TokenList& list, std::string* errorText = nullptr);

// Converts a markup text: (root functor, facts text). The root's parent name occurs in
// the top-level facts and nowhere else. *errorText, when given, receives the last
// message noted (empty when the markup was well formed).
std::pair<std::string, std::string> MarkupToFacts(std::string_view text, std::string* errorText = nullptr);

}  // namespace vek::convert
