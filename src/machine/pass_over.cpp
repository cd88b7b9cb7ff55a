// Clause pass-over: a try whose next clauses must fail at once for the call's arguments
// (their first get instruction cannot match the first argument, or their numeric guard
// fails) goes on with the clause after them, as backtracking through the choice point
// would, without entering them. The clause heads and the outcomes are kept in caches.
#include <algorithm>
#include <array>
#include <bit>

#include "machine/fast_paths.h"
#include "machine/instructions.h"

namespace vek::machine {

namespace {

// What a bound argument is, as far as the clause tests look at it: its tag, and the
// functor of a structure, the index of an atom or the value of a number (other kinds
// fail every test whatever their value).
int64_t argumentKey(const TEngine& engine, const Cell& argument) {
    switch (argument.kind()) {
        case Tag::Struct:
            return engine.heapAt(argument.value).tag;
        case Tag::Atom:
            return argument.value;
        case Tag::Number:
            return std::bit_cast<int64_t>(engine.numbers.NumberValue(argument.value));
        default:
            return 0;
    }
}

}  // namespace

const FastPaths::ClauseHead& FastPaths::decodeClauseHead(int32_t address) {
    const TEngine& engine = engine_;
    static const ClauseHead kNone;
    if (address < 1 || address > engine.codeTop_) return kNone;
    const auto slot = static_cast<std::size_t>(address);
    if (slot >= clauseHeads_.size()) clauseHeads_.grow(std::max(slot + 1, engine.code_.size()));
    ClauseHead& head = clauseHeads_[slot];
    head = ClauseHead{engine.codeGeneration_};
    // Only cells whose operands pass the run loop's checks are looked through, so that a
    // damaged clause is still run and reported as it would be.
    CodeCell cell;
    if (!engine.codeCellAt(address, cell) || cell.opcode != static_cast<uint16_t>(Op::allocate) ||
        cell.operand2 >= kArgBase)
        return head;
    head.allocCount = cell.operand2;
    head.body = address + 1;
    if (!engine.codeCellAt(address + 1, cell)) return head;
    if (cell.opcode == static_cast<uint16_t>(Op::jump)) {
        const int32_t target = cell.operand1;
        if (!engine.codeCellAt(target, cell)) return head;
        head.body = target;
    }
    const auto op = static_cast<Op>(cell.opcode);
    int32_t reg = cell.operand2;
    switch (op) {
        case Op::get_nil:
        case Op::get_list:
            // The register is operand 1; the selector 1 names an argument register.
            if (cell.operand2 != 1) return head;
            reg = cell.operand1;
            break;
        case Op::get_structure:
        case Op::get_atom:
        case Op::get_number:
            break;
        default:
            decodeGuard(head);
            return head;
    }
    if (!TEngine::validRegister(reg)) return head;
    head.testCells = 2;
    head.op = op;
    head.reg = reg;
    head.value = cell.operand1;
    return head;
}

void FastPaths::decodeGuard(ClauseHead& head) {
    const TEngine& engine = engine_;
    CodeCell cell;
    if (!engine.codeCellAt(head.body, cell) || (cell.opcode != static_cast<uint16_t>(Op::get_variable) &&
                                                cell.opcode != static_cast<uint16_t>(Op::put_value)))
        return;
    // Follow the register moves from the head's first cell: which of the call's argument
    // registers each X register holds (0: none known), and each A register (0: still its
    // own argument, -1: none known), up to the built-in.
    std::array<int16_t, kArgBase> fromX{}, fromA{};
    auto argumentIn = [&](int32_t reg) -> int16_t {
        const int16_t from = fromA[static_cast<std::size_t>(reg)];
        return from == 0 ? static_cast<int16_t>(reg) : std::max<int16_t>(from, 0);
    };
    constexpr int kMostCells = 32;
    int32_t pc = head.body;
    for (int steps = 0; steps < kMostCells && engine.codeCellAt(pc, cell); ++steps, ++pc) {
        const int32_t first = cell.operand1, second = cell.operand2;
        switch (static_cast<Op>(cell.opcode)) {
            case Op::jump:
                if (first < 1 || first > engine.codeTop_) return;
                pc = first - 1;
                break;
            case Op::get_variable:
                if (!TEngine::validRegister(first) || !TEngine::validRegister(second)) return;
                fromX[static_cast<std::size_t>(first)] = argumentIn(second);
                break;
            case Op::put_value: {
                if (!TEngine::validRegister(first) || !TEngine::validRegister(second)) return;
                const int16_t from = fromX[static_cast<std::size_t>(first)];
                fromA[static_cast<std::size_t>(second)] = from > 0 ? from : int16_t{-1};
                break;
            }
            case Op::get_value: {
                // X first against A second: both must hold arguments of the call.
                if (!TEngine::validRegister(first) || !TEngine::validRegister(second)) return;
                const int16_t from = fromX[static_cast<std::size_t>(first)];
                if (from <= 0 || argumentIn(second) == 0) return;
                head.guard = kValueGuard;
                head.guardFirst = from;
                head.guardSecond = argumentIn(second);
                head.testCells = steps + 2;
                return;
            }
            case Op::builtin:
                // Argument 0 is no argument of the call (A0 is never an argument).
                if (second != 2 || !isNumericComparison(first) || argumentIn(1) == 0 || argumentIn(2) == 0)
                    return;
                head.guard = first;
                head.guardFirst = argumentIn(1);
                head.guardSecond = argumentIn(2);
                head.testCells = steps + 2;
                return;
            default:
                return;
        }
    }
}

bool FastPaths::guardFails(const ClauseHead& head) {
    TEngine& engine = engine_;
    if (head.guard == kValueGuard) return valueGuardFails(head);
    // While a clause is written as text its built-ins do not run; the fast path pushes
    // both arguments, so the heap must hold them (or the push reports the overflow).
    if (engine.CaptureMode || static_cast<int64_t>(engine.H) + 2 > engine.limits.heapCells) return false;
    Cell first = engine.A(head.guardFirst), second = engine.A(head.guardSecond);
    engine.DerefCell(first);
    engine.DerefCell(second);
    if (!first.is(Tag::Number) || !second.is(Tag::Number)) return false;
    return !numericComparisonHolds(head.guard, engine.numbers.NumberValue(first.value),
                                   engine.numbers.NumberValue(second.value));
}

bool FastPaths::valueGuardFails(const ClauseHead& head) {
    TEngine& engine = engine_;
    // get_value pushes both registers and the unification copies a value that is not a
    // variable to the heap once more, with two cells on the unification stack: all of it
    // must fit the storage there is, or the cell reports an overflow instead of failing.
    if (static_cast<int64_t>(engine.H) + 4 > engine.heapPushLimit_ ||
        static_cast<int64_t>(engine.PendTop) + 2 > engine.limits.pendingCells ||
        static_cast<std::size_t>(engine.PendTop) + 2 >= engine.pending_.size())
        return false;
    Cell first = engine.A(head.guardFirst), second = engine.A(head.guardSecond);
    engine.DerefCell(first);
    engine.DerefCell(second);
    // Two constants that the unification tells apart at once, as its loop does by the
    // second one's kind, without binding anything; any other pair is left to the clause.
    auto constant = [](const Cell& cell) {
        return cell.is(Tag::Atom) || cell.is(Tag::Number) || cell.is(Tag::Nil);
    };
    if (!constant(first) || !constant(second)) return false;
    switch (second.kind()) {
        case Tag::Atom:
            return first != second;
        case Tag::Number:
            return !first.is(Tag::Number) ||
                   engine.numbers.NumberValue(first.value) != engine.numbers.NumberValue(second.value);
        default:
            return !first.is(Tag::Nil);
    }
}

bool FastPaths::clauseFailsAtOnce(const ClauseHead& head, const Cell& argument) {
    TEngine& engine = engine_;
    const int32_t value = head.value;
    switch (head.op) {
        case Op::get_nil:
            return !argument.is(Tag::Nil);
        case Op::get_list:
            return !argument.is(Tag::ListPair);
        case Op::get_structure:
            if (value < 1 || value > engine.registry.count()) return false;
            return !(argument.is(Tag::Struct) && engine.heapAt(argument.value).tag == value);
        case Op::get_atom:
            if (value < 1 || value > engine.atoms.count()) return false;
            return !engine.constantMatches(argument, Cell::make(Tag::Atom, value));
        case Op::get_number:
            if (value < 1 || value > engine.numbers.count()) return false;
            return !engine.constantMatches(argument, Cell::make(Tag::Number, value));
        default:
            return false;
    }
}

// The slot of a try and an argument key in the outcome table: every bit of the key
// counts (a number's key has its low bits zero for most small integers), folded and
// spread by one multiplication whose top bits pick the slot.
std::size_t FastPaths::tryMemoSlot(int32_t tryAddress, int32_t tag, int64_t key) {
    static_assert(std::has_single_bit(kTryMemoSlots));
    constexpr int kSlotBits = std::bit_width(kTryMemoSlots) - 1;
    const auto bits = static_cast<uint64_t>(key);
    const uint64_t mix =
        (bits ^ (bits >> 32) ^ (static_cast<uint64_t>(static_cast<uint32_t>(tryAddress)) << 8) ^
         static_cast<uint64_t>(static_cast<uint32_t>(tag))) *
        0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mix >> (64 - kSlotBits));
}

bool FastPaths::passOver(TryOutcome& outcome, int32_t testCells) {
    const TEngine& engine = engine_;
    CodeCell next;
    if (!engine.codeCellAt(outcome.alternative, next)) return false;
    if (next.opcode == static_cast<uint16_t>(Op::trust)) {
        outcome.clause = outcome.alternative + 1;
        outcome.trust = true;
    } else if (next.opcode == static_cast<uint16_t>(Op::retry) && next.operand1 >= 1 &&
               next.operand1 <= engine.codeTop_) {
        // retry would have rewritten the choice point's alternative: push it with that one.
        outcome.clause = outcome.alternative + 1;
        outcome.alternative = next.operand1;
    } else {
        return false;
    }
    ++outcome.skipped;
    outcome.cells += testCells + 1;
    return true;
}

FastPaths::TryOutcome FastPaths::walkClauses(int32_t clause, int32_t alternative, int32_t reg,
                                             const Cell& argument) {
    TryOutcome outcome{clause, alternative, false, 0};
    // Each clause skipped here would have been entered through the choice point, failed
    // on its first get instruction having bound nothing, and been left by backtracking
    // into the same choice point, which restores exactly the state at the try. Only
    // clauses that test the same argument register are looked at.
    while (!outcome.trust && outcome.clause >= 1 && outcome.clause <= engine_.codeTop_) {
        const ClauseHead& head = clauseHeadAt(outcome.clause);
        if (head.op == Op::answer || head.reg != reg || !clauseFailsAtOnce(head, argument) ||
            !passOver(outcome, head.testCells))
            break;
    }
    return outcome;
}

bool FastPaths::skipLeavesSameState(int64_t above) {
    TEngine& engine = engine_;
    // Backtracking from a clause resumes the newest alternative pair instead of the
    // choice point when the pair's B is at or above the choice point's slot (a pair
    // whose choice points a cut dropped, where the new one takes the same slot); a
    // renewal record can change the registers that the choice point gives back; and the
    // choice point and the clause's frame above it must fit the local stack, whose
    // overflow the writes would report.
    if (engine.RenewCount != 0) return false;
    // The choice point ends at slot + args + vars + 6 and the clause's frame, which saves
    // the same registers, ends vars + 4 slots later; a guard's built-in puts its own frame
    // above that (the clause's variables and four slots).
    const int64_t args = std::clamp(engine.ArgCount, 0, kArgBase - 1);
    const int64_t vars = std::clamp(engine.VarCount, 0, kArgBase - 1);
    const int64_t rest = args + 2 * vars + 10 + above;
    // With no pair standing and far from the limit, the frames need not be read.
    if (engine.AltTop <= 0 &&
        std::max<int64_t>(engine.E, engine.B) + kLargestFrame + rest <= engine.limits.localSlots)
        return true;
    const int32_t slot = engine.E == 0 ? 1 : engine.framePlacement(false);
    if (AltEntry top; engine.ReadAlt(engine.AltTop, top) && top.first >= slot) return false;
    return slot + rest <= static_cast<int64_t>(engine.limits.localSlots);
}

[[gnu::always_inline]] inline void FastPaths::takeOutcome(const TryOutcome& chosen, const TryOutcome& enter,
                                                          int64_t above) {
    TEngine& engine = engine_;
    // skipLeavesSameState, decided at once where it holds whatever the counts are: no
    // renewal record, no pair standing and the largest frames far from the limit.
    constexpr int64_t kMostRest = 3 * (kArgBase - 1) + 10 + kArgBase + 3;
    auto sameState = [&] {
        return (engine.RenewCount == 0 && engine.AltTop <= 0 && above < kArgBase + 4 &&
                std::max<int64_t>(engine.E, engine.B) + kLargestFrame + kMostRest <= engine.limits.localSlots) ||
               skipLeavesSameState(above);
    };
    // Under a cell budget the skipped cells must end before it, as they would run.
    const TryOutcome& outcome =
        chosen.skipped > 0 && (!sameState() ||
                               engine.cellsRun_ + static_cast<uint64_t>(chosen.cells) >= engine.cellStop_)
            ? enter
            : chosen;
    engine.SkippedClauses += static_cast<uint64_t>(outcome.skipped);
    // The cells of the clauses passed over count as run.
    engine.cellsRun_ += static_cast<uint64_t>(outcome.cells);
    if (outcome.trust) {
        // The last clause: what try and trust leave behind when nothing is bound in
        // between is the state before the try, with the fields that they set.
        if (!engine.FirstFrameSet) {
            engine.FirstFrame = engine.E == 0 ? 1 : engine.framePlacement(false);
            engine.FirstFrameSet = true;
        }
        engine.ViaChoicePoint = false;
        engine.ArgCount = 0;
        engine.Exhausted = false;
        engine.HB = engine.B > 0 ? engine.ReadFrame(engine.B + engine.choiceArgCount(engine.B) + 6).tag : 0;
        engine.P = outcome.clause;
        return;
    }
    engine.P = outcome.clause - 1;
    engine.Try(outcome.alternative, true);
}

void FastPaths::tryClauses(int32_t alternative) {
    // A try whose first clause tests a list argument, with [] or [_|_] there: the outcome
    // by the argument's kind alone, from the try's entry.
    const int32_t tryAddress = engine_.P;
    if (const TryOutcome* known = listOutcome(tryAddress))
        return takeOutcome(*known, TryOutcome{tryAddress + 1, alternative, false, 0}, 0);
    decideTry(alternative);
}

void FastPaths::decideTry(int32_t alternative) {
    TEngine& engine = engine_;
    const int32_t tryAddress = engine.P;
    const TryOutcome enter{tryAddress + 1, alternative, false, 0};
    TryOutcome outcome = enter;
    int64_t above = 0;  // local slots used above the frame of a clause passed over
    if (outcome.clause <= engine.codeTop_) {
        const ClauseHead& first = clauseHeadAt(outcome.clause);
        if (first.guard != 0) {
            // A clause whose guard fails for these arguments fails before it binds
            // anything, as one whose first get instruction cannot match.
            if (guardFails(first)) passOver(outcome, first.testCells);
            // A comparison's built-in puts a frame of its own above the clause's.
            if (first.guard != kValueGuard) above = first.allocCount + 4;
        } else if (first.op != Op::answer) {
            // An unbound argument (or one whose dereference ends outside the heap) is
            // left to the clauses themselves.
            PlainView view{engine};
            Cell argument = engine.A(first.reg);
            derefIn(view, argument);
            if (!argument.is(Tag::Ref) && !argument.is(Tag::EndMark)) {
                // The outcome depends only on the code, the registry's entries and the
                // argument's key, so it is kept by those.
                const uint64_t code = engine.codeGeneration_, registry = engine.registry.generation();
                if ((first.op == Op::get_nil || first.op == Op::get_list) &&
                    (argument.is(Tag::Nil) || argument.is(Tag::ListPair))) {
                    outcome = walkClauses(outcome.clause, alternative, first.reg, argument);
                    rememberListOutcome(tryAddress, first.reg, argument.is(Tag::ListPair), outcome);
                } else {
                    const int64_t key = argumentKey(engine, argument);
                    TryMemo& memo = tryMemos_[tryMemoSlot(tryAddress, argument.tag, key)];
                    if (memo.code == code && memo.registry == registry && memo.tryAddress == tryAddress &&
                        memo.tag == argument.tag && memo.key == key) {
                        outcome = memo.outcome;
                    } else {
                        outcome = walkClauses(outcome.clause, alternative, first.reg, argument);
                        memo = TryMemo{code, registry, tryAddress, argument.tag, key, outcome};
                    }
                }
            }
        }
    }
    takeOutcome(outcome, enter, above);
}

const FastPaths::TryOutcome* FastPaths::listOutcome(int32_t tryAddress) {
    TEngine& engine = engine_;
    const ListTry& entry = listTries_[static_cast<std::size_t>(tryAddress) % kListTrySlots];
    if (entry.tryAddress != tryAddress || entry.code != engine.codeGeneration_ ||
        entry.registry != engine.registry.generation())
        return nullptr;
    PlainView view{engine};
    Cell argument = engine.A(entry.reg);
    derefIn(view, argument);
    const int kind = argument.is(Tag::ListPair) ? 1 : argument.is(Tag::Nil) ? 0 : -1;
    if (kind < 0 || !entry.known[kind]) return nullptr;
    return &entry.outcome[kind];
}

void FastPaths::rememberListOutcome(int32_t tryAddress, int32_t reg, bool pair, const TryOutcome& outcome) {
    const TEngine& engine = engine_;
    ListTry& entry = listTries_[static_cast<std::size_t>(tryAddress) % kListTrySlots];
    const uint64_t code = engine.codeGeneration_, registry = engine.registry.generation();
    if (entry.tryAddress != tryAddress || entry.code != code || entry.registry != registry || entry.reg != reg)
        entry = ListTry{tryAddress, code, registry, reg};
    entry.outcome[pair] = outcome;
    entry.known[pair] = true;
}

}  // namespace vek::machine
