// The clause database: removing, moving, renumbering and comparing compiled clauses,
// keeping registry chains and choice cells in step.
#include "machine/clause_database.h"

#include "machine/code.h"

namespace vek::machine {

namespace {

// The cell at address with its first operand replaced.
void setOperand(TEngine& engine, int32_t address, int32_t operand) {
    CodeCell cell = engine.ReadCode(address);
    cell.operand1 = operand;
    engine.PutCodeAt(address, cell);
}

// The cell at address with its opcode replaced.
void setOpcode(TEngine& engine, int32_t address, Op op) {
    CodeCell cell = engine.ReadCode(address);
    cell.opcode = static_cast<uint16_t>(op);
    engine.PutCodeAt(address, cell);
}

// Follow jump cells from address to the first cell that is not a jump. A jump cycle
// (damaged code) gives 0, which no comparison accepts as a clause start.
int32_t followJumps(const TEngine& engine, int32_t address) {
    const int64_t limit = static_cast<int64_t>(engine.CodeTopOf()) + 1;
    for (int64_t steps = 0; steps <= limit; ++steps) {
        const CodeCell cell = engine.ReadCode(address);
        if (cell.opcode != static_cast<uint16_t>(Op::jump)) return address;
        address = cell.operand1;
    }
    return 0;
}

// A free entry that does not give its index back to the count.
void freeEntry(TEngine& engine, int32_t index) {
    engine.registry.WriteEntry(index, store::ClauseEntry{});
}

}  // namespace

bool RemoveClause(TEngine& engine, int32_t position, std::string_view name, int arity) {
    store::Registry& registry = engine.registry;
    const int32_t head = registry.FindHead(name, arity);
    if (head == 0) return false;
    const int32_t n = registry.ChainLength(head);
    if (position != -1 && (position < 1 || position > n)) return false;
    if (position == -1) position = n;
    engine.noteClauseRemoved(name, arity);

    store::ClauseEntry first = registry.ReadEntry(head);
    if (n == 1) {
        // The predicate stays known as a placeholder.
        first.ordinal = 0;
        first.code = 0;
        first.next = 0;
        registry.WriteEntry(head, first);
        return true;
    }
    const int32_t secondIndex = first.next;
    store::ClauseEntry second = registry.ReadEntry(secondIndex);
    if (n == 2) {
        // One clause is left: it is entered at its allocate cell, after its choice cell.
        store::ClauseEntry kept = position == 1 ? second : first;
        kept.ordinal = 1;
        kept.code += 1;
        kept.next = 0;
        registry.WriteEntry(head, kept);
        if (secondIndex != head) registry.ClearEntry(secondIndex);
        return true;
    }

    if (position == n) {
        const int32_t last = registry.ChainWalk(head, n);
        const int32_t beforeLast = registry.ChainWalk(head, n - 1);
        registry.ClearEntry(last);
        engine.PutCodeAt(registry.EntryCode(beforeLast), cell(Op::trust));
    } else if (position == 1) {
        // The head's choice cell takes over the second clause's link (to the third) as a
        // try, and the head's old allocate cell jumps to the second clause's body.
        CodeCell choice = engine.ReadCode(second.code);
        choice.opcode = static_cast<uint16_t>(Op::try_);
        engine.PutCodeAt(first.code, choice);
        engine.PutCodeAt(first.code + 1, cell(Op::jump, followJumps(engine, second.code + 1)));
        second.code = first.code;
        registry.WriteEntry(head, second);
        freeEntry(engine, secondIndex);
    } else {
        const int32_t before = registry.ChainWalk(head, position - 1);
        store::ClauseEntry previous = registry.ReadEntry(before);
        const int32_t removed = previous.next;
        const int32_t after = registry.ReadEntry(removed).next;
        previous.next = after;
        registry.WriteEntry(before, previous);
        setOperand(engine, previous.code, registry.EntryCode(after));
        freeEntry(engine, removed);
    }
    Renumber(engine, head, n - 1);
    return true;
}

bool MoveLastClause(TEngine& engine, int32_t position, std::string_view name, int arity) {
    store::Registry& registry = engine.registry;
    const int32_t head = registry.FindHead(name, arity);
    if (head == 0) return false;
    // A negative position leaves the clause last, where appending put it: the chain and
    // its choice cells are already in order. The chain is not walked, so that adding
    // clause after clause stays linear.
    if (position < 0) return true;
    const int32_t b = registry.ChainLength(head);
    if (b == 0) return false;

    if (position == 1) {
        if (b == 1) return true;
        const int32_t lastIndex = registry.ChainWalk(head, b);
        const store::ClauseEntry oldHead = registry.ReadEntry(head);
        store::ClauseEntry moved = registry.ReadEntry(lastIndex);
        moved.next = lastIndex;
        if (b == 2) {
            moved.ordinal = 1;
            store::ClauseEntry demoted = oldHead;
            demoted.ordinal = 2;
            demoted.next = 0;
            registry.WriteEntry(head, moved);
            registry.WriteEntry(lastIndex, demoted);
            engine.PutCodeAt(moved.code, cell(Op::try_, oldHead.code));
            engine.PutCodeAt(oldHead.code, cell(Op::trust));
            return true;
        }
        // The old head keeps its link to the old second clause; Renumber cuts the link
        // from the old last-but-one back to the moved clause.
        registry.WriteEntry(head, moved);
        registry.WriteEntry(lastIndex, oldHead);
        engine.PutCodeAt(moved.code, cell(Op::try_, oldHead.code));
        setOpcode(engine, oldHead.code, Op::retry);
        Renumber(engine, head, b);
        return true;
    }

    if (position >= b || position == 0) {
        RemoveClause(engine, -1, name, arity);
        return false;
    }
    if (b == 1) return true;

    const int32_t before = registry.ChainWalk(head, position - 1);
    const int32_t displaced = registry.ChainWalk(head, position);
    const int32_t lastIndex = registry.ChainWalk(head, b);
    store::ClauseEntry previous = registry.ReadEntry(before);
    store::ClauseEntry moved = registry.ReadEntry(lastIndex);
    previous.next = lastIndex;
    registry.WriteEntry(before, previous);
    setOperand(engine, previous.code, moved.code);
    moved.next = displaced;
    registry.WriteEntry(lastIndex, moved);
    engine.PutCodeAt(moved.code, cell(Op::retry, registry.EntryCode(displaced)));
    Renumber(engine, head, b);
    return true;
}

void Renumber(TEngine& engine, int32_t head, int32_t count) {
    store::Registry& registry = engine.registry;
    if (count <= 0 || head <= 0) return;
    if (count == 1) {
        store::ClauseEntry entry = registry.ReadEntry(head);
        entry.ordinal = 1;
        registry.WriteEntry(head, entry);
        return;
    }
    // At most count entries are visited, so a cycle in the chain cannot hold the walk.
    // Only the ordinals that change are written; the last entry also ends the chain.
    int32_t current = head;
    for (int32_t ordinal = 1; ordinal < count && current != 0; ++ordinal) {
        const int16_t wanted = store::ordinalOf(ordinal);
        if (registry.EntryOrdinal(current) != wanted) registry.SetOrdinal(current, wanted);
        current = registry.EntryNext(current);
    }
    if (current == 0) return;
    store::ClauseEntry last = registry.ReadEntry(current);
    last.ordinal = store::ordinalOf(count);
    last.next = 0;
    engine.PutCodeAt(last.code, cell(Op::trust));
    registry.WriteEntry(current, last);
}

bool SameClauseCode(TEngine& engine, int32_t a, int32_t b) {
    const int32_t startA = followJumps(engine, a + 1);
    const int32_t startB = followJumps(engine, b + 1);
    if (startA <= 0 || startB <= 0) return false;
    const int32_t top = engine.CodeTopOf();
    auto sameDistance = [&](const CodeCell& x, const CodeCell& y) {
        return static_cast<int64_t>(x.operand1) - startA == static_cast<int64_t>(y.operand1) - startB;
    };
    auto sameText = [&](const CodeCell& x, const CodeCell& y) {
        return engine.quoted.CompareQuoted(x.operand1, y.operand1, true) == 0;
    };

    for (int32_t i = 0; startA <= top - i && startB <= top - i; ++i) {
        const CodeCell x = engine.ReadCode(startA + i);
        const CodeCell y = engine.ReadCode(startB + i);
        if (i == 0 && (x.opcode != static_cast<uint16_t>(Op::allocate) ||
                       y.opcode != static_cast<uint16_t>(Op::allocate)))
            return false;
        if (x.opcode != y.opcode) return false;
        bool same = true;
        switch (static_cast<Op>(x.opcode)) {
            case Op::deallocate:
                return true;
            case Op::set_string:
            case Op::unify_string:
            case Op::get_dq_string:
            case Op::get_sq_string:
            case Op::put_dq_string:
            case Op::put_sq_string:
                // The second operand is the string's kind or its register.
                same = x.operand2 == y.operand2 && sameText(x, y);
                break;
            case Op::allocate:
                same = x.operand2 == y.operand2;
                break;
            case Op::jump:
            case Op::try_:
            case Op::retry:
            case Op::alt_push:
            case Op::alt_push_else:
                same = sameDistance(x, y);
                break;
            case Op::trust:
            case Op::alt_pop_fail:
            case Op::alt_pop:
            case Op::neck_cut:
            case Op::cut:
            case Op::answer:
                break;
            case Op::set_end:
            case Op::unify_end:
            case Op::set_variable:
            case Op::set_value:
            case Op::set_atom:
            case Op::set_number:
            case Op::unify_variable:
            case Op::unify_value:
            case Op::unify_atom:
            case Op::unify_number:
                same = x.operand1 == y.operand1;
                break;
            default:
                same = x == y;
                break;
        }
        if (!same) return false;
    }
    return false;
}

int32_t FindSameClause(TEngine& engine, std::string_view name, int arity, SameClauseUse use) {
    store::Registry& registry = engine.registry;
    const int32_t head = registry.FindHead(name, arity);
    const int32_t n = head ? registry.ChainLength(head) : 0;
    if (n == 0) return 0;
    if (n == 1) {
        RemoveClause(engine, -1, name, arity);
        return 0;
    }
    const int32_t appendedCode = registry.EntryCode(registry.ChainWalk(head, n));
    int32_t match = 0;
    int32_t current = head;
    for (int32_t position = 1; position < n && current != 0; ++position) {
        const store::ClauseEntry entry = registry.ReadEntry(current);
        if (SameClauseCode(engine, entry.code, appendedCode)) {
            match = position;
            break;
        }
        current = entry.next;
    }
    RemoveClause(engine, -1, name, arity);
    if (match != 0 && use == SameClauseUse::Retract) RemoveClause(engine, match, name, arity);
    return match;
}

}  // namespace vek::machine
