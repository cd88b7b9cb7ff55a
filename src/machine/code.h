// Code cells and the opcode table. The numbers are part of the Cap image format and of
// the compiler's output, so they are fixed; opcodes.def is the single list of them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vek::machine {

// One code cell. In an image it is stored as opcode (2 bytes), operand1 (4 bytes),
// operand2 (2 bytes), little-endian; in memory the layout is free.
struct CodeCell {
    uint16_t opcode = 0;
    uint16_t operand2 = 0;
    int32_t operand1 = 0;

    friend constexpr bool operator==(const CodeCell&, const CodeCell&) = default;
};
static_assert(sizeof(CodeCell) == 8);

enum class Op : uint16_t {
#define VEK_OPCODE(number, name, a, b, effect, reg, tag, fast, pushes, meaning) name = number,
#include "machine/opcodes.def"
#undef VEK_OPCODE
};

inline constexpr int kOpcodeLimit = 100;  // every valid opcode is below this

struct OpcodeInfo {
    bool valid = false;
    std::string_view name;
    std::string_view operand1;
    std::string_view operand2;
    std::string_view meaning;
};

// Table indexed by opcode number; entries for invalid numbers have valid == false.
inline constexpr std::array<OpcodeInfo, kOpcodeLimit> kOpcodes = [] {
    std::array<OpcodeInfo, kOpcodeLimit> table{};
#define VEK_OPCODE(number, name, a, b, effect, reg, tag, fast, pushes, meaning) \
    table[number] = OpcodeInfo{true, #name, #a, #b, meaning};
#include "machine/opcodes.def"
#undef VEK_OPCODE
    return table;
}();

constexpr bool isValidOpcode(uint16_t opcode) { return opcode < kOpcodeLimit && kOpcodes[opcode].valid; }

// Name of an opcode for listings ("try" rather than the identifier try_).
constexpr std::string_view opcodeName(uint16_t opcode) {
    if (!isValidOpcode(opcode)) return "?";
    std::string_view name = kOpcodes[opcode].name;
    if (!name.empty() && name.back() == '_') name.remove_suffix(1);
    return name;
}

// Operand 2 of the cells with a sel operand: the register file of the register that
// operand 1 numbers. Any other value names an X register for operator sequences and
// groups, and no register for lists and [] (a put loads nothing, a get fails).
enum class RegisterSelector : uint16_t {
    A = 1,
    X = 2,
};

// Operand 2 of set_string and unify_string: the quotes of the string. The machine reads
// any value but 2 as single-quoted.
enum class StringKind : uint16_t {
    SingleQuoted = 1,
    DoubleQuoted = 2,
};

constexpr uint16_t operandOf(RegisterSelector selector) {
    return static_cast<uint16_t>(selector);
}
constexpr uint16_t operandOf(StringKind kind) {
    return static_cast<uint16_t>(kind);
}

constexpr CodeCell cell(Op op, int32_t operand1 = 0, uint16_t operand2 = 0) {
    return CodeCell{static_cast<uint16_t>(op), operand2, operand1};
}

}  // namespace vek::machine
