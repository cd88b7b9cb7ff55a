// The call check: definitions and calls gathered part by part, and the warnings drawn
// from them once the whole program has been compiled.
#include "compiler/call_check.h"

#include <algorithm>
#include <array>
#include <limits>

#include "compiler/other_prologs.h"
#include "machine/builtins/builtin_table.h"
#include "store/names.h"

namespace vek::compiler {

namespace {

using machine::builtinCodeOf;

std::string_view cutName(std::string_view name) {
    return name.size() > store::kNameLength ? name.substr(0, store::kNameLength) : name;
}

std::string indicator(std::string_view name, int32_t arity) {
    return std::string(name) + "/" + std::to_string(arity);
}

// The key under which a predicate is found: calls find theirs without regard to case.
std::string predicateKey(std::string_view name, int32_t arity) {
    return store::upperKey(cutName(name)) + "/" + std::to_string(arity);
}

// not, noT, nOt, nOT: the names that negate the group after them.
bool isNotName(const Token& token) {
    const std::string_view text = token.view();
    return token.kind == tkName && text.size() == 3 && text[0] == 'n' && (text[1] == 'o' || text[1] == 'O') &&
           (text[2] == 't' || text[2] == 'T');
}

bool opens(uint16_t kind) {
    return kind == tkOpen || kind == tkOpenList;
}
bool closes(uint16_t kind) {
    return kind == tkClose || kind == tkCloseList;
}

// The position of the bracket that closes the one at open, before end; -1 when none.
// The compiler has checked the pairs, so both kinds of bracket count alike.
int32_t closingOf(std::span<const Token> tokens, int32_t open, int32_t end) {
    int32_t depth = 0;
    for (int32_t i = open; i < end; ++i) {
        if (opens(tokens[static_cast<std::size_t>(i)].kind)) {
            ++depth;
        } else if (closes(tokens[static_cast<std::size_t>(i)].kind) && --depth == 0) {
            return i;
        }
    }
    return -1;
}

// The arguments between the brackets at open and close: ranges split at the commas and
// bars of the brackets' own level.
std::vector<std::pair<int32_t, int32_t>> argumentsOf(std::span<const Token> tokens, int32_t open, int32_t close) {
    std::vector<std::pair<int32_t, int32_t>> arguments;
    if (close <= open + 1) return arguments;
    int32_t depth = 0;
    int32_t begin = open + 1;
    for (int32_t i = open + 1; i < close; ++i) {
        const uint16_t kind = tokens[static_cast<std::size_t>(i)].kind;
        if (opens(kind)) {
            ++depth;
        } else if (closes(kind)) {
            --depth;
        } else if (depth == 0 && (kind == tkComma || kind == tkBar)) {
            arguments.emplace_back(begin, i);
            begin = i + 1;
        }
    }
    arguments.emplace_back(begin, close);
    return arguments;
}

// A written-out term over [begin, end): a name alone (arity 0) or a name with its
// arguments in parentheses. The open position is -1 for a name alone.
struct WrittenTerm {
    bool found = false;
    std::string_view name;
    int32_t arity = 0;
    int32_t open = -1;
};

WrittenTerm writtenTerm(std::span<const Token> tokens, int32_t begin, int32_t end) {
    WrittenTerm term;
    if (end <= begin || tokens[static_cast<std::size_t>(begin)].kind != tkName) return term;
    const std::string_view name = tokens[static_cast<std::size_t>(begin)].view();
    if (end - begin == 1) {
        term = WrittenTerm{true, name, 0, -1};
    } else if (tokens[static_cast<std::size_t>(begin + 1)].kind == tkOpen &&
               closingOf(tokens, begin + 1, end) == end - 1) {
        const auto arity = static_cast<int32_t>(argumentsOf(tokens, begin + 1, end - 1).size());
        term = WrittenTerm{true, name, arity, begin + 1};
    }
    return term;
}

bool isParenthesised(std::span<const Token> tokens, int32_t begin, int32_t end) {
    return end - begin >= 2 && tokens[static_cast<std::size_t>(begin)].kind == tkOpen &&
           closingOf(tokens, begin, end) == end - 1;
}

// Edits (insert, delete, replace, swap of neighbours) between two names of at most 32
// bytes.
int editDistance(std::string_view a, std::string_view b) {
    constexpr std::size_t kSize = store::kNameLength + 1;
    std::array<std::array<int, kSize>, kSize> d{};
    const std::size_t n = std::min(a.size(), store::kNameLength);
    const std::size_t m = std::min(b.size(), store::kNameLength);
    for (std::size_t i = 0; i <= n; ++i)
        d[i][0] = static_cast<int>(i);
    for (std::size_t j = 0; j <= m; ++j)
        d[0][j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// How many edits a name may be away from a call's name to be offered in its place: none
// for names of one or two characters (every short name is near every other).
int editsAllowed(std::size_t length) {
    return length <= 2 ? 0 : length <= 5 ? 1 : 2;
}

}  // namespace

std::string Warning::text() const {
    return file + ":" + std::to_string(line) + ": warning: " + message;
}

// ---- Gathering ------------------------------------------------------------------------------

void CallCheck::note(const CompiledGoal& part, std::string_view file, int line) {
    if (part.source != machine::SentenceSource::Pieces) return;
    Place place;
    place.line = line;
    place.order = order_++;
    const auto known = std::find(files_.begin(), files_.end(), file);
    place.file = static_cast<int32_t>(known - files_.begin());
    if (known == files_.end()) files_.emplace_back(file);

    switch (part.role) {
        case GoalRole::Head:
            define(part.name, part.arity, place, true);
            break;
        case GoalRole::DroppedHead:
            if (droppedShown_.insert(predicateKey(part.name, part.arity)).second)
                warnAt(place, "clause for the built-in " + indicator(part.name, part.arity) +
                                  " is dropped: built-ins cannot be redefined");
            break;
        case GoalRole::Goal: {
            // The part is one goal already: its name and arity are the compiler's. Its
            // arguments may hold further goals.
            std::vector<Range> pending;
            const int32_t open = part.tokens.size() > 1 && part.tokens[1].kind == tkOpen ? 1 : -1;
            noteGoal(part.tokens, part.name, part.arity, open, part.inQuery, place, pending);
            noteGoals(part.tokens, std::move(pending), place);
            break;
        }
    }
}

void CallCheck::define(std::string_view name, int32_t arity, const Place& place, bool byClause) {
    defined_.try_emplace(predicateKey(name, arity), Definition{std::string(cutName(name)), arity, place, byClause});
}

// Goals written out inside arguments (of call/1, or after an asserted head), the range
// to read last first: each a goal, a negation, or a group of goals joined by separators,
// taken apart with this stack of the ranges still to read.
void CallCheck::noteGoals(std::span<const Token> tokens, std::vector<Range> pending, const Place& place) {
    while (!pending.empty()) {
        Range range = pending.back();
        pending.pop_back();
        while (isParenthesised(tokens, range.begin, range.end)) {
            ++range.begin;
            --range.end;
        }
        // Split at the separators of the range's own level; the parts are taken in order.
        std::vector<Range> parts;
        int32_t depth = 0;
        int32_t begin = range.begin;
        for (int32_t i = range.begin; i < range.end; ++i) {
            const uint16_t kind = tokens[static_cast<std::size_t>(i)].kind;
            if (opens(kind)) {
                ++depth;
            } else if (closes(kind)) {
                --depth;
            } else if (depth == 0 &&
                       (kind == tkComma || kind == tkSemicolon || kind == tkArrow || kind == tkBar)) {
                parts.push_back(Range{begin, i, range.runsNow});
                begin = i + 1;
            }
        }
        if (!parts.empty()) {
            parts.push_back(Range{begin, range.end, range.runsNow});
            for (auto part = parts.rbegin(); part != parts.rend(); ++part)
                if (part->end > part->begin) pending.push_back(*part);
            continue;
        }
        if (range.end - range.begin >= 3 && isNotName(tokens[static_cast<std::size_t>(range.begin)]) &&
            tokens[static_cast<std::size_t>(range.begin + 1)].kind == tkOpen &&
            closingOf(tokens, range.begin + 1, range.end) == range.end - 1) {
            pending.push_back(Range{range.begin + 2, range.end - 1, range.runsNow});
            continue;
        }
        const WrittenTerm goal = writtenTerm(tokens, range.begin, range.end);
        // Anything else (a variable, an infix goal, a quoted marker) calls nothing that
        // can be named here; infix goals are built-ins.
        if (!goal.found || goal.name == "!") continue;
        noteGoal(tokens, goal.name, goal.arity, goal.open, range.runsNow, place, pending);
    }
}

// One goal name/arity whose arguments (when open is not -1) start at open.
void CallCheck::noteGoal(std::span<const Token> tokens, std::string_view name, int32_t arity, int32_t open,
                         bool runsNow, const Place& place, std::vector<Range>& pending) {
    const int code = machine::BuiltinCode(name, arity);
    if (code == 0) {
        calls_.push_back(Call{std::string(cutName(name)), arity, place, runsNow,
                              defined_.contains(predicateKey(name, arity))});
        return;
    }
    if (open < 0) return;
    const int32_t close = closingOf(tokens, open, static_cast<int32_t>(tokens.size()));
    if (close < 0) return;
    const auto arguments = argumentsOf(tokens, open, close);
    auto argument = [&](std::size_t k, bool now) {
        return Range{arguments[k].first, arguments[k].second, now};
    };
    if (arguments.empty()) return;
    // An asserted clause's goals run when the clause is called, not now.
    auto assertedGoals = [&](std::size_t from) {
        for (std::size_t k = arguments.size(); k-- > from;)
            pending.push_back(argument(k, false));
    };
    switch (code) {
        case builtinCodeOf("call_1"):
            pending.push_back(argument(0, runsNow));
            break;
        case builtinCodeOf("asserta_n"):
        case builtinCodeOf("assertz_n"):
            noteAssertedHead(tokens, name, arity, argument(0, false), place);
            assertedGoals(1);
            break;
        case builtinCodeOf("asserti_n"):
            if (arguments.size() >= 2) noteAssertedHead(tokens, name, arity, argument(1, false), place);
            assertedGoals(2);
            break;
        case builtinCodeOf("retract_n"):
            if (isParenthesised(tokens, arguments[0].first, arguments[0].second))
                warnAt(place, indicator(name, arity) +
                                  " fails when its clause is in parentheses; write " + std::string(name) +
                                  "(Head, Goal1, Goal2, ...) for a rule");
            break;
        case builtinCodeOf("retractall_1"):
        case builtinCodeOf("retracta_1"):
        case builtinCodeOf("retractz_1"):
        case builtinCodeOf("abolish_1"):
        case builtinCodeOf("factstolist_2"):
            checkIndicator(tokens, name, arity, argument(0, false), place);
            break;
        case builtinCodeOf("retracti_2"):
            if (arguments.size() >= 2) checkIndicator(tokens, name, arity, argument(1, false), place);
            break;
        default:
            break;
    }
}

void CallCheck::noteAssertedHead(std::span<const Token> tokens, std::string_view assertName, int32_t arity,
                                 Range head, const Place& place) {
    if (head.end - head.begin == 1 && tokens[static_cast<std::size_t>(head.begin)].kind == tkVariable) {
        assertsUnseenHeads_ = true;
        return;
    }
    if (isParenthesised(tokens, head.begin, head.end)) {
        warnAt(place, indicator(assertName, arity) + " fails when its head is in parentheses; write " +
                          std::string(assertName) + "(Head, Goal1, Goal2, ...) for a rule");
        return;
    }
    const WrittenTerm term = writtenTerm(tokens, head.begin, head.end);
    // Any other head (a number, a string, an operator expression) is refused when the
    // assert runs: it defines nothing.
    if (term.found) define(term.name, term.arity, place, false);
}

void CallCheck::checkIndicator(std::span<const Token> tokens, std::string_view builtinName, int32_t arity,
                               Range argument, const Place& place) {
    const WrittenTerm term = writtenTerm(tokens, argument.begin, argument.end);
    if (!term.found) return;
    const std::string wanted = indicator(term.name, term.arity);
    std::string example;
    const std::string name(builtinName);
    if (machine::BuiltinCode(builtinName, arity) == builtinCodeOf("retracti_2"))
        example = name + "(Position, " + wanted + ")";
    else if (arity == 2)
        example = name + "(" + wanted + ", List)";
    else
        example = name + "(" + wanted + ")";
    warnAt(place, indicator(builtinName, arity) + " takes Name/Arity, as in " + example);
}

void CallCheck::warnAt(const Place& place, std::string message) {
    found_.emplace_back(place.order, warningAt(place, std::move(message)));
}

Warning CallCheck::warningAt(const Place& place, std::string message) const {
    return Warning{files_[static_cast<std::size_t>(place.file)], place.line, std::move(message)};
}

// ---- Warnings -------------------------------------------------------------------------------

std::vector<Warning> CallCheck::warnings() const {
    std::vector<std::pair<std::size_t, Warning>> all = found_;

    bool loadsCode = false;
    for (const Call& call : calls_) {
        const OtherPrologName* other = findOtherPrologName(call.name, call.arity);
        if (other != nullptr && other->loadsCode && !defined_.contains(predicateKey(call.name, call.arity)))
            loadsCode = true;
    }
    const bool open = assertsUnseenHeads_ || loadsCode;

    for (const Call& call : calls_) {
        const auto definition = defined_.find(predicateKey(call.name, call.arity));
        if (definition != defined_.end()) {
            const Definition& first = definition->second;
            if (call.runsNow && !call.definedBefore && first.byClause && !open) {
                const std::string where =
                    first.place.file == call.place.file
                        ? "line " + std::to_string(first.place.line)
                        : files_[static_cast<std::size_t>(first.place.file)] + ":" +
                              std::to_string(first.place.line);
                all.emplace_back(call.place.order,
                                 warningAt(call.place, indicator(call.name, call.arity) +
                                                           " is called before its first clause (" + where +
                                                           "): a directive runs as soon as it is read"));
            }
            continue;
        }
        if (const OtherPrologName* other = findOtherPrologName(call.name, call.arity)) {
            all.emplace_back(call.place.order,
                             warningAt(call.place, indicator(call.name, call.arity) + " is not a Vek built-in; " +
                                                       std::string(other->advice)));
        } else if (!open) {
            all.emplace_back(call.place.order,
                             warningAt(call.place, "call to undefined predicate " +
                                                       indicator(call.name, call.arity) + suggestions(call)));
        }
    }

    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Warning> result;
    std::set<std::string> seen;
    for (auto& [order, warning] : all)
        if (seen.insert(warning.text()).second) result.push_back(std::move(warning));
    return result;
}

// "; did you mean a/1?", "; did you mean a/1 or b/2?", "; did you mean a/1, b/2 or c/3?",
// or nothing: the defined predicates and built-ins of the call's name with another
// arity, then those of its arity whose name is a few edits away.
std::string CallCheck::suggestions(const Call& call) const {
    struct Candidate {
        int kind;  // 0: same name, other arity; 1: same arity, other spelling
        int rank;  // arities or edits apart
        std::size_t order;
        std::string shown;
    };
    std::vector<Candidate> candidates;
    const std::string folded = store::upperKey(call.name);
    const int allowed = editsAllowed(folded.size());

    for (const auto& [key, definition] : defined_) {
        const std::string name = store::upperKey(definition.name);
        const std::string shown = indicator(definition.name, definition.arity);
        if (name == folded) {
            candidates.push_back(Candidate{0, std::abs(definition.arity - call.arity), definition.place.order, shown});
        } else if (definition.arity == call.arity && allowed > 0) {
            const int edits = editDistance(name, folded);
            if (edits <= allowed) candidates.push_back(Candidate{1, edits, definition.place.order, shown});
        }
    }
    std::size_t rowOrder = std::numeric_limits<std::size_t>::max() / 2;
    for (const machine::BuiltinRow& row : machine::kBuiltinRows) {
        ++rowOrder;
        if (row.minArity > row.maxArity) continue;  // a row that no call reaches
        const int nearest = std::clamp(call.arity, row.minArity, row.maxArity);
        const bool fits = nearest == call.arity;
        const std::string name = store::upperKey(row.name);
        const std::string shown = indicator(row.name, nearest);
        const bool sameName = row.match == machine::NameMatch::AnyCase ? name == folded : row.name == call.name;
        if (sameName) {
            if (!fits) candidates.push_back(Candidate{0, std::abs(nearest - call.arity), rowOrder, shown});
        } else if (fits) {
            // An exact-case built-in is missed by a call that spells it in other letters.
            const int edits = name == folded ? 0 : editDistance(name, folded);
            if (name == folded || (allowed > 0 && edits <= allowed))
                candidates.push_back(Candidate{1, edits, rowOrder, shown});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.order < b.order;
    });
    std::vector<std::string> shown;
    for (const Candidate& candidate : candidates) {
        if (shown.size() == 3) break;
        if (std::find(shown.begin(), shown.end(), candidate.shown) == shown.end()) shown.push_back(candidate.shown);
    }
    if (shown.empty()) return {};
    std::string text = "; did you mean ";
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (k > 0) text += k + 1 == shown.size() ? " or " : ", ";
        text += shown[k];
    }
    return text + "?";
}

}  // namespace vek::compiler
