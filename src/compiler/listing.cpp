// The code listing: operands rendered from the operand kinds of the opcode table.
#include "compiler/listing.h"

#include "machine/builtins/builtin_table.h"

namespace vek::compiler {

namespace {

// A number after a short prefix ("#" for an operand that names nothing, "A" and "X" for
// registers). Built by appending: g++ 12 warns falsely about "#" + std::to_string at -O3.
std::string prefixed(std::string_view prefix, int64_t value) {
    std::string text(prefix);
    text += std::to_string(value);
    return text;
}

using machine::CodeCell;
using machine::TEngine;

// The arity comes from the caller, not from the entry read here, so a cell that carries its own
// arity is listed with that one. An index without a readable, named entry is shown as a bare
// number, such as #17.
std::string functorText(const TEngine& engine, int32_t index, int32_t arity) {
    store::ClauseEntry entry;
    if (!engine.registry.ReadEntry(index, entry) || entry.name.empty()) return prefixed("#", index);
    return entry.name.str() + "/" + std::to_string(arity);
}

std::string registerText(int32_t reg, uint16_t selector) {
    if (selector == machine::operandOf(machine::RegisterSelector::A)) return prefixed("A", reg);
    if (selector == machine::operandOf(machine::RegisterSelector::X)) return prefixed("X", reg);
    // A selector that is neither A nor X is printed raw, so register 5 with selector 7 reads
    // "5/sel7" and an odd cell can still be listed.
    return std::to_string(reg) + "/sel" + std::to_string(selector);
}

std::string stringText(const TEngine& engine, int32_t index, bool doubleQuoted) {
    const char quote = doubleQuoted ? '"' : '\'';
    // The text goes between the quotes as stored; a quote inside it is not doubled, so the listing
    // is for reading and not for scanning back in.
    return quote + std::string(engine.quoted.textOf(index)) + quote;
}

// The kind is the operand's word in the opcode table. A kind without a branch here falls through
// to the plain number, so a new kind still lists, only without a name.
std::string operandText(const TEngine& engine, std::string_view kind, int32_t value, const CodeCell& cell) {
    if (kind == "xreg") return prefixed("X", value);
    if (kind == "areg") return prefixed("A", value);
    if (kind == "atom") {
        const std::string_view name = engine.atoms.AtomName(value);
        return name.empty() ? prefixed("#", value) : std::string(name);
    }
    if (kind == "number") {
        const std::string_view text = engine.numbers.NumberText(value);
        return text.empty() ? prefixed("#", value) : std::string(text);
    }
    if (kind == "functor") {
        store::ClauseEntry entry;
        // A functor operand with no arity beside it takes the arity from the registry. The 0 for
        // an unreadable entry is never shown, because functorText then gives the number form.
        const int32_t arity = engine.registry.ReadEntry(value, entry) ? entry.arity : 0;
        return functorText(engine, value, arity);
    }
    if (kind == "string") {
        // The quote follows the string kind: from the opcode for the get and put cells,
        // from the second operand for set_string and unify_string.
        const auto op = static_cast<machine::Op>(cell.opcode);
        const bool doubleQuoted = op == machine::Op::get_dq_string || op == machine::Op::put_dq_string ||
                                  ((op == machine::Op::set_string || op == machine::Op::unify_string) &&
                                   cell.operand2 == machine::operandOf(machine::StringKind::DoubleQuoted));
        return stringText(engine, value, doubleQuoted);
    }
    return std::to_string(value);
}

}  // namespace

std::string listCell(const TEngine& engine, const CodeCell& cell) {
    // An all-default cell, such as the one runQuery adds after the answer cell, is tested first so
    // that it lists as "stop" and not under an opcode name.
    if (cell == CodeCell{}) return "stop";
    // This test must come before the table access below, which uses the opcode as its index. A
    // cell that fails it is listed raw, for example "?200 3, 4".
    if (!machine::isValidOpcode(cell.opcode))
        return prefixed("?", cell.opcode) + " " + std::to_string(cell.operand1) + ", " +
               std::to_string(cell.operand2);
    const machine::OpcodeInfo& info = machine::kOpcodes[cell.opcode];
    std::string text(machine::opcodeName(cell.opcode));
    std::string operands;
    auto add = [&](const std::string& operand) {
        // The first operand is set off by a blank and later ones by a comma, so a cell without
        // operands ends right after its name.
        operands += operands.empty() ? " " : ", ";
        operands += operand;
    };

    // These pairs are rendered as one operand, because the second value only completes the first:
    // register 3 with the A selector reads "A3", not two numbers.
    if (info.operand1 == "reg" && info.operand2 == "sel") {
        add(registerText(cell.operand1, cell.operand2));
    } else if (info.operand1 == "functor" && info.operand2 == "arity") {
        add(functorText(engine, cell.operand1, cell.operand2));
    } else if (info.operand1 == "builtin") {
        // A built-in without a name keeps its number and still shows its arity, as in "#40/2".
        const std::string_view name = machine::BuiltinName(cell.operand1);
        add((name.empty() ? prefixed("#", cell.operand1) : std::string(name)) + "/" +
            std::to_string(cell.operand2));
    } else {
        if (info.operand1 != "none")
            add(operandText(engine, info.operand1, cell.operand1, cell));
        else if (cell.operand1 != 0)
            add(prefixed("#", cell.operand1));
        if (info.operand2 == "kind") {
            // shown by the quotes of the string
        } else if (info.operand2 != "none") {
            add(operandText(engine, info.operand2, cell.operand2, cell));
        } else if (cell.operand2 != 0) {
            // An operand the opcode does not use should not vanish when it holds something, so a
            // nonzero value is shown with the "#" prefix, here as for the first operand.
            add(prefixed("#", cell.operand2));
        }
    }
    return text + operands;
}

std::string listCode(const TEngine& engine, int32_t from, int32_t to) {
    std::string out;
    // Both ends are included, and a start below 1 is raised to 1: from 0 to 2 lists cells 1 and 2.
    // A start above the end gives an empty text.
    for (int32_t address = from < 1 ? 1 : from; address <= to; ++address) {
        out += std::to_string(address);
        out += ": ";
        out += listCell(engine, engine.ReadCode(address));
        out += '\n';
    }
    return out;
}

}  // namespace vek::compiler
