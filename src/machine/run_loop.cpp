// The run loop: fetch a cell, check its operands, dispatch it on its opcode, poll the stop
// flag. Also the put, get, set and unify instructions and the answer step.
//
// Define VEK_TRACE_CELLS to print every cell to stderr before it runs.
#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <string_view>
#include <utility>

#include "machine/engine.h"
#include "platform/stop_flag.h"

#ifdef VEK_TRACE_CELLS
#include <cstdio>
#endif

namespace vek::machine {

namespace {

// What an operand of an opcode must be checked against before the cell runs. Derived
// from the operand kinds of the opcode table, so the checks follow it.
enum class OperandCheck : uint8_t {
    None,
    Register,       // 0..255
    RegisterCount,  // a number of registers: 0..255
    Predicate,      // 1..registry count
    Atom,           // 1..atom count
    Number,         // 1..number count
    Quoted,         // 1..quoted-string count
    CodeAddress,    // 1..CodeTop
};

constexpr OperandCheck checkForKind(std::string_view kind, bool second) {
    if (kind == "reg" || kind == "xreg" || kind == "areg") return OperandCheck::Register;
    if (kind == "functor") return OperandCheck::Predicate;
    if (kind == "atom") return OperandCheck::Atom;
    if (kind == "number") return OperandCheck::Number;
    if (kind == "string") return OperandCheck::Quoted;
    if (kind == "addr") return OperandCheck::CodeAddress;
    // allocate's variable count and the arity of call and builtin name registers.
    if (second && (kind == "count" || kind == "arity")) return OperandCheck::RegisterCount;
    return OperandCheck::None;
}

struct OperandChecks {
    OperandCheck first = OperandCheck::None;
    OperandCheck second = OperandCheck::None;
    bool valid = false;  // the opcode is one of the table's
};

// Opcodes at or above the limit are caught before the table is read.
constexpr std::array<OperandChecks, kOpcodeLimit> kOperandChecks = [] {
    std::array<OperandChecks, kOpcodeLimit> table{};
    for (std::size_t op = 0; op < kOpcodes.size(); ++op) {
        if (!kOpcodes[op].valid) continue;
        table[op] = {checkForKind(kOpcodes[op].operand1, false), checkForKind(kOpcodes[op].operand2, true), true};
    }
    return table;
}();

// Cells that a straight run takes: the put, set, get and unify cells (but those of
// strings) and jump. None of them calls anything; each goes on to the next cell (a jump
// to its target) or fails. pushes: the most heap cells the cell itself pushes (a
// unification that it starts may push more). matching: a get or unify cell that reads
// or binds terms (get_variable only copies a register).
struct StraightCell {
    bool straight = false;
    uint8_t pushes = 0;
    bool matching = false;
};

constexpr std::array<StraightCell, kOpcodeLimit> kStraightCells = [] {
    std::array<StraightCell, kOpcodeLimit> table{};
    for (Op op : {Op::put_value, Op::get_variable, Op::put_atom, Op::put_number, Op::jump})
        table[static_cast<std::size_t>(op)] = {true, 0};
    for (Op op : {Op::put_seq, Op::put_group, Op::put_list, Op::put_nil, Op::put_variable, Op::put_structure,
                  Op::put_structure_x, Op::set_variable, Op::set_value, Op::set_atom, Op::set_number, Op::set_end})
        table[static_cast<std::size_t>(op)] = {true, 1};
    for (Op op : {Op::get_atom, Op::get_number})
        table[static_cast<std::size_t>(op)] = {true, 0, true};
    for (Op op : {Op::get_list, Op::get_seq, Op::get_group, Op::get_nil, Op::unify_variable, Op::unify_value,
                  Op::unify_atom, Op::unify_number, Op::unify_end})
        table[static_cast<std::size_t>(op)] = {true, 1, true};
    for (Op op : {Op::get_structure, Op::get_structure_x, Op::get_value})
        table[static_cast<std::size_t>(op)] = {true, 2, true};
    return table;
}();

// Longest straight run taken at once; a jump cycle is cut into runs of this length.
constexpr uint16_t kMaxStraightCells = 64;
// Decoded run entries kept per code cell at most.
constexpr std::size_t kRunOpsPerCodeCell = 4;

// The range check of one operand, inline for the run loop; false when operandsValid
// must report it. Tests in order of frequency rather than a switch: an indirect jump per
// operand costs more than the compares.
inline bool operandQuick(const TEngine& engine, OperandCheck kind, int32_t value) {
    if (kind == OperandCheck::None) return true;
    if (kind == OperandCheck::Register || kind == OperandCheck::RegisterCount)
        return static_cast<uint32_t>(value) < static_cast<uint32_t>(kArgBase);
    if (value < 1) return false;
    if (kind == OperandCheck::Predicate) return value <= engine.registry.count();
    if (kind == OperandCheck::Atom) return value <= engine.atoms.count();
    if (kind == OperandCheck::Number) return value <= engine.numbers.count();
    if (kind == OperandCheck::CodeAddress) return value <= engine.CodeTopOf();
    return value <= engine.quoted.count();
}

}  // namespace

// ---- The loop ----------------------------------------------------------------------------

void TEngine::Run() {
    // Normally the reset after the previous run has left no frames or choice points. A
    // run started from inside another one (an answer handler or a built-in that runs a
    // query) must not resume the outer run's choice points: the outer run is abandoned.
    if (running_) clearExecutionState();
    S = 0;
    P = QueryStart;
    SavedCodeTop = codeTop_;
    const uint64_t serial = ++runSerial_;
    running_ = true;
    while (P != QueryEnd + 2 && P > 0 && !ErrorRaised) {
        const CodeCell cell = static_cast<std::size_t>(P) < code_.size() ? code_[static_cast<std::size_t>(P)]
                                                                         : CodeCell{};
#ifdef VEK_TRACE_CELLS
        std::fprintf(stderr, "%8d  %-16.*s %d %u\n", P, static_cast<int>(opcodeName(cell.opcode).size()),
                     opcodeName(cell.opcode).data(), cell.operand1, cell.operand2);
#endif
        ++cellsRun_;
        // A nested run (from an answer event or a built-in) has reset the machine: this
        // run has nothing left to continue with. Only the cells that run built-ins or
        // report answers can start one.
        if (execute(cell) && runSerial_ != serial) break;
        if (platform::stopRequested()) [[unlikely]] {
            P = 0;
            AbortOutput = true;
            shared.RunState = kStopped;
        }
    }
    running_ = false;
    // The run-time error stays raised through the reset: the component looks at it when
    // the compiler returns, and clears it with its own reset at the end of its run.
    const bool errorRaised = ErrorRaised;
    std::string errorMessage = std::move(ErrorMessage);
    ResetAfterRun();
    ErrorRaised = errorRaised;
    ErrorMessage = std::move(errorMessage);
}

bool TEngine::operandsValid(const CodeCell& cell) {
    if (!isValidOpcode(cell.opcode)) {
        // The run ends here: a damaged cell is no solution, so no answer is reported.
        runtimeError(kUnknownOperation);
        return false;
    }
    auto check = [&](OperandCheck kind, int32_t value) -> bool {
        switch (kind) {
            case OperandCheck::None:
                return true;
            case OperandCheck::Register:
                if (validRegister(value)) return true;
                runtimeError(kBadRegister);
                return false;
            case OperandCheck::RegisterCount:
                if (value >= 0 && value < kArgBase) return true;
                runtimeError(kBadRegisterCount);
                return false;
            case OperandCheck::Predicate:
                if (value >= 1 && value <= registry.count()) return true;
                runtimeError(kBadPredicateIndex);
                return false;
            case OperandCheck::Atom:
                if (value >= 1 && value <= atoms.count()) return true;
                runtimeError(kBadAtomIndex);
                return false;
            case OperandCheck::Number:
                if (value >= 1 && value <= numbers.count()) return true;
                runtimeError(kBadNumberIndex);
                return false;
            case OperandCheck::Quoted:
                if (value >= 1 && value <= quoted.count()) return true;
                runtimeError(store::kBadQuotedIndex);
                return false;
            case OperandCheck::CodeAddress:
                if (value >= 1 && value <= codeTop_) return true;
                runtimeError(kBadCodeAddress);
                return false;
        }
        return false;
    };
    const OperandChecks& checks = kOperandChecks[cell.opcode];
    return check(checks.first, cell.operand1) && check(checks.second, cell.operand2);
}

// ---- Dispatch ------------------------------------------------------------------------------

// The operand checks of one opcode, folded by the compiler into a compare or two. The
// inline checks pass every sound cell; operandsValid reports what they reject.
template <Op op>
bool TEngine::operandsPass(const CodeCell& cell) {
    constexpr OperandChecks checks = kOperandChecks[static_cast<std::size_t>(op)];
    static_assert(checks.valid);
    if (operandQuick(*this, checks.first, cell.operand1) && operandQuick(*this, checks.second, cell.operand2))
        [[likely]] return true;
    return operandsValid(cell);
}

bool TEngine::execute(const CodeCell& cell) {
    const int32_t a = cell.operand1;
    const uint16_t b = cell.operand2;
    switch (static_cast<Op>(cell.opcode)) {
        // Put instructions: build arguments; never fail.
        case Op::put_seq:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_seq>(cell)) break;
            putCompound(Tag::OpSeq, a, b == 1 ? 1 : 2);
            break;
        case Op::put_group:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_group>(cell)) break;
            putCompound(Tag::Group, a, b == 1 ? 1 : 2);
            break;
        case Op::put_list:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_list>(cell)) break;
            putCompound(Tag::ListPair, a, b);
            break;
        case Op::put_nil: {
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_nil>(cell)) break;
            const Cell nil = Cell::make(Tag::Nil, H + 1);
            PushCell(nil);
            if (b == 1) A(a) = nil;
            if (b == 2) X(a) = nil;
            Advance(1);
            break;
        }
        case Op::put_variable: {
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_variable>(cell)) break;
            const Cell var = Cell::make(Tag::Ref, H + 1);
            PushCell(var);
            X(a) = var;
            A(b) = var;
            Advance(1);
            break;
        }
        case Op::put_value:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_value>(cell)) break;
            A(b) = X(a);
            Advance(1);
            break;
        case Op::put_structure:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_structure>(cell)) break;
            putStructure(a, A(b));
            break;
        case Op::put_structure_x:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_structure_x>(cell)) break;
            putStructure(a, X(b));
            break;
        case Op::put_atom:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_atom>(cell)) break;
            A(b) = Cell::make(Tag::Atom, a);
            Advance(1);
            break;
        case Op::put_number:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::put_number>(cell)) break;
            A(b) = Cell::make(Tag::Number, a);
            Advance(1);
            break;
        case Op::put_dq_string:
            if (!operandsPass<Op::put_dq_string>(cell)) break;
            A(b) = Cell::make(Tag::DqString, a);
            Advance(1);
            break;
        case Op::put_sq_string:
            if (!operandsPass<Op::put_sq_string>(cell)) break;
            A(b) = Cell::make(Tag::SqString, a);
            Advance(1);
            break;

        // Get instructions: match an argument register against the clause head.
        case Op::get_variable:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_variable>(cell)) break;
            X(a) = A(b);
            Advance(1);
            break;
        case Op::get_value:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_value>(cell)) break;
            PushCell(X(a));
            PushCell(A(b));
            if (Unify(H - 1, H))
                Advance(1);
            else
                Backtrack();
            break;
        case Op::get_structure:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_structure>(cell)) break;
            getStructure(a, A(b));
            break;
        case Op::get_structure_x:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_structure_x>(cell)) break;
            getStructure(a, X(b));
            break;
        case Op::get_list:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_list>(cell)) break;
            if (b == 1 || b == 2)
                getCompound(Tag::ListPair, b == 1 ? A(a) : X(a));
            else
                Backtrack();
            break;
        case Op::get_seq:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_seq>(cell)) break;
            getCompound(Tag::OpSeq, b == 1 ? A(a) : X(a));
            break;
        case Op::get_group:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_group>(cell)) break;
            getCompound(Tag::Group, b == 1 ? A(a) : X(a));
            break;
        case Op::get_nil:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_nil>(cell)) break;
            if (b == 1 || b == 2)
                getNil(b == 1 ? A(a) : X(a));
            else
                Backtrack();
            break;
        case Op::get_atom:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_atom>(cell)) break;
            getConstant(Cell::make(Tag::Atom, a), A(b));
            break;
        case Op::get_number:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::get_number>(cell)) break;
            getConstant(Cell::make(Tag::Number, a), A(b));
            break;
        case Op::get_dq_string:
            if (!operandsPass<Op::get_dq_string>(cell)) break;
            getConstant(Cell::make(Tag::DqString, a), A(b));
            break;
        case Op::get_sq_string:
            if (!operandsPass<Op::get_sq_string>(cell)) break;
            getConstant(Cell::make(Tag::SqString, a), A(b));
            break;

        // Set instructions: push one cell each; never fail.
        case Op::set_variable: {
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::set_variable>(cell)) break;
            const Cell var = Cell::make(Tag::Ref, H + 1);
            PushCell(var);
            X(a) = var;
            Advance(1);
            break;
        }
        case Op::set_value:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::set_value>(cell)) break;
            PushCell(X(a));
            Advance(1);
            break;
        case Op::set_atom:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::set_atom>(cell)) break;
            PushCell(Cell::make(Tag::Atom, a));
            Advance(1);
            break;
        case Op::set_number:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::set_number>(cell)) break;
            PushCell(Cell::make(Tag::Number, a));
            Advance(1);
            break;
        case Op::set_string:
            if (!operandsPass<Op::set_string>(cell)) break;
            PushCell(Cell::make(b == 2 ? Tag::DqString : Tag::SqString, a));
            Advance(1);
            break;
        case Op::set_end:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::set_end>(cell)) break;
            PushCell(Cell::make(Tag::EndMark, a));
            Advance(1);
            break;

        // Unify instructions: the arguments of what a get instruction entered.
        case Op::unify_variable:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::unify_variable>(cell)) break;
            unifyVariable(a);
            break;
        case Op::unify_value:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::unify_value>(cell)) break;
            unifyValue(a);
            break;
        case Op::unify_atom:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::unify_atom>(cell)) break;
            unifyConstant(Cell::make(Tag::Atom, a));
            break;
        case Op::unify_number:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::unify_number>(cell)) break;
            unifyConstant(Cell::make(Tag::Number, a));
            break;
        case Op::unify_string:
            if (!operandsPass<Op::unify_string>(cell)) break;
            unifyConstant(Cell::make(b == 2 ? Tag::DqString : Tag::SqString, a));
            break;
        case Op::unify_end:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::unify_end>(cell)) break;
            unifyEnd(a);
            break;

        // Control instructions.
        case Op::allocate:
            if (!operandsPass<Op::allocate>(cell)) break;
            allocateAndEnter(b);
            if (FastPaths) chainFrom(nullptr);
            break;
        case Op::deallocate:
            if (!operandsPass<Op::deallocate>(cell)) break;
            Exit();
            if (FastPaths) chainFrom(nullptr);
            break;
        case Op::call:
            if (!operandsPass<Op::call>(cell)) break;
            if (FastPaths) {
                // chainCall counts the cell itself.
                --cellsRun_;
                if (chainCall(a, b)) {
                    chainFrom(nullptr);
                    break;
                }
                ++cellsRun_;
            }
            CallPredicate(a, b);
            return true;
        case Op::jump:
            if (FastPaths && runChain()) break;
            if (!operandsPass<Op::jump>(cell)) break;
            P = a;
            break;
        case Op::builtin:
            if (!operandsPass<Op::builtin>(cell)) break;
            RunBuiltin(a, b);
            return true;
        case Op::try_:
            if (!operandsPass<Op::try_>(cell)) break;
            tryClauses(a);
            if (FastPaths) chainFrom(nullptr);
            break;
        case Op::retry:
            if (!operandsPass<Op::retry>(cell)) break;
            Retry(a);
            if (FastPaths) chainFrom(nullptr);
            break;
        case Op::trust:
            if (!operandsPass<Op::trust>(cell)) break;
            Trust(true);
            if (FastPaths) chainFrom(nullptr);
            break;
        case Op::alt_push:
            if (!operandsPass<Op::alt_push>(cell)) break;
            PushAltPair(a);
            Advance(1);
            break;
        case Op::alt_push_else:
            if (!operandsPass<Op::alt_push_else>(cell)) break;
            PushAltPair(a);
            Advance(1);
            break;
        case Op::alt_pop_fail:
            if (!operandsPass<Op::alt_pop_fail>(cell)) break;
            PopAltPairAfterSuccess();
            Backtrack();
            break;
        case Op::alt_pop:
            if (!operandsPass<Op::alt_pop>(cell)) break;
            PopAltPairAfterSuccess();
            Advance(1);
            break;
        case Op::neck_cut:
            if (!operandsPass<Op::neck_cut>(cell)) break;
            NeckCut();
            if (FastPaths) chainFrom(nullptr);
            break;
        case Op::cut:
            if (!operandsPass<Op::cut>(cell)) break;
            Cut();
            if (FastPaths) chainFrom(nullptr);
            break;
        case Op::collect_fact:
            if (!operandsPass<Op::collect_fact>(cell)) break;
            collectFactStep();
            return true;
        case Op::answer:
            if (!operandsPass<Op::answer>(cell)) break;
            answerStep();
            return true;
        default:
            // Not an opcode of the table: operandsValid reports it.
            operandsValid(cell);
            break;
    }
    return false;
}

// ---- Put, get and unify instructions -----------------------------------------------------

void TEngine::putCompound(Tag tag, int32_t reg, uint16_t selector) {
    const Cell compound = Cell::make(tag, H + 2);
    if (selector == 1) A(reg) = compound;
    if (selector == 2) X(reg) = compound;
    PushCell(compound);
    Advance(1);
}

void TEngine::putStructure(int32_t functor, Cell& target) {
    PushCell(Cell::raw(functor, registry.EntryArity(functor)));
    target = Cell::make(Tag::Struct, H);
    Advance(1);
}

// ---- Straight runs -------------------------------------------------------------------------

TEngine::RunOp TEngine::decodeRunCell(const CodeCell& cell, int32_t pc) {
    const int32_t first = cell.operand1;
    const uint16_t second = cell.operand2;
    const auto argument = static_cast<uint16_t>(kArgBase + second);
    // The register a selector names: 1 an A register, 2 an X register (any other
    // selector: none, and the cell is left to the loop).
    auto selected = [&](bool anyOtherIsX, Tag tag, RunKind kind) {
        if (second == 1) return RunOp{kind, static_cast<uint16_t>(kArgBase + first), first, pc, static_cast<int32_t>(tag)};
        if (second == 2 || anyOtherIsX) return RunOp{kind, static_cast<uint16_t>(first), first, pc, static_cast<int32_t>(tag)};
        return RunOp{};
    };
    auto with = [&](RunKind kind, uint16_t reg, Tag tag = Tag::Empty) {
        return RunOp{kind, reg, first, pc, static_cast<int32_t>(tag)};
    };
    switch (static_cast<Op>(cell.opcode)) {
        case Op::put_value:
            return with(RunKind::PutValue, argument);
        case Op::get_variable:
            return with(RunKind::GetVariable, argument);
        case Op::put_atom:
            return with(RunKind::PutConstant, argument, Tag::Atom);
        case Op::put_number:
            return with(RunKind::PutConstant, argument, Tag::Number);
        case Op::jump:
            return with(RunKind::Jump, 0);
        case Op::put_variable:
            return with(RunKind::PutVariable, argument);
        case Op::put_seq:
            return selected(true, Tag::OpSeq, RunKind::PutCompound);
        case Op::put_group:
            return selected(true, Tag::Group, RunKind::PutCompound);
        case Op::put_list:
            return selected(false, Tag::ListPair, RunKind::PutCompound);
        case Op::put_nil:
            return selected(false, Tag::Nil, RunKind::PutNil);
        case Op::put_structure:
            return with(RunKind::PutStructure, argument);
        case Op::put_structure_x:
            return with(RunKind::PutStructure, second);
        case Op::set_variable:
            return with(RunKind::SetVariable, 0);
        case Op::set_value:
            return with(RunKind::SetValue, 0);
        case Op::set_atom:
            return with(RunKind::SetConstant, 0, Tag::Atom);
        case Op::set_number:
            return with(RunKind::SetConstant, 0, Tag::Number);
        case Op::set_end:
            return with(RunKind::SetConstant, 0, Tag::EndMark);
        case Op::get_structure:
            return with(RunKind::GetStructure, argument);
        case Op::get_structure_x:
            return with(RunKind::GetStructure, second);
        case Op::get_list:
            return selected(false, Tag::ListPair, RunKind::GetCompound);
        case Op::get_seq:
            return selected(true, Tag::OpSeq, RunKind::GetCompound);
        case Op::get_group:
            return selected(true, Tag::Group, RunKind::GetCompound);
        case Op::get_nil:
            return selected(false, Tag::Nil, RunKind::GetNil);
        case Op::get_atom:
            return with(RunKind::GetConstant, argument, Tag::Atom);
        case Op::get_number:
            return with(RunKind::GetConstant, argument, Tag::Number);
        case Op::get_value:
            return with(RunKind::GetValue, argument);
        case Op::unify_variable:
            return with(RunKind::UnifyVariable, 0);
        case Op::unify_value:
            return with(RunKind::UnifyValue, 0);
        case Op::unify_atom:
            return with(RunKind::UnifyConstant, 0, Tag::Atom);
        case Op::unify_number:
            return with(RunKind::UnifyConstant, 0, Tag::Number);
        case Op::unify_end:
            return with(RunKind::UnifyEnd, 0);
        default:
            return RunOp{};
    }
}

const TEngine::StraightRun& TEngine::decodeStraightRun(int32_t address) {
    static const StraightRun kNone;  // no cells: no run
    if (address < 1 || address > codeTop_) return kNone;
    const auto slot = static_cast<std::size_t>(address);
    if (slot >= straightRuns_.size()) straightRuns_.resize(std::max(slot + 1, straightRuns_.size() * 2));
    StraightRun& run = straightRuns_[slot];
    run = StraightRun{codeGeneration_};
    // Only cells whose operands pass the loop's checks now are taken: the atom and
    // number tables only shrink with the code store (a new code generation), the
    // registry's count is compared again at each use.
    if (runOpsGeneration_ != codeGeneration_) {
        // Runs of older generations are never used again.
        runOps_.clear();
        runOpsGeneration_ = codeGeneration_;
    }
    // Runs that start inside other runs repeat their entries; past a few entries per code
    // cell no more runs are decoded in this generation (the loop runs those cells), so
    // that the table stays in proportion to the code.
    if (runOps_.size() > kRunOpsPerCodeCell * static_cast<std::size_t>(codeTop_) + kMaxStraightCells) return run;
    run.firstOp = static_cast<uint32_t>(runOps_.size());
    CodeCell cell;
    int32_t pc = address;
    while (run.cells < kMaxStraightCells && codeCellAt(pc, cell) && cell.opcode < kOpcodeLimit) {
        const StraightCell kind = kStraightCells[cell.opcode];
        const OperandChecks& checks = kOperandChecks[cell.opcode];
        if (!kind.straight || !operandQuick(*this, checks.first, cell.operand1) ||
            !operandQuick(*this, checks.second, cell.operand2))
            break;
        const RunOp decoded = decodeRunCell(cell, pc);
        if (decoded.kind == RunKind::End) break;  // a selector the loop handles
        runOps_.push_back(decoded);
        const auto op = static_cast<Op>(cell.opcode);
        if (op == Op::put_structure || op == Op::put_structure_x || op == Op::get_structure || op == Op::get_structure_x)
            run.maxFunctor = std::max(run.maxFunctor, cell.operand1);
        run.pushes = static_cast<uint16_t>(run.pushes + kind.pushes);
        run.matches = run.matches || kind.matching;
        ++run.cells;
        pc = op == Op::jump ? cell.operand1 : pc + 1;
    }
    runOps_.push_back(RunOp{RunKind::End, 0, 0, pc, 0});
    if (codeCellAt(pc, cell) && cell.opcode == static_cast<uint16_t>(Op::builtin) && cell.operand2 == 2 &&
        hasTwoArgumentFastPath(cell.operand1))
        run.builtin = cell.operand1;
    return run;
}

const TEngine::StraightRun* TEngine::startableRun() {
    // A pending stop request or poll bound is seen cell by cell, as without runs.
    if (platform::detail::pollAttention != 0) return nullptr;
    const auto slot = static_cast<std::size_t>(P);
    const StraightRun& run = slot < straightRuns_.size() && straightRuns_[slot].generation == codeGeneration_
                                 ? straightRuns_[slot]
                                 : decodeStraightRun(P);
#ifdef VEK_TRACE_CELLS
    return nullptr;  // the trace shows every cell
#endif
    if (run.cells < 2 || run.maxFunctor > registry.count()) return nullptr;
    // The heap must hold every push of the run: storage is added when the limit allows
    // it (it would be for the pushes anyway); a run that would pass the limit is left to
    // the loop, which reports the overflow at its cell.
    const int64_t last = static_cast<int64_t>(H) + run.pushes;
    if (last > heapPushLimit_) {
        if (last > limits.heapCells) return nullptr;
        growHeap(static_cast<std::size_t>(last));
    }
    return &run;
}

bool TEngine::runStraightCells() {
    const StraightRun* run = startableRun();
    if (run == nullptr) return false;
    // A run of cells that only move registers and push cells goes through the smaller
    // instance, with less to set up.
    return run->matches ? runCells<true>(*run) : runCells<false>(*run);
}

bool TEngine::runChain() {
    const StraightRun* run = startableRun();
    if (run == nullptr) return false;
    chainFrom(run);
    return true;
}

void TEngine::chainFrom(const StraightRun* run) {
    // Nothing that the chain runs adds code or compiles a query: the stop address, the
    // code's top and its storage stay as they are.
    const int32_t stop = QueryEnd + 2, top = codeTop_;
    const CodeCell* const code = code_.data();
    for (;;) {
        if (run != nullptr) {
            if (run->matches)
                runCells<true>(*run);
            else
                runCells<false>(*run);
        }
        // Go on with the cells that follow as the loop would run them (counted, with the
        // loop's operand checks), as long as they start no nested run and report nothing:
        // calls of the program's own predicates, the control cells of clauses, the
        // two-argument built-ins that their fast path runs, and straight runs. The loop
        // takes over at any other cell, at a cell whose operands it must report, and
        // before any cell when a stop request or poll bound is pending (it polls after
        // the cell that started the chain).
        run = nullptr;
        while (run == nullptr) {
            if (platform::detail::pollAttention != 0 || ErrorRaised || P == stop ||
                static_cast<uint32_t>(P - 1) >= static_cast<uint32_t>(top))
                return;
            const CodeCell cell = code[P];
            switch (static_cast<Op>(cell.opcode)) {
                case Op::call:
                    if (!chainCall(cell.operand1, cell.operand2)) return;
                    break;
                case Op::deallocate:
                    ++cellsRun_;
                    Exit();
                    break;
                case Op::builtin:
                    if (cell.operand2 != 2 || CaptureMode || !hasTwoArgumentFastPath(cell.operand1)) return;
                    ++cellsRun_;
                    ArgCount = 2;
                    if (!twoArgumentFastPath(cell.operand1)) {
                        --cellsRun_;
                        return;
                    }
                    break;
                case Op::cut:
                    ++cellsRun_;
                    Cut();
                    break;
                case Op::neck_cut:
                    ++cellsRun_;
                    NeckCut();
                    break;
                case Op::allocate:
                    if (cell.operand2 >= kArgBase) return;
                    ++cellsRun_;
                    allocateAndEnter(cell.operand2);
                    break;
                case Op::try_:
                    if (cell.operand1 < 1 || cell.operand1 > codeTop_) return;
                    ++cellsRun_;
                    tryClauses(cell.operand1);
                    break;
                case Op::retry:
                    if (cell.operand1 < 1 || cell.operand1 > codeTop_) return;
                    ++cellsRun_;
                    Retry(cell.operand1);
                    break;
                case Op::trust:
                    ++cellsRun_;
                    Trust(true);
                    break;
                default:
                    if (cell.opcode >= kOpcodeLimit || !kStraightCells[cell.opcode].straight) return;
                    ++cellsRun_;
                    run = startableRun();
                    if (run == nullptr) {
                        --cellsRun_;
                        return;
                    }
                    break;
            }
        }
    }
}

bool TEngine::chainCall(int32_t index, int32_t arity) {
    // Only a call that the call cache resolves to a clause of the program; the loop runs
    // every other call (a built-in may start a nested run).
    if (index < 1 || index > registry.count() || arity >= kArgBase) return false;
    const auto slot = static_cast<std::size_t>(index);
    if (slot >= callCache_.size()) return false;
    const CallCacheEntry& target = callCache_[slot];
    if (target.arity != arity || target.generation != registry.generation() || target.builtin > 0 ||
        target.code <= 0 || target.code > codeTop_)
        return false;
    // What the loop and CallPredicate do for it, up to the clause's first run.
    ++cellsRun_;
    S = 0;
    CP = P + 1;
    ArgCount = arity;
    P = target.code;
    enterClause();
    return true;
}

// The cells of a run dispatch each other through a table of label addresses, a GNU
// extension that the compilers this builds with all have.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
template <bool Matching>
bool TEngine::runCells(const StraightRun& run) {
    // A unification inside the run may push more than the run's own pushes: the room is
    // looked at again after each, and the run ends there when it is short.
    auto roomFor = [&](int32_t top) __attribute__((always_inline)) {
        const int64_t last = static_cast<int64_t>(top) + run.pushes;
        return last <= heapPushLimit_;
    };

    // The machine registers the cells change, kept in locals while the run goes on and
    // written back before anything else sees them. Every operand was checked when the
    // run was decoded; the heap has room for every push, so that the cells below the top
    // are the heap's own (no address past the top is read or written).
    const RunOp* const ops = runOps_.data() + run.firstOp;
    Cell* heap = heap_.data();
    Cell* const r = registers.data();  // X registers, then A registers from kArgBase
    Cell* const x = r;
    const uint64_t counted = cellsRun_;  // the loop has counted the first cell
    int32_t h = H, s = S;
    int16_t mode = Mode;
    // P := the address of the cell at next, cells counted up to the one at index.
    auto writeBack = [&](const RunOp* next, std::ptrdiff_t index) __attribute__((always_inline)) {
        P = next->pc;
        H = h;
        if constexpr (Matching) {
            S = s;
            Mode = mode;
        }
        cellsRun_ = counted + static_cast<uint64_t>(index);
    };
    // The cell at an address as heapAt reads it, and DerefAddress, on the local top.
    auto cellAt = [&](int32_t address) __attribute__((always_inline)) {
        return address < 1 || address > h ? Cell::make(Tag::EndMark, 0) : heap[address];
    };
    auto derefAddress = [&](int32_t address) __attribute__((always_inline)) {
        for (int32_t steps = 0; steps <= h; ++steps) {
            if (address < 1 || address > h) return address;
            const Cell& cell = heap[address];
            if (!cell.is(Tag::Ref) || cell.value == address) return address;
            address = cell.value;
        }
        return address;
    };
    struct Target {
        Cell cell;
        int32_t address;
    };
    auto deref = [&](const Cell& reg) __attribute__((always_inline)) {
        if (!reg.is(Tag::Ref)) return Target{reg, 0};
        const int32_t address = derefAddress(reg.value);
        return Target{cellAt(address), address};
    };
    auto unbound = [](const Target& target) { return target.address > 0 && target.cell.isUnboundAt(target.address); };
    // After a cell that has trailed a binding or unified, the run ends when an error was
    // raised or the heap has too little room left for the rest of the run.
    bool check = false;
    // bindTo on the local top.
    auto bind = [&](int32_t address, const Cell& cell) __attribute__((always_inline)) {
        if (address >= 1 && address <= h) heap[address] = cell;
        if (address <= HB || address <= AltHB || (address < B && address < h)) {
            TrailAddress(address);
            check = true;
        }
    };
    // Unify two heap addresses as the machine does, on the machine's registers.
    auto unify = [&](const RunOp* op, int32_t first, int32_t second) __attribute__((always_inline)) {
        writeBack(op, op - ops);
        const bool unified = Unify(first, second);
        h = H;
        heap = heap_.data();
        check = true;
        return unified;
    };

    // Each cell's code ends with the dispatch of the next one (an indirect jump of its
    // own, which the processor predicts far better than one shared jump).
    static constexpr int kRunKinds = static_cast<int>(RunKind::UnifyEnd) + 1;
    static const void* const kCellCode[kRunKinds] = {
        &&cell_End,
        &&cell_Jump,
        &&cell_PutValue,
        &&cell_GetVariable,
        &&cell_PutConstant,
        &&cell_PutVariable,
        &&cell_PutCompound,
        &&cell_PutNil,
        &&cell_PutStructure,
        &&cell_SetVariable,
        &&cell_SetValue,
        &&cell_SetConstant,
        &&cell_GetStructure,
        &&cell_GetCompound,
        &&cell_GetNil,
        &&cell_GetConstant,
        &&cell_GetValue,
        &&cell_UnifyVariable,
        &&cell_UnifyValue,
        &&cell_UnifyConstant,
        &&cell_UnifyEnd};
    const RunOp* op = ops;
#define VEK_NEXT_CELL                                      \
    do {                                                   \
        if (Matching && check) goto checked;               \
        ++op;                                              \
        goto* kCellCode[static_cast<uint8_t>(op->kind)];   \
    } while (false)
    goto* kCellCode[static_cast<uint8_t>(op->kind)];

    cell_End:
        goto ended;
    cell_PutValue:
        r[op->reg] = x[op->first];
        VEK_NEXT_CELL;
    cell_GetVariable:
        x[op->first] = r[op->reg];
        VEK_NEXT_CELL;
    cell_PutConstant:
        r[op->reg] = Cell::raw(op->tag, op->first);
        VEK_NEXT_CELL;
    cell_Jump:
        VEK_NEXT_CELL;
    cell_PutVariable: {
        const Cell var = Cell::make(Tag::Ref, ++h);
        heap[h] = var;
        x[op->first] = var;
        r[op->reg] = var;
        VEK_NEXT_CELL;
    }
    cell_PutCompound: {
        const Cell compound = Cell::raw(op->tag, h + 2);
        r[op->reg] = compound;
        heap[++h] = compound;
        VEK_NEXT_CELL;
    }
    cell_PutNil: {
        const Cell nil = Cell::make(Tag::Nil, ++h);
        heap[h] = nil;
        r[op->reg] = nil;
        VEK_NEXT_CELL;
    }
    cell_PutStructure:
        heap[++h] = Cell::raw(op->first, registry.EntryArity(op->first));
        r[op->reg] = Cell::make(Tag::Struct, h);
        VEK_NEXT_CELL;
    cell_SetVariable: {
        const Cell var = Cell::make(Tag::Ref, ++h);
        heap[h] = var;
        x[op->first] = var;
        VEK_NEXT_CELL;
    }
    cell_SetValue:
        heap[++h] = x[op->first];
        VEK_NEXT_CELL;
    cell_SetConstant:
        heap[++h] = Cell::raw(op->tag, op->first);
        VEK_NEXT_CELL;

    // Get cells: as getStructure, getCompound, getNil, getConstant and get_value.
    cell_GetStructure: {
        if constexpr (!Matching) VEK_NEXT_CELL;
        const Target target = deref(r[op->reg]);
        if (unbound(target)) {
            ++h;
            heap[h] = Cell::make(Tag::Struct, h + 1);
            bind(target.address, heap[h]);
            ++h;
            heap[h] = Cell::raw(op->first, registry.EntryArity(op->first));
            mode = 1;
        } else if (target.cell.is(Tag::Struct) && cellAt(target.cell.value).tag == op->first) {
            s = target.cell.value + 1;
            mode = 2;
        } else {
            goto failed;
        }
        VEK_NEXT_CELL;
    }
    cell_GetCompound: {
        if constexpr (!Matching) VEK_NEXT_CELL;
        const Target target = deref(r[op->reg]);
        if (unbound(target)) {
            ++h;
            heap[h] = Cell::raw(op->tag, h + 1);
            bind(target.address, heap[h]);
            mode = 1;
        } else if (target.cell.tag == op->tag) {
            s = target.cell.value;
            mode = 2;
        } else {
            goto failed;
        }
        VEK_NEXT_CELL;
    }
    cell_GetNil: {
        if constexpr (!Matching) VEK_NEXT_CELL;
        const Target target = deref(r[op->reg]);
        if (unbound(target)) {
            ++h;
            heap[h] = Cell::make(Tag::Nil, h);
            bind(target.address, heap[h]);
        } else if (target.cell.is(Tag::Nil)) {
            s = target.cell.value;
        } else {
            goto failed;
        }
        VEK_NEXT_CELL;
    }
    cell_GetConstant: {
        if constexpr (!Matching) VEK_NEXT_CELL;
        const Cell constant = Cell::raw(op->tag, op->first);
        const Target target = deref(r[op->reg]);
        if (unbound(target)) {
            bind(target.address, constant);
        } else if (!constantMatches(target.cell, constant)) {
            goto failed;
        }
        VEK_NEXT_CELL;
    }
    cell_GetValue: {
        if constexpr (!Matching) VEK_NEXT_CELL;
        heap[h + 1] = x[op->first];
        heap[h + 2] = r[op->reg];
        h += 2;
        if (!unify(op, h - 1, h)) goto failed;
        VEK_NEXT_CELL;
    }

    // Unify cells: as unifyVariable, unifyValue, unifyConstant and unifyEnd.
    cell_UnifyVariable:
        if constexpr (!Matching) VEK_NEXT_CELL;
        if (mode == 1) {
            const Cell var = Cell::make(Tag::Ref, ++h);
            heap[h] = var;
            x[op->first] = var;
            ++s;
        } else if (mode == 2) {
            const Cell next = cellAt(s);
            if (next.is(Tag::EndMark)) goto failed;
            x[op->first] = next;
            ++s;
        }
        VEK_NEXT_CELL;
    cell_UnifyValue:
        if constexpr (!Matching) VEK_NEXT_CELL;
        if (mode == 1) {
            heap[++h] = x[op->first];
            ++s;
        } else if (mode == 2) {
            heap[++h] = x[op->first];
            if (!unify(op, h, s)) goto failed;
            ++s;
        }
        VEK_NEXT_CELL;
    cell_UnifyConstant: {
        if constexpr (!Matching) VEK_NEXT_CELL;
        const Cell constant = Cell::raw(op->tag, op->first);
        if (mode == 1) {
            heap[++h] = constant;
            ++s;
        } else if (mode == 2) {
            const int32_t address = derefAddress(s);
            const Cell next = cellAt(address);
            if (address > 0 && next.isUnboundAt(address)) {
                bind(address, constant);
            } else if (!constantMatches(next, constant)) {
                goto failed;
            }
            ++s;
        }
        VEK_NEXT_CELL;
    }
    cell_UnifyEnd:
        if constexpr (!Matching) VEK_NEXT_CELL;
        if (mode == 1) {
            heap[++h] = Cell::make(Tag::EndMark, op->first);
        } else if (mode == 2) {
            if (!cellAt(derefAddress(s)).is(Tag::EndMark)) goto failed;
            ++s;
        }
        VEK_NEXT_CELL;

checked:
    // After a cell that has trailed a binding or unified.
    check = false;
    if (ErrorRaised || !roomFor(h)) {
        // On with the next cell, in the loop.
        writeBack(op + 1, op - ops);
        return true;
    }
    ++op;
    goto* kCellCode[static_cast<uint8_t>(op->kind)];
#undef VEK_NEXT_CELL
failed:
    // The cell fails as it does in the loop: from its own address, counted.
    writeBack(op, op - ops);
    Backtrack();
    return true;
ended:
    // P after the last cell, which the count includes.
    writeBack(op, op - ops - 1);
    if (run.builtin != 0 && !CaptureMode) {
        // The call cell that follows, counted as the loop counts it, when a fast path
        // runs the whole call (the loop runs it otherwise). A fast path starts no run of
        // its own.
        ++cellsRun_;
        ArgCount = 2;
        if (!twoArgumentFastPath(run.builtin)) --cellsRun_;
    }
    return true;
}
#pragma GCC diagnostic pop

bool TEngine::bindToPushed(int32_t address) {
    // What Bind does for an unbound variable and a cell that is no variable; a push
    // past the heap's limit has raised the overflow, and nothing is bound.
    if (ErrorRaised) return false;
    bindTo(address, heap_[static_cast<std::size_t>(H)]);
    return true;
}

void TEngine::bindTo(int32_t address, const Cell& cell) {
    WriteCell(address, cell);
    TrailCheck(address);
}

namespace {

// The cell a register stands for: a Ref is followed to the cell it finally points at
// (address > 0); any other register cell stands for itself (address 0).
struct Dereffed {
    Cell cell;
    int32_t address = 0;
    bool unbound() const { return address > 0 && cell.isUnboundAt(address); }
};

[[gnu::always_inline]] inline Dereffed derefRegister(const TEngine& engine, const Cell& reg) {
    if (!reg.is(Tag::Ref)) return Dereffed{reg, 0};
    const int32_t address = engine.DerefAddress(reg.value);
    return Dereffed{engine.heapAt(address), address};
}

}  // namespace

void TEngine::getStructure(int32_t functor, const Cell& reg) {
    const Dereffed target = derefRegister(*this, reg);
    if (target.unbound()) {
        PushCell(Cell::make(Tag::Struct, H + 2));
        if (!bindToPushed(target.address)) return Backtrack();
        PushCell(Cell::raw(functor, registry.EntryArity(functor)));
        Mode = 1;
        return Advance(1);
    }
    if (target.cell.is(Tag::Struct) && heapAt(target.cell.value).tag == functor) {
        S = target.cell.value + 1;
        Mode = 2;
        return Advance(1);
    }
    Backtrack();
}

void TEngine::getCompound(Tag tag, const Cell& reg) {
    const Dereffed target = derefRegister(*this, reg);
    if (target.unbound()) {
        PushCell(Cell::make(tag, H + 2));
        if (!bindToPushed(target.address)) return Backtrack();
        Mode = 1;
        return Advance(1);
    }
    if (target.cell.is(tag)) {
        S = target.cell.value;
        Mode = 2;
        return Advance(1);
    }
    Backtrack();
}

void TEngine::getNil(const Cell& reg) {
    const Dereffed target = derefRegister(*this, reg);
    if (target.unbound()) {
        PushCell(Cell::make(Tag::Nil, H + 1));
        if (!bindToPushed(target.address)) return Backtrack();
        return Advance(1);
    }
    if (target.cell.is(Tag::Nil)) {
        S = target.cell.value;
        return Advance(1);
    }
    Backtrack();
}

bool TEngine::constantMatches(const Cell& cell, const Cell& constant) {
    switch (constant.kind()) {
        case Tag::Atom:
            return cell == constant;
        case Tag::Number:
            return cell.is(Tag::Number) &&
                   numbers.NumberValue(cell.value) == numbers.NumberValue(constant.value);
        case Tag::DqString:
            // A double-quoted constant matches a double-quoted text with its case and a
            // single-quoted one without.
            if (cell.is(Tag::DqString)) return quoted.CompareQuoted(cell.value, constant.value, true) == 0;
            return cell.is(Tag::SqString) && quoted.CompareQuoted(cell.value, constant.value, false) == 0;
        case Tag::SqString:
            return (cell.is(Tag::DqString) || cell.is(Tag::SqString)) &&
                   quoted.CompareQuoted(cell.value, constant.value, false) == 0;
        default:
            return false;
    }
}

void TEngine::getConstant(const Cell& constant, const Cell& reg) {
    const Dereffed target = derefRegister(*this, reg);
    if (target.unbound()) {
        bindTo(target.address, constant);
        return Advance(1);
    }
    if (constantMatches(target.cell, constant)) return Advance(1);
    Backtrack();
}

void TEngine::unifyVariable(int32_t reg) {
    if (Mode == 1) {
        const Cell var = Cell::make(Tag::Ref, H + 1);
        PushCell(var);
        X(reg) = var;
    } else if (Mode == 2) {
        const Cell cell = heapAt(S);
        if (cell.is(Tag::EndMark)) return Backtrack();
        X(reg) = cell;
    } else {
        return Advance(1);
    }
    ++S;
    Advance(1);
}

void TEngine::unifyValue(int32_t reg) {
    if (Mode == 1) {
        PushCell(X(reg));
    } else if (Mode == 2) {
        PushCell(X(reg));
        if (!Unify(H, S)) return Backtrack();
    } else {
        return Advance(1);
    }
    ++S;
    Advance(1);
}

void TEngine::unifyConstant(const Cell& constant) {
    if (Mode == 1) {
        PushCell(constant);
    } else if (Mode == 2) {
        const int32_t address = DerefAddress(S);
        const Cell cell = heapAt(address);
        if (address > 0 && cell.isUnboundAt(address))
            bindTo(address, constant);
        else if (!constantMatches(cell, constant))
            return Backtrack();
    } else {
        return Advance(1);
    }
    ++S;
    Advance(1);
}

void TEngine::unifyEnd(int32_t count) {
    if (Mode == 1) {
        PushCell(Cell::make(Tag::EndMark, count));
    } else if (Mode == 2) {
        if (!heapAt(DerefAddress(S)).is(Tag::EndMark)) return Backtrack();
        ++S;
    }
    Advance(1);
}

// ---- Clauses that cannot match -------------------------------------------------------------

bool TEngine::codeCellAt(int32_t address, CodeCell& out) const {
    if (address < 1 || address > codeTop_ || static_cast<std::size_t>(address) >= code_.size()) return false;
    out = code_[static_cast<std::size_t>(address)];
    return true;
}

const TEngine::ClauseHead& TEngine::decodeClauseHead(int32_t address) {
    static const ClauseHead kNone;
    if (address < 1 || address > codeTop_) return kNone;
    const auto slot = static_cast<std::size_t>(address);
    if (slot >= clauseHeads_.size()) clauseHeads_.resize(std::max(slot + 1, code_.size()));
    ClauseHead& head = clauseHeads_[slot];
    head = ClauseHead{codeGeneration_};
    // Only cells whose operands pass the run loop's checks are looked through, so that a
    // damaged clause is still run and reported as it would be.
    CodeCell cell;
    if (!codeCellAt(address, cell) || cell.opcode != static_cast<uint16_t>(Op::allocate) ||
        cell.operand2 >= kArgBase)
        return head;
    head.allocCount = cell.operand2;
    head.body = address + 1;
    if (!codeCellAt(address + 1, cell)) return head;
    if (cell.opcode == static_cast<uint16_t>(Op::jump)) {
        const int32_t target = cell.operand1;
        if (!codeCellAt(target, cell)) return head;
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
    if (!validRegister(reg)) return head;
    head.op = op;
    head.reg = reg;
    head.value = cell.operand1;
    return head;
}

void TEngine::decodeGuard(ClauseHead& head) {
    CodeCell cell;
    if (!codeCellAt(head.body, cell) || (cell.opcode != static_cast<uint16_t>(Op::get_variable) &&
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
    for (int steps = 0; steps < kMostCells && codeCellAt(pc, cell); ++steps, ++pc) {
        const int32_t first = cell.operand1, second = cell.operand2;
        switch (static_cast<Op>(cell.opcode)) {
            case Op::jump:
                if (first < 1 || first > codeTop_) return;
                pc = first - 1;
                break;
            case Op::get_variable:
                if (!validRegister(first) || !validRegister(second)) return;
                fromX[static_cast<std::size_t>(first)] = argumentIn(second);
                break;
            case Op::put_value: {
                if (!validRegister(first) || !validRegister(second)) return;
                const int16_t from = fromX[static_cast<std::size_t>(first)];
                fromA[static_cast<std::size_t>(second)] = from > 0 ? from : int16_t{-1};
                break;
            }
            case Op::builtin:
                // Argument 0 is no argument of the call (A0 is never an argument).
                if (second != 2 || !isNumericComparison(first) || argumentIn(1) == 0 || argumentIn(2) == 0) return;
                head.guard = first;
                head.guardFirst = argumentIn(1);
                head.guardSecond = argumentIn(2);
                return;
            default:
                return;
        }
    }
}

bool TEngine::guardFails(const ClauseHead& head) {
    // While a clause is written as text its built-ins do not run; the fast path pushes
    // both arguments, so the heap must hold them (or the push reports the overflow).
    if (CaptureMode || static_cast<int64_t>(H) + 2 > limits.heapCells) return false;
    Cell first = A(head.guardFirst), second = A(head.guardSecond);
    DerefCell(first);
    DerefCell(second);
    if (!first.is(Tag::Number) || !second.is(Tag::Number)) return false;
    return !numericComparisonHolds(head.guard, numbers.NumberValue(first.value), numbers.NumberValue(second.value));
}

bool TEngine::clauseFailsAtOnce(const ClauseHead& head, const Cell& argument) {
    const int32_t value = head.value;
    switch (head.op) {
        case Op::get_nil:
            return !argument.is(Tag::Nil);
        case Op::get_list:
            return !argument.is(Tag::ListPair);
        case Op::get_structure:
            if (value < 1 || value > registry.count()) return false;
            return !(argument.is(Tag::Struct) && heapAt(argument.value).tag == value);
        case Op::get_atom:
            if (value < 1 || value > atoms.count()) return false;
            return !constantMatches(argument, Cell::make(Tag::Atom, value));
        case Op::get_number:
            if (value < 1 || value > numbers.count()) return false;
            return !constantMatches(argument, Cell::make(Tag::Number, value));
        default:
            return false;
    }
}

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

// The slot of a try and an argument key in the outcome table: every bit of the key
// counts (a number's key has its low bits zero for most small integers), folded and
// spread by one multiplication whose top bits pick the slot.
std::size_t tryMemoSlot(int32_t tryAddress, int32_t tag, int64_t key) {
    static_assert(std::has_single_bit(kTryMemoSlots));
    constexpr int kSlotBits = std::bit_width(kTryMemoSlots) - 1;
    const auto bits = static_cast<uint64_t>(key);
    const uint64_t mix = (bits ^ (bits >> 32) ^ (static_cast<uint64_t>(static_cast<uint32_t>(tryAddress)) << 8) ^
                          static_cast<uint64_t>(static_cast<uint32_t>(tag))) *
                         0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mix >> (64 - kSlotBits));
}

}  // namespace

bool TEngine::passOver(TryOutcome& outcome) {
    CodeCell next;
    if (!codeCellAt(outcome.alternative, next)) return false;
    if (next.opcode == static_cast<uint16_t>(Op::trust)) {
        outcome.clause = outcome.alternative + 1;
        outcome.trust = true;
    } else if (next.opcode == static_cast<uint16_t>(Op::retry) && next.operand1 >= 1 && next.operand1 <= codeTop_) {
        // retry would have rewritten the choice point's alternative: push it with that one.
        outcome.clause = outcome.alternative + 1;
        outcome.alternative = next.operand1;
    } else {
        return false;
    }
    ++outcome.skipped;
    return true;
}

TEngine::TryOutcome TEngine::walkClauses(int32_t clause, int32_t alternative, int32_t reg, const Cell& argument) {
    TryOutcome outcome{clause, alternative, false, 0};
    // Each clause skipped here would have been entered through the choice point, failed
    // on its first get instruction having bound nothing, and been left by backtracking
    // into the same choice point, which restores exactly the state at the try. Only
    // clauses that test the same argument register are looked at.
    while (!outcome.trust && outcome.clause >= 1 && outcome.clause <= codeTop_) {
        const ClauseHead& head = clauseHeadAt(outcome.clause);
        if (head.op == Op::answer || head.reg != reg || !clauseFailsAtOnce(head, argument) || !passOver(outcome))
            break;
    }
    return outcome;
}

bool TEngine::skipLeavesSameState(int64_t above) {
    // Backtracking from a clause resumes the newest alternative pair instead of the
    // choice point when the pair's B is at or above the choice point's slot (a pair
    // whose choice points a cut dropped, where the new one takes the same slot); a
    // renewal record can change the registers that the choice point gives back; and the
    // choice point and the clause's frame above it must fit the local stack, whose
    // overflow the writes would report.
    if (RenewCount != 0) return false;
    // The choice point ends at slot + args + vars + 6 and the clause's frame, which saves
    // the same registers, ends vars + 4 slots later; a guard's built-in puts its own frame
    // above that (the clause's variables and four slots).
    const int64_t args = std::clamp(ArgCount, 0, kArgBase - 1), vars = std::clamp(VarCount, 0, kArgBase - 1);
    const int64_t rest = args + 2 * vars + 10 + above;
    // With no pair standing and far from the limit, the frames need not be read.
    if (AltTop <= 0 && std::max<int64_t>(E, B) + kLargestFrame + rest <= limits.localSlots) return true;
    const int32_t slot = E == 0 ? 1 : framePlacement(false);
    if (AltEntry top; ReadAlt(AltTop, top) && top.first >= slot) return false;
    return slot + rest <= static_cast<int64_t>(limits.localSlots);
}

void TEngine::tryClauses(int32_t alternative) {
    const int32_t tryAddress = P;
    const TryOutcome enter{P + 1, alternative, false, 0};
    TryOutcome outcome = enter;
    if (FastPaths && outcome.clause <= codeTop_) {
        int64_t above = 0;  // local slots used above the frame of a clause passed over
        const ClauseHead& first = clauseHeadAt(outcome.clause);
        if (first.guard != 0) {
            // A clause whose guard fails for these arguments fails before it binds
            // anything, as one whose first get instruction cannot match.
            if (guardFails(first)) passOver(outcome);
            above = first.allocCount + 4;
        } else if (first.op != Op::answer) {
            // An unbound argument (or one whose dereference ends outside the heap) is
            // left to the clauses themselves.
            const Dereffed argument = derefRegister(*this, A(first.reg));
            if (!argument.cell.is(Tag::Ref) && !argument.cell.is(Tag::EndMark)) {
                // The outcome depends only on the code, the registry's entries and the
                // argument's key, so it is kept by those.
                const int64_t key = argumentKey(*this, argument.cell);
                TryMemo& memo = tryMemos_[tryMemoSlot(tryAddress, argument.cell.tag, key)];
                if (memo.code == codeGeneration_ && memo.registry == registry.generation() &&
                    memo.tryAddress == tryAddress && memo.tag == argument.cell.tag && memo.key == key) {
                    outcome = memo.outcome;
                } else {
                    outcome = walkClauses(outcome.clause, alternative, first.reg, argument.cell);
                    memo = TryMemo{codeGeneration_, registry.generation(), tryAddress, argument.cell.tag, key, outcome};
                }
            }
        }
        if (outcome.skipped > 0 && !skipLeavesSameState(above)) outcome = enter;
    }
    SkippedClauses += static_cast<uint64_t>(outcome.skipped);
    if (outcome.trust) {
        // The last clause: what try and trust leave behind when nothing is bound in
        // between is the state before the try, with the fields that they set.
        if (!FirstFrameSet) {
            FirstFrame = E == 0 ? 1 : framePlacement(false);
            FirstFrameSet = true;
        }
        ViaChoicePoint = false;
        ArgCount = 0;
        Exhausted = false;
        HB = B > 0 ? ReadFrame(B + choiceArgCount(B) + 6).tag : 0;
        P = outcome.clause;
        return;
    }
    P = outcome.clause - 1;
    Try(outcome.alternative, true);
}

void TEngine::allocateAndEnter(int32_t count) {
    const int32_t body = clauseHeadAt(P).body;
    Allocate(count, true);
    // A clause's allocate is followed by a jump to its head code: take it at once rather
    // than as a cell of its own.
    if (!ErrorRaised) P = body;
}

void TEngine::enterClause() {
    CodeCell cell;
    if (!codeCellAt(P, cell)) return;
    if (cell.opcode == static_cast<uint16_t>(Op::try_)) {
        if (cell.operand1 < 1 || cell.operand1 > codeTop_) return;
        tryClauses(cell.operand1);
        if (ErrorRaised) return;
    }
    const ClauseHead& head = clauseHeadAt(P);
    if (head.allocCount < 0) return;
    const int32_t body = head.body;
    Allocate(head.allocCount, true);
    if (!ErrorRaised) P = body;
}

void TEngine::enterPredicate() {
    enterClause();
    // The clause's first cells, when they form a straight run, go at once too: counted as
    // the loop counts the cell after a call (nothing between can start a nested run).
    if (!ErrorRaised) {
        ++cellsRun_;
        if (!runStraightCells()) --cellsRun_;
    }
}

// ---- Answer step -------------------------------------------------------------------------

void TEngine::answerStep() {
    if ((B <= 1 && E <= FirstFrame) || Exhausted) {
        // The last answer: nothing is left to try.
        P = QueryEnd + 2;
        if (!(Exhausted && Answered)) ReportMachineAnswer();
        return;
    }
    const int32_t answerCell = P;
    const uint64_t serial = runSerial_;
    ReportMachineAnswer();
    // The answer's handler may have stopped the run (P := 0) or run another query on
    // this machine (which reset it); either way there is nothing to backtrack into.
    if (P != answerCell || runSerial_ != serial) return;
    Answered = true;
    Backtrack();
}

}  // namespace vek::machine
