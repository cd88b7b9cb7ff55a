// Each instruction's effect, written once. The columns of the opcode table (opcodes.def)
// that say how the machine runs a cell, as one table built from its rows; the effect of
// every put, get, set and unify cell as a template over a register view, which the plain
// run loop expands over the machine's own fields and a straight run over its locals; and
// the plain machine's step of every opcode, which the run loop's switch and the chains
// both expand.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "machine/cell.h"
#include "machine/code.h"
#include "machine/engine.h"

namespace vek::machine {

// The effect column: the body that runs a cell.
enum class Effect : uint8_t {
    // Term cells: put, get, set and unify cells and jump. Each goes on to the next cell
    // (a jump to its target) or fails; none of them calls anything.
    put_value,     // A := X
    get_variable,  // X := A
    put_constant,  // the register := (tag, operand 1)
    put_variable,  // a new variable, in X and in the register
    put_compound,  // (tag, H+2) pushed and in the register
    put_nil,       // (Nil, H+1) pushed and in the register
    put_structure,
    set_variable,
    set_value,
    set_constant,  // (tag, operand 1) pushed; also the end mark
    get_structure,
    get_compound,
    get_nil,
    get_constant,
    get_value,
    unify_variable,
    unify_value,
    unify_constant,
    unify_end,
    jump,
    // Control cells: each works on the machine's frames, choice points or calls.
    allocate,
    deallocate,
    call,
    builtin,
    try_,
    retry,
    trust,
    alt_push,
    alt_pop_fail,
    alt_pop,
    neck_cut,
    cut,
    collect_fact,
    answer,
};

constexpr bool isTermEffect(Effect effect) {
    return effect <= Effect::jump;
}

// The term effects that may bind a variable (and trail it) or start a unification.
constexpr bool bindsOrUnifies(Effect effect) {
    return effect == Effect::get_structure || effect == Effect::get_compound || effect == Effect::get_nil ||
           effect == Effect::get_constant || effect == Effect::get_value || effect == Effect::unify_value ||
           effect == Effect::unify_constant;
}

// The reg column: which register a body works on besides X[operand 1].
enum class RegisterOperand : uint8_t {
    none,
    a2,    // the A register that operand 2 numbers
    x2,    // the X register that operand 2 numbers
    sel,   // register operand 1 of the file that operand 2 selects; other selectors: none
    selx,  // as sel; other selectors: the X register
};

// The fast column: how the fast paths take a cell.
enum class FastForm : uint8_t {
    loop,     // only the run loop runs it
    chain,    // a chain runs it on its own
    moves,    // straight runs take it; it moves registers or pushes cells
    matches,  // straight runs take it; it reads or binds terms
};

// The tag column: a Tag, or one of these.
inline constexpr int32_t kNoTag = -1;
inline constexpr int32_t kTagFromKind = -2;  // (operand 2 == 2 ? DqString : SqString)

// What an operand of an opcode must be checked against before the cell runs, from the
// operand kinds of the opcode table.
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

// One row of the opcode table as the machine reads it.
struct OpcodeTraits {
    bool valid = false;  // the opcode is one of the table's
    uint8_t row = 0;     // its place in the table, from 0
    Effect effect = Effect::answer;
    RegisterOperand reg = RegisterOperand::none;
    int32_t tag = kNoTag;
    FastForm fast = FastForm::loop;
    uint8_t pushes = 0;
    OperandCheck first = OperandCheck::None;
    OperandCheck second = OperandCheck::None;
};

// The names that the columns of opcodes.def use.
namespace opcode_columns {
namespace effect {
using enum Effect;
}
namespace reg {
using enum RegisterOperand;
}
namespace tag {
using enum Tag;
inline constexpr int32_t none = kNoTag;
inline constexpr int32_t kind = kTagFromKind;
}  // namespace tag
namespace fast {
using enum FastForm;
}
constexpr int32_t tagValue(Tag tag) {
    return static_cast<int32_t>(tag);
}
constexpr int32_t tagValue(int32_t tag) {
    return tag;
}
}  // namespace opcode_columns

// Indexed by opcode number; opcodes at or above the limit are caught before it is read.
inline constexpr std::array<OpcodeTraits, kOpcodeLimit> kOpcodeTraits = [] {
    std::array<OpcodeTraits, kOpcodeLimit> table{};
    uint8_t row = 0;
#define VEK_OPCODE(number, name, operand1, operand2, effectName, regName, tagName, fastName, pushCount, \
                   meaning)                                                                             \
    table[number] = OpcodeTraits{true,                                                                  \
                                 row++,                                                                 \
                                 opcode_columns::effect::effectName,                                    \
                                 opcode_columns::reg::regName,                                          \
                                 opcode_columns::tagValue(opcode_columns::tag::tagName),                \
                                 opcode_columns::fast::fastName,                                        \
                                 pushCount,                                                             \
                                 checkForKind(#operand1, false),                                        \
                                 checkForKind(#operand2, true)};
#include "machine/opcodes.def"
#undef VEK_OPCODE
    return table;
}();

// The number of rows of the opcode table.
inline constexpr int kOpcodeRows = [] {
    int rows = 0;
    for (const OpcodeTraits& traits : kOpcodeTraits)
        rows += traits.valid ? 1 : 0;
    return rows;
}();

constexpr const OpcodeTraits& traitsOf(Op op) {
    return kOpcodeTraits[static_cast<std::size_t>(op)];
}

// The row of one opcode, for the code that is expanded per opcode.
template <Op op>
inline constexpr OpcodeTraits kTraits = traitsOf(op);

// The register file index (X registers from 0, A registers from kArgBase) of the register
// that the reg column names in a cell, or kNoRegister.
inline constexpr uint16_t kNoRegister = 0xFFFF;

constexpr uint16_t registerOf(RegisterOperand reg, const CodeCell& cell) {
    const auto first = static_cast<uint16_t>(cell.operand1);
    switch (reg) {
        case RegisterOperand::none:
            return 0;
        case RegisterOperand::a2:
            return static_cast<uint16_t>(kArgBase + cell.operand2);
        case RegisterOperand::x2:
            return cell.operand2;
        case RegisterOperand::sel:
        case RegisterOperand::selx:
            if (cell.operand2 == 1) return static_cast<uint16_t>(kArgBase + first);
            if (cell.operand2 == 2 || reg == RegisterOperand::selx) return first;
            return kNoRegister;
    }
    return kNoRegister;
}

// The range check of one operand, inline for the run loop and the fast paths; false when
// operandsValid must report it. Tests in order of frequency rather than a switch: an
// indirect jump per operand costs more than the compares.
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

// Both operand checks of a cell of the opcode, folded by the compiler into a compare or
// two. They pass every sound cell; operandsValid reports what they reject.
template <Op op>
[[gnu::always_inline]] inline bool operandsQuick(const TEngine& engine, const CodeCell& cell) {
    return operandQuick(engine, kTraits<op>.first, cell.operand1) &&
           operandQuick(engine, kTraits<op>.second, cell.operand2);
}

// The tag of the constant or compound cell of a cell of the opcode.
constexpr int32_t tagOf(const OpcodeTraits& traits, const CodeCell& cell) {
    if (traits.tag != kTagFromKind) return traits.tag;
    return static_cast<int32_t>(cell.operand2 == 2 ? Tag::DqString : Tag::SqString);
}

// ---- Register views -------------------------------------------------------------------
//
// The term effects read and write the machine's registers through a view:
//   engine               the machine (registers, tables, the trail)
//   reg(i)               register i of the register file
//   top(), push(cell)    H, and H := H + 1 with the cell stored there
//   pushed()             false when the last push overflowed the heap
//   s(), setS(), mode(), setMode()
//   heapAt(a), derefAddress(a)   TEngine::heapAt and DerefAddress below the view's top
//   bind(a, cell)        bind the unbound variable at a to cell, trailed when it must be
//   unify(a, b)          TEngine::Unify of two heap addresses
//   kDecodedRegisters    no register operand of kNoRegister reaches an effect
// PlainView is the machine itself; a straight run's view keeps H, S and Mode in locals.

struct PlainView {
    TEngine& engine;
    static constexpr bool kDecodedRegisters = false;

    Cell& reg(uint16_t index) { return engine.registers[index]; }
    int32_t top() const { return engine.H; }
    void push(const Cell& cell) { engine.PushCell(cell); }
    bool pushed() const { return !engine.ErrorRaised; }
    int32_t s() const { return engine.S; }
    void setS(int32_t s) { engine.S = s; }
    int16_t mode() const { return engine.Mode; }
    void setMode(int16_t mode) { engine.Mode = mode; }
    Cell heapAt(int32_t address) const { return engine.heapAt(address); }
    int32_t derefAddress(int32_t address) const { return engine.DerefAddress(address); }
    void bind(int32_t address, const Cell& cell) {
        engine.WriteCell(address, cell);
        engine.TrailCheck(address);
    }
    bool unify(int32_t first, int32_t second) { return engine.Unify(first, second); }
};

// The cell that a register cell stands for, in place: a Ref is followed to the cell it
// finally points at, whose address is returned; any other cell stands for itself (0).
template <class View>
[[gnu::always_inline]] inline int32_t derefIn(View& view, Cell& cell) {
    if (!cell.is(Tag::Ref)) return 0;
    const int32_t address = view.derefAddress(cell.value);
    cell = view.heapAt(address);
    return address;
}

// ---- Term effects -----------------------------------------------------------------------

// The effect of a put, get, set or unify cell, or of a jump (none: the caller moves P):
// true to go on with the next cell, false to fail. reg is the register that the reg
// column names (registerOf), first the cell's operand 1 (an X register, a constant's
// index, a functor or a count) and second its operand 2 (read for a tag from the quotes).
// The constant cell of a cell of the opcode: (tag, operand 1).
template <Op op>
[[gnu::always_inline]] inline Cell constantOf(int32_t first, uint16_t second) {
    if constexpr (kTraits<op>.tag == kTagFromKind)
        return Cell::make(second == 2 ? Tag::DqString : Tag::SqString, first);
    else
        return Cell::raw(kTraits<op>.tag, first);
}

template <Op op, class View>
[[gnu::always_inline]] inline bool termStep(View& view, uint16_t reg, int32_t first, uint16_t second) {
    constexpr const OpcodeTraits& traits = kTraits<op>;
    constexpr Effect effect = traits.effect;
    static_assert(isTermEffect(effect));
    TEngine& engine = view.engine;
    const auto x = static_cast<uint16_t>(first);  // for the effects whose operand 1 is X
    // Only a sel selector can name no register.
    const bool present = View::kDecodedRegisters || traits.reg != RegisterOperand::sel || reg != kNoRegister;
    auto constant = [first, second] { return constantOf<op>(first, second); };

    if constexpr (effect == Effect::put_value) {
        view.reg(reg) = view.reg(x);
    } else if constexpr (effect == Effect::get_variable) {
        view.reg(x) = view.reg(reg);
    } else if constexpr (effect == Effect::put_constant) {
        view.reg(reg) = constant();
    } else if constexpr (effect == Effect::put_variable) {
        const Cell var = Cell::make(Tag::Ref, view.top() + 1);
        view.push(var);
        view.reg(x) = var;
        view.reg(reg) = var;
    } else if constexpr (effect == Effect::put_compound) {
        const Cell compound = Cell::raw(traits.tag, view.top() + 2);
        if (present) view.reg(reg) = compound;
        view.push(compound);
    } else if constexpr (effect == Effect::put_nil) {
        const Cell nil = Cell::make(Tag::Nil, view.top() + 1);
        view.push(nil);
        if (present) view.reg(reg) = nil;
    } else if constexpr (effect == Effect::put_structure) {
        view.push(Cell::raw(first, engine.registry.EntryArity(first)));
        view.reg(reg) = Cell::make(Tag::Struct, view.top());
    } else if constexpr (effect == Effect::set_variable) {
        const Cell var = Cell::make(Tag::Ref, view.top() + 1);
        view.push(var);
        view.reg(x) = var;
    } else if constexpr (effect == Effect::set_value) {
        view.push(view.reg(x));
    } else if constexpr (effect == Effect::set_constant) {
        view.push(constant());
    } else if constexpr (effect == Effect::get_structure) {
        Cell target = view.reg(reg);
        const int32_t address = derefIn(view, target);
        if (address > 0 && target.isUnboundAt(address)) {
            const Cell structure = Cell::make(Tag::Struct, view.top() + 2);
            view.push(structure);
            if (!view.pushed()) return false;
            view.bind(address, structure);
            view.push(Cell::raw(first, engine.registry.EntryArity(first)));
            view.setMode(1);
            return true;
        }
        if (!target.is(Tag::Struct) || view.heapAt(target.value).tag != first) return false;
        view.setS(target.value + 1);
        view.setMode(2);
    } else if constexpr (effect == Effect::get_compound) {
        if (!present) return false;
        Cell target = view.reg(reg);
        const int32_t address = derefIn(view, target);
        if (address > 0 && target.isUnboundAt(address)) {
            const Cell compound = Cell::raw(traits.tag, view.top() + 2);
            view.push(compound);
            if (!view.pushed()) return false;
            view.bind(address, compound);
            view.setMode(1);
            return true;
        }
        if (target.tag != traits.tag) return false;
        view.setS(target.value);
        view.setMode(2);
    } else if constexpr (effect == Effect::get_nil) {
        if (!present) return false;
        Cell target = view.reg(reg);
        const int32_t address = derefIn(view, target);
        if (address > 0 && target.isUnboundAt(address)) {
            const Cell nil = Cell::make(Tag::Nil, view.top() + 1);
            view.push(nil);
            if (!view.pushed()) return false;
            view.bind(address, nil);
            return true;
        }
        if (!target.is(Tag::Nil)) return false;
        view.setS(target.value);
    } else if constexpr (effect == Effect::get_constant) {
        Cell target = view.reg(reg);
        const int32_t address = derefIn(view, target);
        if (address > 0 && target.isUnboundAt(address)) {
            view.bind(address, constant());
            return true;
        }
        return engine.constantMatches(target, constant());
    } else if constexpr (effect == Effect::get_value) {
        view.push(view.reg(x));
        view.push(view.reg(reg));
        return view.unify(view.top() - 1, view.top());
    } else if constexpr (effect == Effect::unify_variable) {
        // Mode 1 writes, mode 2 reads; in neither mode the cell does nothing.
        if (view.mode() == 1) {
            const Cell var = Cell::make(Tag::Ref, view.top() + 1);
            view.push(var);
            view.reg(x) = var;
            view.setS(view.s() + 1);
        } else if (view.mode() == 2) {
            const Cell next = view.heapAt(view.s());
            if (next.is(Tag::EndMark)) return false;
            view.reg(x) = next;
            view.setS(view.s() + 1);
        }
    } else if constexpr (effect == Effect::unify_value) {
        if (view.mode() == 1) {
            view.push(view.reg(x));
            view.setS(view.s() + 1);
        } else if (view.mode() == 2) {
            view.push(view.reg(x));
            if (!view.unify(view.top(), view.s())) return false;
            view.setS(view.s() + 1);
        }
    } else if constexpr (effect == Effect::unify_constant) {
        if (view.mode() == 1) {
            view.push(constant());
            view.setS(view.s() + 1);
        } else if (view.mode() == 2) {
            const int32_t address = view.derefAddress(view.s());
            const Cell next = view.heapAt(address);
            if (address > 0 && next.isUnboundAt(address))
                view.bind(address, constant());
            else if (!engine.constantMatches(next, constant()))
                return false;
            view.setS(view.s() + 1);
        }
    } else if constexpr (effect == Effect::unify_end) {
        if (view.mode() == 1) {
            view.push(Cell::make(Tag::EndMark, first));
        } else if (view.mode() == 2) {
            if (!view.heapAt(view.derefAddress(view.s())).is(Tag::EndMark)) return false;
            view.setS(view.s() + 1);
        }
    } else {
        static_assert(effect == Effect::jump);
    }
    return true;
}

// ---- The plain machine's step -------------------------------------------------------------

inline void TEngine::allocateAndEnter(int32_t count) {
    Allocate(count, true);
    if (ErrorRaised) return;
    // A clause's allocate is followed by a jump to its head code: taken at once rather
    // than as a cell of its own.
    // Addresses in 1..CodeTop and within the store, as codeCellAt checks them.
    const auto next = static_cast<std::size_t>(P);
    if (P > codeTop_ || next >= code_.size()) return;
    const CodeCell& cell = code_[next];
    if (cell.opcode == static_cast<uint16_t>(Op::jump) &&
        static_cast<uint32_t>(cell.operand1) - 1u < static_cast<uint32_t>(codeTop_) &&
        static_cast<std::size_t>(cell.operand1) < code_.size())
        P = cell.operand1;
}

// One cell of the plain machine, its operands checked: a term cell's effect on the
// machine's fields, then on to the next cell (a jump to its target) or backtracking; a
// control cell's effect. True when the cell may have started a nested run.
template <Op op>
[[gnu::always_inline]] inline bool TEngine::step(const CodeCell& cell) {
    constexpr const OpcodeTraits& traits = kTraits<op>;
    constexpr Effect effect = traits.effect;
    const int32_t a = cell.operand1;
    const uint16_t b = cell.operand2;
    if constexpr (isTermEffect(effect)) {
        PlainView view{*this};
        if (!termStep<op>(view, registerOf(traits.reg, cell), a, b))
            Backtrack();
        else if constexpr (effect == Effect::jump)
            P = a;
        else
            Advance(1);
    } else if constexpr (effect == Effect::allocate) {
        allocateAndEnter(b);
    } else if constexpr (effect == Effect::deallocate) {
        Exit();
    } else if constexpr (effect == Effect::call) {
        CallPredicate(a, b);
        return true;
    } else if constexpr (effect == Effect::builtin) {
        RunBuiltin(a, b);
        return true;
    } else if constexpr (effect == Effect::try_) {
        Try(a, true);
    } else if constexpr (effect == Effect::retry) {
        Retry(a);
    } else if constexpr (effect == Effect::trust) {
        Trust(true);
    } else if constexpr (effect == Effect::alt_push) {
        PushAltPair(a);
        Advance(1);
    } else if constexpr (effect == Effect::alt_pop_fail) {
        PopAltPairAfterSuccess();
        Backtrack();
    } else if constexpr (effect == Effect::alt_pop) {
        PopAltPairAfterSuccess();
        Advance(1);
    } else if constexpr (effect == Effect::neck_cut) {
        NeckCut();
    } else if constexpr (effect == Effect::cut) {
        Cut();
    } else if constexpr (effect == Effect::collect_fact) {
        collectFactStep();
        return true;
    } else {
        static_assert(effect == Effect::answer);
        answerStep();
        return true;
    }
    return false;
}

}  // namespace vek::machine
