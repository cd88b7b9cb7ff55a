// The database built-ins: asserting clauses (asserti, asserta, assertz/assert), removing
// and locating them by content (retract, predicateNdx), removing them by position or all
// at once (retracta, retractz, retracti, retractall, abolish), counting them
// (predicateNAC), collecting facts into a list (factstolist), and comparing the clauses
// of two predicates (code 56).
//
// A clause given as terms is never assembled as code here: it is written out as Prolog
// text by the term writer in capture mode, compiled by the compiler from the clause-text
// queue (it is appended as the predicate's last clause), and then moved into place or
// compared with the earlier clauses by the clause database.
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "machine/builtins/builtin_call.h"
#include "machine/clause_database.h"

namespace vek::machine {

namespace {

// A predicate named by its name and arity.
struct Predicate {
    std::string name;
    int arity = 0;
};

// Unify a built-in argument with a value by pushing both and unifying the copies.
bool unifyWith(TEngine& engine, const Cell& argument, const Cell& value) {
    engine.PushCell(argument);
    engine.PushCell(value);
    if (engine.ErrorRaised) return false;
    return engine.Unify(engine.H - 1, engine.H);
}

Cell numberCell(TEngine& engine, double value) {
    return Cell::make(Tag::Number, engine.numbers.InternNumber(value));
}

double numberValue(const TEngine& engine, const Cell& cell) {
    return engine.numbers.NumberValue(cell.value);
}

// A position or an arity held in a number cell: the value truncated towards zero and
// kept within the int32 range.
int32_t clampedInteger(double value) {
    if (std::isnan(value)) return 0;
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    if (value <= low) return std::numeric_limits<int32_t>::min();
    if (value >= high) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// A number cell holding a whole number.
bool wholeNumber(const TEngine& engine, const Cell& cell, int32_t& out) {
    if (!cell.is(Tag::Number)) return false;
    const double value = numberValue(engine, cell);
    if (!std::isfinite(value) || std::trunc(value) != value) return false;
    out = clampedInteger(value);
    return true;
}

// The item at address, references followed.
Cell itemAt(const TEngine& engine, int32_t address) {
    Cell item = engine.heapAt(address);
    engine.DerefCell(item);
    return item;
}

// Name/Arity: an operator sequence of exactly three items, an atom, the atom "/" and a
// whole number.
bool readIndicator(const TEngine& engine, const Cell& cell, Predicate& out) {
    if (!cell.is(Tag::OpSeq) || cell.value < 1) return false;
    if (!engine.heapAt(cell.value + 3).is(Tag::EndMark)) return false;
    for (int32_t i = 0; i < 3; ++i)
        if (engine.heapAt(cell.value + i).is(Tag::EndMark)) return false;
    const Cell name = itemAt(engine, cell.value);
    const Cell slash = itemAt(engine, cell.value + 1);
    const Cell arity = itemAt(engine, cell.value + 2);
    if (!name.is(Tag::Atom) || !slash.is(Tag::Atom) || engine.atoms.AtomName(slash.value) != "/")
        return false;
    int32_t whole = 0;
    if (!wholeNumber(engine, arity, whole)) return false;
    out.name = std::string(engine.atoms.AtomName(name.value));
    out.arity = whole;
    return true;
}

// The predicate that a clause head names: a structure's registry entry or an atom with
// arity 0. False for any other head.
bool headPredicate(const TEngine& engine, const Cell& head, Predicate& out) {
    if (head.is(Tag::Atom)) {
        out.name = std::string(engine.atoms.AtomName(head.value));
        out.arity = 0;
        return true;
    }
    if (!head.is(Tag::Struct)) return false;
    const Cell functor = engine.heapAt(head.value);
    if (functor.is(Tag::EndMark)) return false;
    out.name = engine.registry.ReadEntry(functor.tag).name.str();
    out.arity = functor.value;
    return !out.name.empty();
}

// The kinds of term that a goal argument may be.
bool isGoalKind(const Cell& cell) {
    switch (cell.kind()) {
        case Tag::Ref:
        case Tag::Struct:
        case Tag::Atom:
        case Tag::OpSeq:
        case Tag::SqString:
        case Tag::Group:
            return true;
        default:
            return false;
    }
}

// The control marker that a goal argument stands for: '->', ';' or '|' given as a
// single-quoted string.
enum class Marker { None, Arrow, Disjunction };

Marker markerOf(const TEngine& engine, const Cell& cell) {
    if (!cell.is(Tag::SqString)) return Marker::None;
    const std::string_view text = engine.quoted.textOf(cell.value);
    if (text == "->") return Marker::Arrow;
    if (text == ";" || text == "|") return Marker::Disjunction;
    return Marker::None;
}

// A negation written with a disjunction given as marker items, not(a,';',b), becomes
// not(a  ;  b): after the first three characters, every comma (or comma and blank)
// followed by quote, semicolon, quote, comma has the commas and quotes blanked.
void fixNegation(std::string& text) {
    if (text.size() <= 6 || text[0] != 'n' || (text[1] != 'o' && text[1] != 'O') ||
        (text[2] != 't' && text[2] != 'T'))
        return;
    constexpr std::string_view marker = "';',";
    for (std::size_t at = 3; at < text.size(); ++at) {
        if (text[at] != ',') continue;
        const std::size_t quote = at + 1 < text.size() && text[at + 1] == ' ' ? at + 2 : at + 1;
        if (text.compare(quote, marker.size(), marker) != 0) continue;
        text[at] = ' ';
        text[quote] = ' ';
        text[quote + 2] = ' ';
        text[quote + 3] = ' ';
        at = quote + 3;
    }
}

// Writes terms as clause text while capture mode is on; restores the machine's output
// flags when it ends.
class ClauseWriter {
  public:
    explicit ClauseWriter(TEngine& engine) : engine_(engine), quoteStrings_(engine.QuoteStrings) {
        // Items still waiting belong to the program's own output.
        engine_.FlushItems();
        engine_.CaptureMode = true;
        engine_.QuoteStrings = true;
    }
    ~ClauseWriter() { end(); }
    ClauseWriter(const ClauseWriter&) = delete;
    ClauseWriter& operator=(const ClauseWriter&) = delete;

    // The term as text; false when it cannot be written (a cyclic term, an improper
    // list), since compiling what was written would add a different clause.
    bool write(const Cell& term, std::string& text) {
        engine_.CaptureText.clear();
        const bool ok = engine_.WriteTerm(term);
        engine_.FlushItems();
        text = engine_.CaptureText;
        return ok && !engine_.ErrorRaised;
    }

    void end() {
        if (ended_) return;
        ended_ = true;
        engine_.CaptureMode = false;
        engine_.QuoteStrings = quoteStrings_;
    }

  private:
    TEngine& engine_;
    bool quoteStrings_;
    bool ended_ = false;
};

// The lines of the clause whose head is argument `head` and whose goals are the
// arguments from firstGoal to the last. False, with nothing queued, when a term cannot
// be written or a marker has no goal before it to attach to.
bool writeClauseLines(BuiltinCall& call, ClauseWriter& writer, int32_t head, int32_t firstGoal,
                      std::vector<std::string>& lines) {
    TEngine& engine = call.engine;
    std::string text;
    if (!writer.write(call.arg(head), text)) return false;
    if (firstGoal > call.arity) {
        lines.push_back(text + " .");
        return true;
    }
    lines.push_back(text + " :-");
    for (int32_t i = firstGoal; i <= call.arity; ++i) {
        const Cell& goal = call.arg(i);
        const bool last = i == call.arity;
        if (!writer.write(goal, text)) return false;
        text += last ? " ." : " ,";
        fixNegation(text);
        const Marker marker = last ? Marker::None : markerOf(engine, goal);
        if (marker != Marker::None) {
            // A marker ends the previous goal's line with the construct's sign in place
            // of its comma. Directly after the head there is no goal to end.
            if (lines.size() == 1) return false;
            lines.back().pop_back();
            lines.back() += marker == Marker::Arrow ? "->" : ";";
            continue;
        }
        // A single-quoted string that is no marker adds no line, except as the last goal.
        if (goal.is(Tag::SqString) && !last) continue;
        lines.push_back(text);
    }
    return true;
}

// Clauses of the predicate: the length of its chain from its head, 0 without a head.
int32_t clauseCount(TEngine& engine, const Predicate& predicate) {
    const int32_t head = engine.registry.FindHead(predicate.name, predicate.arity);
    return head == 0 ? 0 : engine.registry.ChainLength(head);
}

// Write the clause of arguments head and firstGoal.. as text and compile it. True when
// it was appended as the last clause of its head's predicate (returned in predicate).
// A compile error stops the run with the compiler's message, after a clause left half
// registered is removed; the call then fails.
bool compileClause(BuiltinCall& call, int32_t head, int32_t firstGoal, Predicate& predicate) {
    TEngine& engine = call.engine;
    if (!headPredicate(engine, call.arg(head), predicate)) return false;
    for (int32_t i = firstGoal; i <= call.arity; ++i)
        if (!isGoalKind(call.arg(i))) return false;
    CompilerLink* const link = engine.compilerLink;
    if (link == nullptr) return false;

    const int32_t before = clauseCount(engine, predicate);
    ClauseWriter writer(engine);
    std::vector<std::string> lines;
    if (!writeClauseLines(call, writer, head, firstGoal, lines)) return false;
    engine.FreeLines();
    for (std::string& line : lines)
        engine.clauseLines.push_back(std::move(line));

    const bool compiled = link->compileSentence(SentenceSource::ClauseQueue);
    writer.end();
    engine.FreeLines();
    const int32_t after = clauseCount(engine, predicate);
    if (!compiled || engine.ErrorRaised) {
        if (after > before) RemoveClause(engine, -1, predicate.name, predicate.arity);
        if (!engine.ErrorRaised) {
            engine.ErrorMessage = engine.shared.ErrorText;
            engine.RaiseError();
        }
        return false;
    }
    // A sentence that the compiler dropped without a message (a head naming a built-in)
    // or that registered under another name added nothing here: nothing may be moved.
    return after == before + 1;
}

// The first argument of asserti and predicateNdx: the position.
BuiltinResult assertAt(BuiltinCall& call, int32_t position) {
    Predicate predicate;
    if (!compileClause(call, 2, 3, predicate)) return BuiltinResult::Failed;
    return MoveLastClause(call.engine, position, predicate.name, predicate.arity) ? BuiltinResult::Succeeded
                                                                                  : BuiltinResult::Failed;
}

}  // namespace

// ---- Adding clauses ------------------------------------------------------------------------

BuiltinResult asserti_n(BuiltinCall& call) {
    // The position is checked before anything is compiled, so that a refused call
    // leaves no clause behind.
    int32_t position = 0;
    if (call.arity < 2 || !wholeNumber(call.engine, call.arg(1), position)) return BuiltinResult::Failed;
    return assertAt(call, position);
}

BuiltinResult asserta_n(BuiltinCall& call) {
    Predicate predicate;
    if (!compileClause(call, 1, 2, predicate)) return BuiltinResult::Failed;
    return MoveLastClause(call.engine, 1, predicate.name, predicate.arity) ? BuiltinResult::Succeeded
                                                                           : BuiltinResult::Failed;
}

BuiltinResult assertz_n(BuiltinCall& call) {
    Predicate predicate;
    if (!compileClause(call, 1, 2, predicate)) return BuiltinResult::Failed;
    // The compiled clause is already last: the move returns at once.
    return MoveLastClause(call.engine, -1, predicate.name, predicate.arity) ? BuiltinResult::Succeeded
                                                                            : BuiltinResult::Failed;
}

// ---- Finding clauses by content ------------------------------------------------------------

BuiltinResult retract_n(BuiltinCall& call) {
    Predicate predicate;
    if (!compileClause(call, 1, 2, predicate)) return BuiltinResult::Failed;
    const int32_t match =
        FindSameClause(call.engine, predicate.name, predicate.arity, SameClauseUse::Retract);
    return match > 0 ? BuiltinResult::Succeeded : BuiltinResult::Failed;
}

BuiltinResult predicateNdx_n(BuiltinCall& call) {
    if (call.arity < 2) return BuiltinResult::Failed;
    const Cell position = call.arg(1);
    if (!position.is(Tag::Ref) && !position.is(Tag::Number)) return BuiltinResult::Failed;
    TEngine& engine = call.engine;
    Predicate predicate;
    if (!compileClause(call, 2, 3, predicate)) return BuiltinResult::Failed;
    const int32_t match = FindSameClause(engine, predicate.name, predicate.arity, SameClauseUse::Locate);
    if (match == 0) return BuiltinResult::Failed;
    if (position.is(Tag::Number))
        return numberValue(engine, position) == match ? BuiltinResult::Succeeded : BuiltinResult::Failed;
    return unifyWith(engine, position, numberCell(engine, match)) ? BuiltinResult::Succeeded
                                                                  : BuiltinResult::Failed;
}

// ---- Removing clauses by position ----------------------------------------------------------

BuiltinResult retractall_1(BuiltinCall& call) {
    Predicate predicate;
    if (!readIndicator(call.engine, call.arg(1), predicate)) return BuiltinResult::Failed;
    call.engine.registry.ClearPredicate(predicate.name, predicate.arity);
    return BuiltinResult::Succeeded;
}

BuiltinResult abolish_1(BuiltinCall& call) {
    return retractall_1(call);
}

BuiltinResult retracta_1(BuiltinCall& call) {
    Predicate predicate;
    if (!readIndicator(call.engine, call.arg(1), predicate)) return BuiltinResult::Failed;
    return RemoveClause(call.engine, 1, predicate.name, predicate.arity) ? BuiltinResult::Succeeded
                                                                         : BuiltinResult::Failed;
}

BuiltinResult retractz_1(BuiltinCall& call) {
    Predicate predicate;
    if (!readIndicator(call.engine, call.arg(1), predicate)) return BuiltinResult::Failed;
    return RemoveClause(call.engine, -1, predicate.name, predicate.arity) ? BuiltinResult::Succeeded
                                                                          : BuiltinResult::Failed;
}

BuiltinResult retracti_2(BuiltinCall& call) {
    int32_t position = 0;
    Predicate predicate;
    if (!wholeNumber(call.engine, call.arg(1), position) ||
        !readIndicator(call.engine, call.arg(2), predicate))
        return BuiltinResult::Failed;
    return RemoveClause(call.engine, position, predicate.name, predicate.arity) ? BuiltinResult::Succeeded
                                                                                : BuiltinResult::Failed;
}

// ---- Counting and listing ------------------------------------------------------------------

BuiltinResult predicateNAC_3(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell name = call.arg(1);
    const Cell arity = call.arg(2);
    if (!name.is(Tag::Atom) || !arity.is(Tag::Number)) return BuiltinResult::Failed;
    const int32_t count = engine.registry.CountClauses(
        engine.atoms.AtomName(name.value), clampedInteger(std::floor(numberValue(engine, arity))));
    return unifyWith(engine, call.arg(3), numberCell(engine, count)) ? BuiltinResult::Succeeded
                                                                     : BuiltinResult::Failed;
}

BuiltinResult factstolist_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell list = call.arg(2);
    Predicate predicate;
    if (call.arity != 2 || !list.is(Tag::Ref) || !readIndicator(engine, call.arg(1), predicate))
        return BuiltinResult::Failed;
    int32_t head = 0;
    const int32_t headCode = engine.registry.HeadCode(predicate.name, predicate.arity, head);
    if (head == 0 || headCode <= 0) {
        engine.PushCell(Cell::make(Tag::Nil, engine.H + 1));
        const Cell empty = engine.heapAt(engine.H);
        return unifyWith(engine, list, empty) ? BuiltinResult::Succeeded : BuiltinResult::Failed;
    }
    // The dispatcher leaves the frame to this built-in: the collection runs the facts'
    // head code inside it and pops it when the list is complete.
    engine.Allocate(engine.VarCount, false);
    engine.StartFactCollection(head, predicate.arity, headCode, list);
    return BuiltinResult::Transferred;
}

// ---- Comparing clauses (code 56) -----------------------------------------------------------

// Two atoms: the same atom. Two structures: the head clauses of the predicates they
// name compile to the same code (equal up to the names of variables).
BuiltinResult sameClause_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell first = call.arg(1);
    const Cell second = call.arg(2);
    if (first.is(Tag::Atom) && second.is(Tag::Atom)) {
        return first.value == second.value ? BuiltinResult::Succeeded : BuiltinResult::Failed;
    }
    if (!first.is(Tag::Struct) || !second.is(Tag::Struct)) return BuiltinResult::Failed;
    // The choice cell of a predicate's first clause: its code for a chain of two or
    // more, the cell before its allocate cell for a single clause.
    auto headClause = [&engine](const Cell& term) -> int32_t {
        Predicate predicate;
        if (!headPredicate(engine, term, predicate)) return 0;
        const int32_t head = engine.registry.FindHead(predicate.name, predicate.arity);
        if (head == 0) return 0;
        const int32_t code = engine.registry.EntryCode(head);
        return engine.registry.ChainLength(head) == 1 ? code - 1 : code;
    };
    const int32_t a = headClause(first);
    const int32_t b = headClause(second);
    if (a <= 0 || b <= 0) return BuiltinResult::Failed;
    return SameClauseCode(engine, a, b) ? BuiltinResult::Succeeded : BuiltinResult::Failed;
}

}  // namespace vek::machine
