// The run loop: fetch a cell, check its operands, dispatch it on its opcode (a switch
// generated from the opcode table, whose cases expand the steps of instructions.h), poll
// the stop flag. Also the answer step and the fast paths.
//
// Define VEK_TRACE_CELLS to print every cell to stderr before it runs.
#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <string_view>
#include <utility>

#include "machine/engine.h"
#include "machine/fast_paths.h"
#include "machine/instructions.h"
#include "platform/stop_flag.h"

#ifdef VEK_TRACE_CELLS
#include <cstdio>
#endif

namespace vek::machine {

// ---- The loop ----------------------------------------------------------------------------

void TEngine::Run() {
    // Normally the reset after the previous run has left no frames or choice points. A
    // run started from inside another one (an answer handler or a built-in that runs a
    // query) must not resume the outer run's choice points: the outer run is abandoned.
    if (running_)
        clearExecutionState();
    else {
        cellStop_ = platform::cellBudget() == 0 ? kNoCellStop : cellsRun_ + platform::cellBudget();
        scheduleCollection(0);
    }
    S = 0;
    P = QueryStart;
    SavedCodeTop = codeTop_;
    const uint64_t serial = ++runSerial_;
    running_ = true;
    // However the run leaves (its end, or an exception from inside a cell such as the
    // memory budget's backstop), it is over and the machine is reset; its error stays
    // raised through the reset: the component looks at it when the compiler returns,
    // and clears it with its own reset at the end of its run.
    struct RunScope {
        TEngine& engine;
        ~RunScope() {
            engine.running_ = false;
            const bool errorRaised = engine.ErrorRaised;
            std::string errorMessage = std::move(engine.ErrorMessage);
            engine.ResetAfterRun();
            engine.ErrorRaised = errorRaised;
            engine.ErrorMessage = std::move(errorMessage);
        }
    } scope{*this};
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
        // The fast paths take the cells that follow as far as they can.
        if (FastPaths) fast_->chain();
        if (platform::attentionSet() || cellsRun_ >= cellStop_) [[unlikely]]
            PollStop();
    }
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
    const OpcodeTraits& traits = kOpcodeTraits[cell.opcode];
    return check(traits.first, cell.operand1) && check(traits.second, cell.operand2);
}

// ---- Dispatch ------------------------------------------------------------------------------

// The operand checks of one opcode, folded by the compiler into a compare or two. The
// inline checks pass every sound cell; operandsValid reports what they reject.
template <Op op>
bool TEngine::operandsPass(const CodeCell& cell) {
    static_assert(traitsOf(op).valid);
    if (operandsQuick<op>(*this, cell)) [[likely]]
        return true;
    return operandsValid(cell);
}

bool TEngine::execute(const CodeCell& cell) {
    if (tracer_ != nullptr) [[unlikely]]
        return executeTraced(cell);
    return dispatch(cell);
}

bool TEngine::executeTraced(const CodeCell& cell) {
    const auto op = static_cast<Op>(cell.opcode);
    // A clause's deallocate leaves the frame that the tracer knows its call by.
    if (op == Op::deallocate && E > 0) tracer_->onExit(*this, E);
    const bool nested = dispatch(cell);
    if (ErrorRaised) return nested;
    switch (op) {
        case Op::allocate:
            tracer_->onFrame(E);
            break;
        case Op::alt_push:
        case Op::alt_push_else:
            tracer_->onAltPair(AltTop);
            break;
        default:
            break;
    }
    return nested;
}

inline bool TEngine::dispatch(const CodeCell& cell) {
    switch (static_cast<Op>(cell.opcode)) {
#define VEK_OPCODE(number, name, ...) \
    case Op::name:                    \
        return operandsPass<Op::name>(cell) && step<Op::name>(cell);
#include "machine/opcodes.def"
#undef VEK_OPCODE
    }
    // Not an opcode of the table: operandsValid reports it.
    operandsValid(cell);
    return false;
}

void TEngine::bindTo(int32_t address, const Cell& cell) {
    WriteCell(address, cell);
    TrailCheck(address);
}

bool TEngine::constantMatches(Cell cell, Cell constant) {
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
    // The answer's handler may have stopped the run (RequestStop) or run another query on
    // this machine (which reset it); either way there is nothing to backtrack into.
    if (P != answerCell || runSerial_ != serial || stopRequest_) return;
    Answered = true;
    Backtrack();
}

}  // namespace vek::machine
