// Chains and straight runs: the run loop's cells taken without the loop between them, the
// put, get, set and unify cells of a run pre-decoded and run on locals. Every cell runs
// through the steps of instructions.h.
#include "machine/fast_paths.h"

#include <algorithm>

#include "machine/instructions.h"
#include "platform/stop_flag.h"

namespace vek::machine {

namespace {

// Longest straight run taken at once; a jump cycle is cut into runs of this length.
constexpr uint16_t kMaxStraightCells = 64;
// Decoded run entries kept per code cell at most.
constexpr std::size_t kRunOpsPerCodeCell = 4;

constexpr bool straight(FastForm fast) {
    return fast == FastForm::moves || fast == FastForm::matches;
}

// Whether a run of the kind (Matching: with cells that read or bind terms) can hold cells
// of the opcode.
template <Op op, bool Matching>
inline constexpr bool takenBy = kTraits<op>.fast == FastForm::moves ||
                                (Matching && kTraits<op>.fast == FastForm::matches);

}  // namespace

// ---- Chains ----------------------------------------------------------------------------------

void FastPaths::chain() {
#ifdef VEK_TRACE_CELLS
    return;  // the trace shows every cell, from the loop
#endif
    // Without a cell budget (the stop is the largest count, never reached) the instance
    // without the budget's checks runs.
    if (engine_.cellStop_ == TEngine::kNoCellStop)
        chainCells<false>();
    else
        chainCells<true>();
}

template <bool Bounded>
void FastPaths::chainCells() {
    TEngine& engine = engine_;
    // Nothing that a chain runs adds code, compiles a query or starts a run: the stop
    // address, the code's top and its storage and the cell budget stay as they are. The
    // top is also bounded by the storage: CodeTop passes it when the code store overflows.
    const int32_t stop = engine.QueryEnd + 2;
    const int32_t top = engine.readableCodeTop();
    const uint64_t cellStop = engine.cellStop_;
    const CodeCell* const code = engine.code_.data();
    for (;;) {
        // Before every cell, what the loop looks at after every cell.
        if (platform::attentionSet() || (Bounded && engine.cellsRun_ >= cellStop) || engine.ErrorRaised ||
            engine.P == stop || static_cast<uint32_t>(engine.P - 1) >= static_cast<uint32_t>(top))
            return;
        const CodeCell cell = code[engine.P];
        // The cells that a chain runs on their own, each through its step; the opcodes of
        // the other rows of the table have no case here.
        switch (static_cast<Op>(cell.opcode)) {
#define VEK_CHAIN_CASE_chain(name)              \
    case Op::name:                              \
        if (!chainStep<Op::name, Bounded>(cell, code, top)) return; \
        continue;
#define VEK_CHAIN_CASE_moves(name)
#define VEK_CHAIN_CASE_matches(name)
#define VEK_CHAIN_CASE_loop(name)
#define VEK_OPCODE(number, name, operand1, operand2, effect, reg, tag, fast, pushes, meaning) \
    VEK_CHAIN_CASE_##fast(name)
#include "machine/opcodes.def"
#undef VEK_OPCODE
#undef VEK_CHAIN_CASE_chain
#undef VEK_CHAIN_CASE_moves
#undef VEK_CHAIN_CASE_matches
#undef VEK_CHAIN_CASE_loop
            default:
                break;
        }
        // A straight cell starts the run of the cells from it when it may; the loop runs
        // it, and any other cell, when not.
        if (cell.opcode >= kOpcodeLimit || !straight(kOpcodeTraits[cell.opcode].fast)) return;
        const StraightRun* run = startableRun<Bounded>();
        if (run == nullptr) return;
        runStraight<Bounded>(*run);
    }
}

template <Op op, bool Bounded>
[[gnu::always_inline]] inline bool FastPaths::chainStep(const CodeCell& cell, const CodeCell* code, int32_t top) {
    constexpr Effect effect = kTraits<op>.effect;
    static_assert(kTraits<op>.fast == FastForm::chain);
    TEngine& engine = engine_;
    if (!operandsQuick<op>(engine, cell)) return false;
    // Each cell is counted when the chain takes it, before its effect.
    if constexpr (effect == Effect::call) {
        // A call that the call cache resolves to the program's own clauses; the loop
        // runs any other (a built-in may start a nested run).
        const int32_t target = cachedClauseCode(cell.operand1, cell.operand2);
        if (target == 0) return false;
        ++engine.cellsRun_;
        engine.S = 0;
        engine.enterPredicate(target, cell.operand2, code, top);
        enterClause<Bounded>(code, top);
    } else if constexpr (effect == Effect::builtin) {
        // A built-in call that runs whole without the dispatcher; the loop runs any
        // other.
        if (cell.operand2 != 2 || engine.CaptureMode || !takeTwoArgumentCall(cell.operand1)) return false;
    } else if constexpr (effect == Effect::try_) {
        ++engine.cellsRun_;
        tryClauses(cell.operand1);
    } else {
        ++engine.cellsRun_;
        engine.step<op>(cell);
    }
    return true;
}

template <bool Bounded>
inline void FastPaths::runStraight(const StraightRun& run) {
    TEngine& engine = engine_;
    const bool ended = run.matches ? runCells<true>(run) : runCells<false>(run);
    // A two-argument built-in call right after the run goes at once to its fast path, as
    // the chain would take it next (nothing in the run can raise an error or a stop once
    // it has reached its end).
    if (ended && run.builtin != 0 && !(Bounded && engine.cellsRun_ >= engine.cellStop_) &&
        engine.P != engine.QueryEnd + 2 &&
        !engine.CaptureMode)
        takeTwoArgumentCall(run.builtin);
}

template <bool Bounded>
void FastPaths::enterClause(const CodeCell* code, int32_t top) {
    TEngine& engine = engine_;
    // The cell at P when P is in 1..top, as codeCellAt reads it.
    auto cellAtP = [&](CodeCell& out) {
        if (static_cast<uint32_t>(engine.P) - 1u >= static_cast<uint32_t>(top)) return false;
        out = code[engine.P];
        return true;
    };
    CodeCell cell;
    if ((Bounded && engine.cellsRun_ >= engine.cellStop_) || !cellAtP(cell)) return;
    if (cell.opcode == static_cast<uint16_t>(Op::try_)) {
        if (!operandsQuick<Op::try_>(engine, cell)) return;
        ++engine.cellsRun_;
        tryClauses(cell.operand1);
        if (engine.ErrorRaised || (Bounded && engine.cellsRun_ >= engine.cellStop_)) return;
    }
    // The allocate and the jump after it, as the clause-head cache has decoded them (an
    // allocate whose count passes the loop's check, and where its clause goes on).
    const ClauseHead& head = clauseHeadAt(engine.P);
    if (head.allocCount < 0) return;
    ++engine.cellsRun_;
    engine.Allocate(head.allocCount, true);
    if (engine.ErrorRaised) return;
    engine.P = head.body;
    // The clause's head code, as a rule a straight run: taken at once, as the chain would
    // take it next (the checks that the chain makes before a cell, then the run's own).
    if (platform::attentionSet() || (Bounded && engine.cellsRun_ >= engine.cellStop_) ||
        engine.P == engine.QueryEnd + 2)
        return;
    if (const StraightRun* run = startableRun<Bounded>()) runStraight<Bounded>(*run);
}

int32_t FastPaths::cachedClauseCode(int32_t index, int32_t arity) const {
    const CallTarget* target = cachedCall(index, arity);
    if (target == nullptr || target->builtin > 0 || target->code <= 0 || target->code > engine_.codeTop_)
        return 0;
    return target->code;
}

// ---- Straight runs -----------------------------------------------------------------------------

const FastPaths::StraightRun& FastPaths::decodeStraightRun(int32_t address) {
    TEngine& engine = engine_;
    static const StraightRun kNone;  // no cells: no run
    if (address < 1 || address > engine.codeTop_) return kNone;
    const auto slot = static_cast<std::size_t>(address);
    if (slot >= straightRuns_.size()) straightRuns_.resize(std::max(slot + 1, straightRuns_.size() * 2));
    StraightRun& run = straightRuns_[slot];
    run = StraightRun{engine.codeGeneration_};
    // Only cells whose operands pass the loop's checks now are taken: the atom and
    // number tables only shrink with the code store (a new code generation), the
    // registry's count is compared again at each use.
    if (runOpsGeneration_ != engine.codeGeneration_) {
        // Runs of older generations are never used again.
        runOps_.clear();
        runOpsGeneration_ = engine.codeGeneration_;
    }
    // Runs that start inside other runs repeat their entries; past a few entries per code
    // cell no more runs are decoded in this generation (the loop runs those cells), so
    // that the table stays in proportion to the code.
    if (runOps_.size() > kRunOpsPerCodeCell * static_cast<std::size_t>(engine.codeTop_) + kMaxStraightCells)
        return run;
    run.firstOp = static_cast<uint32_t>(runOps_.size());
    CodeCell cell;
    int32_t pc = address;
    while (run.cells < kMaxStraightCells && engine.codeCellAt(pc, cell) && cell.opcode < kOpcodeLimit) {
        const OpcodeTraits& traits = kOpcodeTraits[cell.opcode];
        if (!straight(traits.fast) || !operandQuick(engine, traits.first, cell.operand1) ||
            !operandQuick(engine, traits.second, cell.operand2))
            break;
        const uint16_t reg = registerOf(traits.reg, cell);
        if (reg == kNoRegister) break;  // a selector that names no register: the loop's
        runOps_.push_back(RunOp{static_cast<uint8_t>(traits.row + 1), reg, cell.operand1, pc});
        if (traits.first == OperandCheck::Predicate) run.maxFunctor = std::max(run.maxFunctor, cell.operand1);
        run.pushes = static_cast<uint16_t>(run.pushes + traits.pushes);
        run.matches = run.matches || traits.fast == FastForm::matches;
        ++run.cells;
        pc = traits.effect == Effect::jump ? cell.operand1 : pc + 1;
    }
    runOps_.push_back(RunOp{kRunEnd, 0, 0, pc});
    if (engine.codeCellAt(pc, cell) && cell.opcode == static_cast<uint16_t>(Op::builtin) &&
        cell.operand2 == 2)
        run.builtin = cell.operand1;
    return run;
}

template <bool Bounded>
const FastPaths::StraightRun* FastPaths::startableRun() {
    TEngine& engine = engine_;
    const auto slot = static_cast<std::size_t>(engine.P);
    const StraightRun& run =
        slot < straightRuns_.size() && straightRuns_[slot].generation == engine.codeGeneration_
            ? straightRuns_[slot]
            : decodeStraightRun(engine.P);
    if (run.cells < 2 || run.maxFunctor > engine.registry.count()) return nullptr;
    // Every cell of the run within the cell budget.
    if (Bounded && engine.cellsRun_ + run.cells > engine.cellStop_) return nullptr;
    // The heap must hold every push of the run: storage is added when the limit allows
    // it (it would be for the pushes anyway); a run that would pass the limit is left to
    // the cells on their own, whose push reports the overflow at its cell.
    const int64_t last = static_cast<int64_t>(engine.H) + run.pushes;
    if (last > engine.heapPushLimit_) {
        if (last > engine.limits.heapCells || !engine.growHeap(static_cast<std::size_t>(last)))
            return nullptr;
    }
    return &run;
}

// The register view of a straight run (see instructions.h): H, S and Mode in locals, and
// the heap as the run found it. Every operand was checked when the run was decoded; the
// heap has room for every push of the run, so that the cells up to the local top are the
// heap's own and no push needs a check. The machine's fields are brought up to date
// (save) before anything that reads them runs, and the locals reloaded (load) after
// anything that may change them: Lua's savestate and Protect.
template <bool Matching>
struct FastPaths::RunView {
    TEngine& engine;
    const RunOp* const ops;
    const uint64_t counted;  // the cells counted before the run
    Cell* const registers;
    Cell* heap;
    int32_t localH, localS;
    int16_t localMode;
    const RunOp* op;     // the cell being run
    bool check = false;  // a binding was trailed or a unification ran: look at the heap and errors

    static constexpr bool kDecodedRegisters = true;

    RunView(TEngine& machine, const RunOp* first)
        : engine(machine),
          ops(first),
          counted(machine.cellsRun_),
          registers(machine.registers.data()),
          heap(machine.heap_.data()),
          localH(machine.H),
          localS(machine.S),
          localMode(machine.Mode),
          op(first) {}

    [[gnu::always_inline]] Cell& reg(uint16_t index) { return registers[index]; }
    [[gnu::always_inline]] int32_t top() const { return localH; }
    [[gnu::always_inline]] void push(const Cell& cell) { heap[++localH] = cell; }
    static constexpr bool pushed() { return true; }
    [[gnu::always_inline]] int32_t s() const { return localS; }
    [[gnu::always_inline]] void setS(int32_t s) { localS = s; }
    [[gnu::always_inline]] int16_t mode() const { return localMode; }
    [[gnu::always_inline]] void setMode(int16_t mode) { localMode = mode; }
    // The cell at an address as heapAt reads it, and DerefAddress, on the local top.
    [[gnu::always_inline]] Cell heapAt(int32_t address) const {
        return address < 1 || address > localH ? Cell::make(Tag::EndMark, 0) : heap[address];
    }
    [[gnu::always_inline]] int32_t derefAddress(int32_t address) const {
        for (int32_t steps = 0; steps <= localH; ++steps) {
            if (address < 1 || address > localH) return address;
            const Cell& cell = heap[address];
            if (!cell.is(Tag::Ref) || cell.value == address) return address;
            address = cell.value;
        }
        return address;
    }
    // bindTo on the local top.
    [[gnu::always_inline]] void bind(int32_t address, const Cell& cell) {
        if (address >= 1 && address <= localH) heap[address] = cell;
        if (address <= engine.HB || address <= engine.AltHB || (address < engine.B && address < localH)) {
            engine.TrailAddress(address);
            check = true;
        }
    }
    [[gnu::always_inline]] bool unify(int32_t first, int32_t second) {
        save(op->pc, op - ops + 1);
        const bool unified = engine.Unify(first, second);
        load();
        check = true;
        return unified;
    }
    // P := pc, and the cells of the run counted up to its cell number cells (from 1).
    [[gnu::always_inline]] void save(int32_t pc, std::ptrdiff_t cells) {
        engine.P = pc;
        engine.H = localH;
        if constexpr (Matching) {
            engine.S = localS;
            engine.Mode = localMode;
        }
        engine.cellsRun_ = counted + static_cast<uint64_t>(cells);
    }
    [[gnu::always_inline]] void load() {
        localH = engine.H;
        heap = engine.heap_.data();
        if constexpr (Matching) {
            localS = engine.S;
            localMode = engine.Mode;
        }
    }
};

// The cells of a run dispatch each other through a table of label addresses, a GNU
// extension that the compilers this builds with all have.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
template <bool Matching>
bool FastPaths::runCells(const StraightRun& run) {
    TEngine& engine = engine_;
    RunView<Matching> view(engine, runOps_.data() + run.firstOp);
    // A unification inside the run may push more than the run's own pushes: the room is
    // looked at again after each, and the run ends there when it is short.
    auto roomFor = [&](int32_t top) __attribute__((always_inline)) {
        return static_cast<int64_t>(top) + run.pushes <= engine.heapPushLimit_;
    };

    // A label per row of the opcode table, in its order, after the end's; each cell's code
    // ends with the dispatch of the next one (an indirect jump of its own, which the
    // processor predicts far better than one shared jump).
    static const void* const kCellCode[kOpcodeRows + 1] = {
        &&cell_end,
#define VEK_OPCODE(number, name, ...) &&cell_##name,
#include "machine/opcodes.def"
#undef VEK_OPCODE
    };
#define VEK_NEXT_CELL                   \
    do {                                \
        ++view.op;                      \
        goto* kCellCode[view.op->kind]; \
    } while (false)
    goto* kCellCode[view.op->kind];

cell_end:
    // P after the last cell, which the count includes.
    view.save(view.op->pc, view.op - view.ops);
    return true;

    // Each row's cell: its term effect on the run's view, and after one that has trailed
    // a binding or unified, a look at the heap's room and at errors. Rows that no run
    // takes, and matching rows in a run without them, are never decoded into the run.
#define VEK_OPCODE(number, name, ...)                                                \
    cell_##name : if constexpr (takenBy<Op::name, Matching>) {                       \
        if (!termStep<Op::name>(view, view.op->reg, view.op->first, 0)) goto failed; \
        if constexpr (Matching && bindsOrUnifies(kTraits<Op::name>.effect)) {        \
            if (view.check) goto checked;                                            \
        }                                                                            \
    }                                                                                \
    VEK_NEXT_CELL;
#include "machine/opcodes.def"
#undef VEK_OPCODE

checked:
    __attribute__((unused));
    // After a cell that has trailed a binding or unified.
    view.check = false;
    if (engine.ErrorRaised || platform::attentionSet() || !roomFor(view.localH)) {
        // On with the next cell, on its own (the chain stops for an error or an attention
        // flag raised by a unification's growth, as the loop does after the cell).
        view.save((view.op + 1)->pc, view.op - view.ops + 1);
        return false;
    }
    ++view.op;
    goto* kCellCode[view.op->kind];
#undef VEK_NEXT_CELL
failed:
    // The cell fails as it does in the loop: from its own address, counted.
    view.save(view.op->pc, view.op - view.ops + 1);
    engine.Backtrack();
    return false;
}
#pragma GCC diagnostic pop

}  // namespace vek::machine
