// functor/3, arg/3 and =../2: taking terms apart and building them.
//
// Besides structures and lists these read operator sequences, in two ways: the first
// solution reads a sequence of one segment and several items as an operator term (its
// principal operator with its operands), and the second solution, on backtracking, as a
// flat sequence with the functor "..". Lists have the functor "." and groups "...",
// each a single-quoted string of dots.
#include <cmath>
#include <string>
#include <vector>

#include "machine/builtins/term_inspection.h"

namespace vek::machine {

namespace {

// Upper bound of the arity functor/3 builds with and of the index arg/3 accepts; a larger number
// makes the call fail instead of being cut down.
constexpr int32_t kMaxBuiltArity = 255;
// Bound on the elements after an atom that heads the list of =..; lists headed by dots are not
// measured against it.
constexpr int32_t kMaxUnivArguments = 127;

// Unify takes heap addresses, not cells, so both cells are pushed first and then stand at H - 1
// and H. The error test comes before Unify because a failed push would leave those addresses
// meaningless. It also catches errors raised while the caller was building value.
bool unifyWith(TEngine& engine, const Cell& argument, const Cell& value) {
    engine.PushCell(argument);
    engine.PushCell(value);
    if (engine.ErrorRaised) return false;
    return engine.Unify(engine.H - 1, engine.H);
}

BuiltinResult resultOf(bool succeeded) {
    return succeeded ? BuiltinResult::Succeeded : BuiltinResult::Failed;
}

Cell numberCell(TEngine& engine, double value) {
    return Cell::make(Tag::Number, engine.numbers.InternNumber(value));
}

// An index of 0 means that no entry was made, and nothing is appended to it. The cell is returned
// all the same, so callers test ErrorRaised before they use it.
Cell newSqString(TEngine& engine, std::string_view text) {
    const int32_t index = engine.quoted.NewQuoted();
    if (index != 0) engine.quoted.AppendQuoted(index, text);
    return Cell::make(Tag::SqString, index);
}

// An unbound variable is a reference to its own address. PushCell stores at H + 1, so the address
// has to be worked out before the push: with H at 40 the cell is Ref 41, stored at 41.
Cell freshVariable(TEngine& engine) {
    const Cell variable = Cell::make(Tag::Ref, engine.H + 1);
    engine.PushCell(variable);
    return variable;
}

// The whole part of a number cell within lo..hi.
bool wholeIn(const TEngine& engine, const Cell& cell, int32_t lo, int32_t hi, int32_t& out) {
    if (!cell.is(Tag::Number)) return false;
    // Fractions are rounded down, so 2.7 counts as 2.
    const double value = std::floor(engine.numbers.NumberValue(cell.value));
    // Written as a negated range test so that a NaN fails too. It must precede the cast, since
    // converting a double outside the range of int32_t is undefined.
    if (!(value >= lo && value <= hi)) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// ".", ".." or "..." given as a string of either kind; empty for any other cell.
std::string_view dotsOf(const TEngine& engine, const Cell& cell) {
    // The value is an index into the quoted store only for these two tags, so the kind is tested
    // before IsDots looks at it.
    if (!cell.is(Tag::SqString) && !cell.is(Tag::DqString)) return {};
    return engine.quoted.IsDots(cell.value) ? engine.quoted.textOf(cell.value) : std::string_view();
}

// Push the cells and make a list of the copies.
Cell listOf(TEngine& engine, const std::vector<Cell>& elements) {
    // Taken before the pushes move H; the copies then lie side by side from start, which is how
    // BuildList is given them.
    const int32_t start = engine.H + 1;
    for (const Cell& element : elements)
        engine.PushCell(element);
    return BuildList(engine, start, static_cast<int32_t>(elements.size()));
}

// Close count cells pushed from start as a sequence (or group): its cell.
Cell closeSequence(TEngine& engine, int32_t start, int32_t count, Tag tag) {
    // The items must be the topmost cells of the heap, because the mark has to follow the last of
    // them directly. Three items from 51 occupy 51 to 53 and the mark, holding 3, goes to 54; with
    // no items the result points at the mark itself.
    engine.PushCell(Cell::make(Tag::EndMark, count));
    return Cell::make(tag, count > 0 ? start : engine.H);
}

// A sequence of count fresh variables.
Cell freshSequence(TEngine& engine, int32_t count, Tag tag) {
    // With count 0 the loop pushes nothing and the result is an empty sequence, just an end mark.
    const int32_t start = engine.H + 1;
    for (int32_t i = 0; i < count; ++i)
        freshVariable(engine);
    return closeSequence(engine, start, count, tag);
}

// How a built-in reads the term it inspects. For an operator sequence: its items with
// nested sequences opened (the original items when nothing is nested, else a flattened
// copy), and, in the first solution of a sequence of one segment and several items, its
// principal operator.
struct TermView {
    // The cell as it was passed in. For a sequence with nested ones its value still names the
    // original, so items must be read through the items field; for other kinds items and count
    // stay 0.
    Cell term;
    int32_t items = 0;       // address of the first flat item
    int32_t count = 0;       // flat items
    int32_t principal = -1;  // offset of the principal operator; -1: the flat view
};

// The flat items of the sequence of view.term. False when a sequence contains itself.
bool flatItems(TEngine& engine, TermView& view) {
    const int32_t address = view.term.value;
    // Without nesting the original cells serve as the flat items and the heap is left untouched.
    if (!HasNestedSequence(engine, address)) {
        view.items = address;
        view.count = ItemCount(engine, address);
        return true;
    }
    const int32_t start = engine.H + 1;
    const int32_t count = FlattenInto(engine, address);
    // A negative count reports a sequence that contains itself; an error may also have been raised
    // while the copy was pushed. In both cases view.items is left unset.
    if (count < 0 || engine.ErrorRaised) return false;
    engine.PushCell(Cell::make(Tag::EndMark, count));
    view.items = count > 0 ? start : engine.H;
    view.count = count;
    return true;
}

// The view of term for call; in the first solution the dispatcher's choice point is
// dropped when there is no second solution (the term is no sequence of one segment).
// False when the call must fail.
bool viewOf(BuiltinCall& call, const Cell& term, TermView& view) {
    TEngine& engine = call.engine;
    view.term = term;
    // Terms other than sequences need no flattening and pass straight through.
    bool ok = !term.is(Tag::OpSeq) || flatItems(engine, view);
    // In the second solution principal keeps its -1, which is what makes the callers read the
    // sequence flat.
    if (call.mode != SolutionMode::First) return ok;
    // Also false when flattening failed, so a call about to fail gives up its choice point as
    // well.
    const bool keep = ok && term.is(Tag::OpSeq) && SegmentCount(engine, view.items, view.count) == 1;
    if (keep) {
        // A single item has no operands to separate, so principal stays -1 and the flat view is
        // used in the first solution too.
        if (view.count > 1) view.principal = PrincipalOperator(engine, view.items, view.count);
        return true;
    }
    // Dropping the choice point also gives back what the view pushed: take it again.
    engine.Trust(false);
    engine.RemoveMarker(call.callAddress);
    if (engine.ErrorRaised) return false;
    if (ok && term.is(Tag::OpSeq)) ok = flatItems(engine, view);
    return ok;
}

// An operand of the principal operator: one item is that item, several a new sequence.
// Empty sides are not asked for.
Cell operand(TEngine& engine, const TermView& view, int32_t from, int32_t count) {
    // Offsets count from view.items. In a + b * c with the principal operator at offset 1, the
    // left side is the item a itself, while the right side, three items from offset 2, becomes a
    // new sequence b * c.
    if (count == 1) return engine.heapAt(view.items + from);
    return BuildSequence(engine, view.items + from, count);
}

// The operator's offset equals the number of items before it. Meaningful only when principal is
// not -1, which callers test first.
int32_t leftCount(const TermView& view) {
    return view.principal;
}
// The items after the operator: with 5 items and the operator at offset 1, 5 - 1 - 1 = 3.
int32_t rightCount(const TermView& view) {
    return view.count - view.principal - 1;
}

// The item may be a reference to the atom, so it is dereferenced before it is handed out as a
// name.
Cell principalAtom(const TEngine& engine, const TermView& view) {
    Cell atom = engine.heapAt(view.items + view.principal);
    engine.DerefCell(atom);
    return atom;
}

// ---- functor ---------------------------------------------------------------------------------

// functor(T, N, A) with T unbound: T built from N and A.
BuiltinResult buildFunctor(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell name = call.arg(2);
    int32_t n = 0;
    // The arity has to be a number already; an unbound one fails here.
    if (!wholeIn(engine, call.arg(3), 0, kMaxBuiltArity, n)) return BuiltinResult::Failed;
    Cell built;
    if (name.is(Tag::Atom)) {
        const std::string_view text = engine.atoms.AtomName(name.value);
        // Only one and two operands are looked up, the two arities that an operator type can give.
        const FoundOperator found =
            n == 1 || n == 2 ? engine.operators.FindOperator(text, n) : FoundOperator{};
        if (found.index != 0) {
            const OperatorEntry& entry = engine.operators.Entry(found.index);
            const int32_t start = engine.H + 1;
            // A variable is pushed just on the sides where the operator takes an operand: before
            // it for postfix, after it for prefix, on both sides for infix.
            if (entry.leftType != 0) freshVariable(engine);
            engine.PushCell(name);
            if (entry.rightType != 0) freshVariable(engine);
            engine.PushCell(Cell::make(Tag::EndMark, n));
            built = Cell::make(Tag::OpSeq, start);
        } else if (n > 0) {
            const int32_t functor =
                engine.registry.RegisterPredicate(text, n, store::RegisterMode::Reference);
            if (functor == 0) return BuiltinResult::Failed;
            // The functor cell carries the registry index in its tag and the arity in its value.
            // The arguments must follow it directly, since argument k is read at the functor's
            // address plus k.
            engine.PushCell(Cell::raw(functor, n));
            const int32_t at = engine.H;
            for (int32_t i = 0; i < n; ++i)
                freshVariable(engine);
            built = Cell::make(Tag::Struct, at);
        } else {
            return resultOf(unifyWith(engine, call.arg(1), name) &&
                            unifyWith(engine, call.arg(3), numberCell(engine, 0)));
        }
    } else if (name.is(Tag::Number)) {
        // A number takes no arguments. functor(T, 5, 2) passes the range test above but fails
        // here, because 2 does not unify with 0.
        return resultOf(unifyWith(engine, call.arg(1), name) &&
                        unifyWith(engine, call.arg(3), numberCell(engine, 0)));
    } else if (const std::string_view dots = dotsOf(engine, name); dots == ".") {
        if (n == 0) {
            // The empty list is a Nil cell that holds its own address, hence H + 1 before the
            // push.
            engine.PushCell(Cell::make(Tag::Nil, engine.H + 1));
            built = engine.heapAt(engine.H);
        } else if (n == 2) {
            // A pair is addressed by its head and the tail is read from the next cell, so the two
            // variables must be pushed one right after the other.
            const Cell head = freshVariable(engine);
            freshVariable(engine);
            built = Cell::make(Tag::ListPair, head.value);
        } else {
            return BuiltinResult::Failed;
        }
    } else if (dots == "..") {
        // Unlike the operator case, the arity here is the number of items: functor(T, "..", 3)
        // gives a sequence of three variables.
        built = freshSequence(engine, n, Tag::OpSeq);
    } else if (dots == "...") {
        built = freshSequence(engine, n, Tag::Group);
    } else {
        return BuiltinResult::Failed;
    }
    return resultOf(unifyWith(engine, call.arg(1), built));
}

}  // namespace

BuiltinResult functor_3(BuiltinCall& call) {
    TEngine& engine = call.engine;
    TermView view;
    // Must come before anything else is pushed: when viewOf drops the choice point, the heap cells
    // pushed since then are given back.
    if (!viewOf(call, call.arg(1), view)) return BuiltinResult::Failed;
    const Cell term = view.term;
    Cell name;
    // Stays 0 for the empty list and for atoms, numbers and strings, which have no arguments.
    int32_t arity = 0;
    switch (term.kind()) {
        case Tag::Ref:
            return buildFunctor(call);
        case Tag::Struct: {
            const Cell functor = engine.heapAt(term.value);
            // The functor cell's tag is a registry index, not a kind of cell; the name found there
            // is interned to get an atom.
            name = Cell::make(Tag::Atom,
                              engine.atoms.InternAtom(engine.registry.ReadEntry(functor.tag).name.view()));
            arity = functor.value;
            break;
        }
        case Tag::ListPair:
            name = newSqString(engine, ".");
            arity = 2;
            break;
        case Tag::Nil:
            name = newSqString(engine, ".");
            break;
        case Tag::OpSeq:
            if (view.principal >= 0) {
                name = principalAtom(engine, view);
                // A side counts as one argument however many items it has: a + b * c split at +
                // has arity 2, and - a has arity 1.
                arity = (leftCount(view) > 0 ? 1 : 0) + (rightCount(view) > 0 ? 1 : 0);
            } else {
                // An empty sequence has no functor, so the call fails.
                if (view.count == 0) return BuiltinResult::Failed;
                name = newSqString(engine, "..");
                arity = view.count;
            }
            break;
        case Tag::Group:
            name = newSqString(engine, "...");
            // viewOf opens nested sequences only for an operator sequence; a group's items are
            // counted as they stand.
            arity = ItemCount(engine, term.value);
            break;
        case Tag::Atom:
        case Tag::Number:
        case Tag::DqString:
        case Tag::SqString:
            name = term;
            break;
        default:
            return BuiltinResult::Failed;
    }
    if (engine.ErrorRaised) return BuiltinResult::Failed;
    return resultOf(unifyWith(engine, call.arg(2), name) &&
                    unifyWith(engine, call.arg(3), numberCell(engine, arity)));
}

// ---- arg ---------------------------------------------------------------------------------------

BuiltinResult arg_3(BuiltinCall& call) {
    TEngine& engine = call.engine;
    TermView view;
    if (!viewOf(call, call.arg(2), view)) return BuiltinResult::Failed;
    int32_t k = 0;
    // The index must be given: an unbound one fails, and arguments are not enumerated on
    // backtracking.
    if (!wholeIn(engine, call.arg(1), 1, kMaxBuiltArity, k)) return BuiltinResult::Failed;
    const Cell term = view.term;
    Cell value;
    switch (term.kind()) {
        case Tag::Struct: {
            const Cell functor = engine.heapAt(term.value);
            if (functor.value < k) return BuiltinResult::Failed;
            // Argument 1 is the cell after the functor, so k is added as it is; lists, sequences
            // and groups start at their first item and use k - 1.
            value = engine.heapAt(term.value + k);
            break;
        }
        case Tag::ListPair:
            // A list has two arguments, its head and its tail; k does not select the k-th element.
            if (k > 2) return BuiltinResult::Failed;
            value = engine.heapAt(term.value + k - 1);
            break;
        case Tag::OpSeq:
            if (view.principal >= 0) {
                const int32_t left = leftCount(view);
                const int32_t right = rightCount(view);
                // With operands on both sides k chooses the side. In the second solution the same
                // k counts flat items: for a + b * c, argument 2 is b * c here and + there.
                if (left > 0 && right > 0 && k <= 2) {
                    value = k == 1 ? operand(engine, view, 0, left)
                                   : operand(engine, view, view.principal + 1, right);
                } else if (k == 1 && left == 0 && right > 0) {
                    value = operand(engine, view, view.principal + 1, right);
                } else if (k == 1 && right == 0 && left > 0) {
                    value = operand(engine, view, 0, left);
                } else {
                    return BuiltinResult::Failed;
                }
                break;
            }
            if (view.count < k) return BuiltinResult::Failed;
            value = engine.heapAt(view.items + k - 1);
            break;
        case Tag::Group:
            if (ItemCount(engine, term.value) < k) return BuiltinResult::Failed;
            value = engine.heapAt(term.value + k - 1);
            break;
        default:
            return BuiltinResult::Failed;
    }
    // Building an operand can push cells and so raise an error.
    if (engine.ErrorRaised) return BuiltinResult::Failed;
    return resultOf(unifyWith(engine, call.arg(3), value));
}

// ---- =.. ---------------------------------------------------------------------------------------

namespace {

// T =.. L with T unbound: T built from the list L.
BuiltinResult buildFromList(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell list = call.arg(2);
    // An unbound or empty list describes no term, so the call fails.
    if (!list.is(Tag::ListPair)) return BuiltinResult::Failed;
    Cell first = engine.heapAt(list.value);
    engine.DerefCell(first);
    Cell rest = engine.heapAt(list.value + 1);
    engine.DerefCell(rest);
    // 0 stands for no further elements, which makes m 0 below.
    const int32_t restAddress = rest.is(Tag::ListPair) ? rest.value : 0;
    const int32_t m = restAddress ? ListLength(engine, restAddress) : 0;
    Cell built;

    if (first.is(Tag::Atom)) {
        if (m > kMaxUnivArguments) return BuiltinResult::Failed;
        // A lone atom is the term itself: T =.. [foo] gives foo.
        if (m == 0) return resultOf(unifyWith(engine, call.arg(1), first));
        const std::string_view name = engine.atoms.AtomName(first.value);
        const FoundOperator found = engine.operators.FindOperator(name, m);
        // An entry of another class is passed over and the term becomes an ordinary structure.
        if (found.index != 0 && engine.operators.Entry(found.index).kind == OperatorClass::Operator) {
            const OperatorEntry& entry = engine.operators.Entry(found.index);
            // The elements are copied first and start is taken afterwards, so the sequence proper
            // is a second run of cells in which the operator can stand between its operands.
            const CopiedItems elements = CopyListItems(engine, restAddress);
            int32_t next = 0;
            const int32_t start = engine.H + 1;
            int32_t count = 0;
            auto pushElement = [&] {
                // Stops at the last copied element, so nothing beyond the copies is read.
                if (next < elements.count) {
                    engine.PushCell(engine.heapAt(elements.start + next++));
                    ++count;
                }
            };
            // The first element goes to the left side if there is one, the next to the right. For
            // an infix +, [+, 1, 2] gives the items 1, + and 2 with count 3; for a prefix -, [-,
            // 1] gives - and 1 with count 2.
            if (entry.leftType == 'x' || entry.leftType == 'y') pushElement();
            engine.PushCell(first);
            ++count;
            if (entry.rightType == 'x' || entry.rightType == 'y') pushElement();
            built = closeSequence(engine, start, count, Tag::OpSeq);
            TermView view{built};
            // An operand may itself be a sequence; its items are opened here, and built is moved
            // to the flattened copy if one was made.
            if (!flatItems(engine, view)) return BuiltinResult::Failed;
            if (view.items != built.value) built = Cell::make(Tag::OpSeq, view.items);
            if (SegmentCount(engine, view.items, view.count) > 1) return BuiltinResult::Failed;
        } else {
            const int32_t functor =
                engine.registry.RegisterPredicate(name, m, store::RegisterMode::Reference);
            if (functor == 0) return BuiltinResult::Failed;
            engine.PushCell(Cell::raw(functor, m));
            // Taken right after the functor cell is pushed. CopyListItems then places the
            // arguments directly behind it, so nothing may be pushed in between.
            const int32_t at = engine.H;
            CopyListItems(engine, restAddress);
            built = Cell::make(Tag::Struct, at);
        }
    } else if (first.is(Tag::Number)) {
        // A number can stand only alone: [5] gives 5, while [5, a] fails.
        if (m != 0) return BuiltinResult::Failed;
        built = first;
    } else if (const std::string_view dots = dotsOf(engine, first); dots == ".") {
        if (m == 0) {
            engine.PushCell(Cell::make(Tag::Nil, engine.H + 1));
            built = engine.heapAt(engine.H);
        } else if (m == 1) {
            built = engine.heapAt(list.value + 1);  // the one-element list after the dots
        } else if (m == 2) {
            Cell tail = engine.heapAt(NthListItem(engine, restAddress, 2));
            // Dereferenced only to test it. The tail must already be a list or the empty list, so
            // an unbound tail fails; ".", a and [b] give [a, b].
            engine.DerefCell(tail);
            if (!tail.is(Tag::ListPair) && !tail.is(Tag::Nil)) return BuiltinResult::Failed;
            const int32_t head = engine.H + 1;
            engine.PushCell(engine.heapAt(restAddress));
            engine.PushCell(engine.heapAt(NthListItem(engine, restAddress, 2)));
            built = Cell::make(Tag::ListPair, head);
        } else {
            return BuiltinResult::Failed;
        }
    } else if (dots == ".." || dots == "...") {
        if (m == 0) return BuiltinResult::Failed;
        // The copies end at the top of the heap, so the end mark can be added straight after them.
        const CopiedItems elements = CopyListItems(engine, restAddress);
        const Tag tag = dots == ".." ? Tag::OpSeq : Tag::Group;
        built = closeSequence(engine, elements.start, elements.count, tag);
        // Sequences are flattened, but a group keeps nested sequences as single items.
        if (tag == Tag::OpSeq) {
            TermView view{built};
            if (!flatItems(engine, view)) return BuiltinResult::Failed;
            built = Cell::make(Tag::OpSeq, view.items);
        }
    } else if (first.is(Tag::DqString) || first.is(Tag::SqString)) {
        // Any other string behaves like a number: alone it is the term, with further elements the
        // call fails.
        if (m != 0) return BuiltinResult::Failed;
        built = first;
    } else {
        return BuiltinResult::Failed;
    }
    if (engine.ErrorRaised) return BuiltinResult::Failed;
    return resultOf(unifyWith(engine, call.arg(1), built));
}

}  // namespace

BuiltinResult univ_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    TermView view;
    if (!viewOf(call, call.arg(1), view)) return BuiltinResult::Failed;
    const Cell term = view.term;
    // Collected outside the heap first, because making an operand can push cells of its own and
    // the list's cells must lie side by side.
    std::vector<Cell> elements;
    switch (term.kind()) {
        case Tag::Ref:
            return buildFromList(call);
        case Tag::Struct: {
            const Cell functor = engine.heapAt(term.value);
            // A structure without arguments fails here.
            if (functor.value < 1) return BuiltinResult::Failed;
            elements.push_back(Cell::make(
                Tag::Atom, engine.atoms.InternAtom(engine.registry.ReadEntry(functor.tag).name.view())));
            for (int32_t i = 1; i <= functor.value; ++i)
                elements.push_back(engine.heapAt(term.value + i));
            break;
        }
        case Tag::ListPair:
            // Three elements, the dots, the head and the tail, which is the form buildFromList
            // turns back into a pair.
            elements = {newSqString(engine, "."), engine.heapAt(term.value), engine.heapAt(term.value + 1)};
            break;
        case Tag::Nil:
            elements = {newSqString(engine, ".")};
            break;
        case Tag::OpSeq:
            if (view.principal >= 0) {
                const int32_t left = leftCount(view);
                const int32_t right = rightCount(view);
                // Operator first, then left and right operand, the order in which buildFromList
                // takes them: a + b * c split at + gives [+, a, b * c].
                elements.push_back(principalAtom(engine, view));
                if (left > 0) elements.push_back(operand(engine, view, 0, left));
                if (right > 0) elements.push_back(operand(engine, view, view.principal + 1, right));
                break;
            }
            if (view.count == 0) return BuiltinResult::Failed;
            elements.push_back(newSqString(engine, ".."));
            for (int32_t i = 0; i < view.count; ++i)
                elements.push_back(engine.heapAt(view.items + i));
            break;
        case Tag::Group: {
            elements.push_back(newSqString(engine, "..."));
            const int32_t count = ItemCount(engine, term.value);
            for (int32_t i = 0; i < count; ++i)
                elements.push_back(engine.heapAt(term.value + i));
            break;
        }
        case Tag::Atom:
        case Tag::Number:
        case Tag::DqString:
        case Tag::SqString:
            // A second argument that could never match a one-element list is refused before the
            // list is built.
            if (!call.arg(2).is(Tag::Ref) && !call.arg(2).is(Tag::ListPair)) return BuiltinResult::Failed;
            elements = {term};
            break;
        default:
            return BuiltinResult::Failed;
    }
    // Covers errors from the strings and operands made above, before their cells go into a list.
    if (engine.ErrorRaised) return BuiltinResult::Failed;
    return resultOf(unifyWith(engine, call.arg(2), listOf(engine, elements)));
}

}  // namespace vek::machine
