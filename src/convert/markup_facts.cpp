// The node reader and fact writer of the markup parser: end tags, attribute lists,
// TakeNode, and BuildFacts with its explicit stack of document levels.
#include <algorithm>

#include "convert/markup.h"
#include "convert/prolog_text.h"
#include "store/names.h"

namespace vek::convert {

namespace {

using store::trimView;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// The scan's result when an opening tag of the name has no ">" after it.
constexpr std::size_t kNoTagEnd = kNone - 1;

void note(std::string* errorText, std::string_view message) {
    if (errorText) *errorText = message;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return store::SameName(a, b) == 0;
}

std::string_view tokenKey(const TokenList& list, std::size_t i) {
    return list.literal[i] ? std::string_view() : trimView(list.tokens[i]);
}

// The tokens of [begin, end), each trimmed, joined by single blanks.
std::string joinedContent(const MarkupIndex& index, std::size_t begin, std::size_t end) {
    std::string content;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) content += ' ';
        content += trimView(index.list().tokens[i]);
    }
    return content;
}

// The text of a comment tag: its tokens from "!--..." to the one ending with "--",
// without the opening "!--" and the closing "--". The marks are cut from the joined
// text so that <!--note--> keeps its note as well as <!-- note -->.
std::string commentContent(const MarkupIndex& index, std::size_t first, std::size_t last) {
    std::string text = joinedContent(index, first, last + 1);
    text.erase(0, 3);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "--") == 0) text.resize(text.size() - 2);
    return std::string(trimView(text));
}

void writeFact(std::string& out, std::string_view functor, std::string_view parent, std::string_view name,
               std::string_view info, std::string_view child) {
    if (!out.empty()) out += "\r\n";
    out += functor;
    out += '(';
    out += parent;
    out += ',';
    appendQuoted(out, name, '\'');
    out += ',';
    out += info;
    out += ',';
    out += child;
    out += ").";
}

}  // namespace

// ---- End tags ----------------------------------------------------------------------

std::optional<std::size_t> FindEndTag(const TokenList& list, std::size_t start, std::size_t end,
                                      std::string_view name, std::string* errorText) {
    end = std::min(end, list.size());
    auto key = [&](std::size_t i) { return tokenKey(list, i); };
    auto nextGreater = [&](std::size_t from) {
        for (std::size_t j = from; j < end; ++j)
            if (key(j) == ">") return j;
        return kNone;
    };
    int depth = 1;
    std::size_t i = start;
    while (i < end) {
        if (key(i) == "<" && i + 2 < end && key(i + 1) == "/" && key(i + 2) == name) {
            if (--depth == 0) return i;
            const std::size_t greater = nextGreater(i + 3);
            if (greater == kNone) break;
            i = greater + 1;
        } else if (key(i) == "<" && i + 1 < end && key(i + 1) == name) {
            const std::size_t greater = nextGreater(i + 2);
            if (greater == kNone) {
                note(errorText, kTagsMismatch);
                return std::nullopt;
            }
            if (key(greater - 1) != "/") ++depth;
            i = greater + 1;
        } else {
            ++i;
        }
    }
    note(errorText, kOpenCloseMismatch);
    return std::nullopt;
}

// The scan of FindEndTag for one name moves forward and only jumps at the tags of that
// name ("<" name ... ">" and "<" "/" name ... ">"), so its path from any position runs
// through the first such tag at or after it, and from each such tag the path is fixed.
// The result from each tag therefore follows from the results of later tags:
//   closing tag: the tag itself (the depth reaches 0 there);
//   single tag of the name: the result from after its ">";
//   opening tag: the result from after its ">" is the closing tag of this nested
//                element; the result is then the result from after that tag's ">".
// Working from the last tag back gives every result in one pass.
MarkupIndex::MarkupIndex(const TokenList& list) : list_(list) {
    const std::size_t n = list.size();
    keys_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        keys_[i] = tokenKey(list, i);

    nextGreater_.assign(n, kNone);
    for (std::size_t i = n; i-- > 1;)
        nextGreater_[i - 1] = keys_[i] == ">" ? i : nextGreater_[i];
    nextLess_.assign(n + 1, kNone);
    for (std::size_t i = n; i-- > 0;)
        nextLess_[i] = keys_[i] == "<" ? i : nextLess_[i + 1];

    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (keys_[i] != "<") continue;
        std::string_view name = keys_[i + 1];
        if (name == "/") {
            if (i + 2 >= n) continue;
            name = keys_[i + 2];
        }
        if (!name.empty()) events_[name].positions.push_back(i);
    }
    for (auto& [name, events] : events_) {
        const std::size_t count = events.positions.size();
        events.results.assign(count, kNone);
        for (std::size_t j = count; j-- > 0;) {
            const std::size_t at = events.positions[j];
            if (keys_[at + 1] == "/") {
                events.results[j] = at;
                continue;
            }
            const std::size_t greater = nextGreater_[at];
            if (greater == kNone) {
                events.results[j] = kNoTagEnd;
                continue;
            }
            std::size_t result = resultFrom(events, greater + 1);
            if (keys_[greater - 1] != "/" && result < kNoTagEnd) {
                const std::size_t closeGreater = nextGreater_[result];
                result = closeGreater == kNone ? kNone : resultFrom(events, closeGreater + 1);
            }
            events.results[j] = result;
        }
    }
}

std::size_t MarkupIndex::resultFrom(const NameEvents& events, std::size_t position) const {
    auto found = std::lower_bound(events.positions.begin(), events.positions.end(), position);
    if (found == events.positions.end()) return kNone;
    return events.results[static_cast<std::size_t>(found - events.positions.begin())];
}

std::size_t MarkupIndex::nextGreater(std::size_t i, std::size_t end) const {
    const std::size_t found = i < nextGreater_.size() ? nextGreater_[i] : kNone;
    return found < end ? found : end;
}

std::size_t MarkupIndex::nextLess(std::size_t i, std::size_t end) const {
    const std::size_t found = i < nextLess_.size() ? nextLess_[i] : kNone;
    return found < end ? found : end;
}

std::optional<std::size_t> MarkupIndex::findEndTag(std::size_t start, std::size_t end, std::string_view name,
                                                   std::string* errorText) const {
    // The results hold for ranges that end at the end of the list or at a "<" (every
    // range of the node reader does): a path that would leave such a range never comes
    // back into it. Other ranges and names are scanned.
    const bool indexed = !name.empty() && isAsciiLetter(name[0]) && (end >= size() || keys_[end] == "<");
    if (!indexed) return FindEndTag(list_, start, end, name, errorText);
    auto found = events_.find(name);
    const std::size_t result = found == events_.end() ? kNone : resultFrom(found->second, start);
    if (result < end) return result;
    note(errorText, result == kNoTagEnd ? kTagsMismatch : kOpenCloseMismatch);
    return std::nullopt;
}

// ---- Attributes --------------------------------------------------------------------

std::string QuoteValue(std::string_view token) {
    std::string_view inner;
    std::string value;
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        inner = token.substr(1, token.size() - 2);
    } else {
        if (token.empty() || token.front() != '"') value += '"';
        value += token;
        if (token.empty() || token.back() != '"') value += '"';
        // An odd number of double quotes leaves the value empty.
        if (std::count(value.begin(), value.end(), '"') % 2 == 0)
            inner = std::string_view(value).substr(1, value.size() - 2);
    }
    return quoted(inner, '"');
}

std::string AttributeList(const MarkupIndex& index, std::size_t nameIndex, std::size_t limit) {
    const auto& tokens = index.list().tokens;
    std::string list = "[";
    for (std::size_t at = nameIndex + 2; at < limit && index.key(at) == "="; at += 3) {
        if (list.size() > 1) list += ',';
        list += '(';
        appendQuoted(list, tokens[at - 1], '\'');
        list += ',';
        list += QuoteValue(at + 1 < index.size() ? std::string_view(tokens[at + 1]) : std::string_view());
        list += ')';
    }
    list += ']';
    return list;
}

// ---- Nodes -------------------------------------------------------------------------

MarkupNode TakeNode(const MarkupIndex& index, std::size_t begin, std::size_t end, std::string* errorText) {
    MarkupNode node;
    end = std::min(end, index.size());
    std::size_t first = begin;
    while (first < end && !index.isLiteral(first) && index.key(first).empty())
        ++first;
    if (first >= end) {
        node.rest = end;
        return node;
    }
    const auto& tokens = index.list().tokens;

    if (index.isLiteral(first) || index.key(first)[0] != '<') {
        const std::size_t less = index.nextLess(first + 1, end);
        node.kind = NodeKind::Text;
        for (std::size_t i = first; i < less; ++i) {
            if (i > first) node.name += "\r\n";
            node.name += tokens[i];
        }
        node.info = "[]";
        node.rest = less;
        return node;
    }

    node.kind = NodeKind::Error;
    const std::size_t greater = index.nextGreater(first, end);
    if (greater == end) {
        note(errorText, kInvalidTag);
        return node;
    }
    if (greater == first + 1) {
        note(errorText, kEmptyTag);
        return node;
    }
    const std::string_view tag = index.key(first + 1);
    const std::size_t last = greater - 1;  // the token before ">"
    node.rest = greater + 1;

    if (!tag.empty() && tag[0] == '!') {
        if (tag == "!") {
            node.kind = NodeKind::CData;
            node.name = "!";
            node.info = quoted(joinedContent(index, first + 2, greater), '\'');
        } else if (tag.substr(0, 3) == "!--") {
            const std::string_view closing = index.key(last);
            if (closing.size() < 2 || closing.substr(closing.size() - 2) != "--") {
                note(errorText, kCommentWithoutEnd);
                return node;
            }
            node.kind = NodeKind::Comment;
            node.name = "!--";
            node.info = quoted(commentContent(index, first + 1, last), '\'');
        } else if (equalsIgnoringCase(tag, "!DOCTYPE")) {
            node.kind = NodeKind::DocType;
            node.name = "!DOCTYPE";
            node.info = quoted(joinedContent(index, first + 2, greater), '\'');
        } else {
            note(errorText, kUnknownExclamation);
        }
        return node;
    }
    if (!tag.empty() && tag[0] == '?') {
        if (!equalsIgnoringCase(tag, "?XML")) {
            note(errorText, kUnknownQuestion);
        } else if (index.key(last) != "?") {
            note(errorText, kInstructionWithoutEnd);
        } else {
            node.kind = NodeKind::ProcessingInstruction;
            node.name = "?XML";
            node.info = quoted(joinedContent(index, first + 2, last), '\'');
        }
        return node;
    }
    if (tag.empty() || !isAsciiLetter(tag[0])) {
        if (errorText)
            *errorText = std::string(kTagNamePrefix) + std::string(tag) + std::string(kTagNameSuffix);
        return node;
    }
    node.name = tag;
    if (index.key(last) == "/") {
        node.kind = NodeKind::SingleTag;
        node.info = AttributeList(index, first + 1, last);
        return node;
    }
    const auto endTag = index.findEndTag(greater + 1, end, tag, errorText);
    if (!endTag) {
        if (errorText)
            *errorText = std::string(kNotPairedPrefix) + std::string(tag) + std::string(kNotPairedSuffix);
        node.name.clear();
        return node;
    }
    node.kind = NodeKind::Element;
    node.info = AttributeList(index, first + 1, greater);
    node.childBegin = greater + 1;
    node.childEnd = *endTag;
    const std::size_t endTagGreater = index.nextGreater(*endTag, end);
    node.rest = endTagGreater == end ? end : endTagGreater + 1;
    return node;
}

// ---- Facts -------------------------------------------------------------------------

std::string BuildFacts(const TDNA& dna, const TokenList& list, std::string* errorText) {
    const MarkupIndex index(list);
    struct Level {
        std::string functor, parent;
        std::size_t next, end;  // the level's tokens not yet taken
    };
    std::vector<Level> levels;
    levels.push_back({dna.Functor, dna.Parent, 0, list.size()});
    std::string out;
    while (!levels.empty()) {
        Level& level = levels.back();
        MarkupNode node = TakeNode(index, level.next, level.end, errorText);
        if (node.kind == NodeKind::Nothing || node.kind == NodeKind::Error) {
            levels.pop_back();  // the rest of this level is not looked at
            continue;
        }
        level.next = node.rest;
        switch (node.kind) {
            case NodeKind::Text:
                writeFact(out, level.functor, level.parent, node.name, "[]", "none");
                break;
            case NodeKind::Element: {
                std::string child = FreshName();
                writeFact(out, level.functor, level.parent, node.name, node.info, child);
                if (node.childBegin == node.childEnd) {
                    writeFact(out, child, level.functor, "", "[]", "none");
                } else {
                    Level inner{std::move(child), level.functor, node.childBegin, node.childEnd};
                    levels.push_back(std::move(inner));  // `level` is not used after this
                }
                break;
            }
            case NodeKind::SingleTag:
                writeFact(out, level.functor, level.parent, node.name, node.info, "singleTag");
                break;
            case NodeKind::ProcessingInstruction:
                writeFact(out, level.functor, level.parent, node.name, node.info, "pI");
                break;
            case NodeKind::CData:
                writeFact(out, level.functor, level.parent, node.name, node.info, "cData");
                break;
            case NodeKind::Comment:
                writeFact(out, level.functor, level.parent, node.name, node.info, "commentTag");
                break;
            case NodeKind::DocType:
                writeFact(out, level.functor, level.parent, node.name, node.info, "docType");
                break;
            case NodeKind::Nothing:
            case NodeKind::Error:
                break;
        }
    }
    return out;
}

std::pair<std::string, std::string> MarkupToFacts(std::string_view text, std::string* errorText) {
    TDNA dna;
    dna.Functor = FreshName();
    dna.Parent = FreshName();
    std::string error;
    const TokenList tokens = TokenizeMarkup(text, &error);
    std::string facts = BuildFacts(dna, tokens, &error);
    if (errorText) *errorText = std::move(error);
    return {std::move(dna.Functor), std::move(facts)};
}

}  // namespace vek::convert
