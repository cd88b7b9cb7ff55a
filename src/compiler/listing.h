// A readable listing of code cells, one line per cell, with the opcode names of the one
// opcode table and operands shown by their kind: registers as A3 or X3, functors and
// built-ins as name/arity, atoms and numbers by their text, strings in their quotes,
// addresses and counts as numbers. Used by the compiler's tests and by the image
// compiler's listing option.
#pragma once

#include <cstdint>
#include <string>

#include "machine/code.h"
#include "machine/engine.h"

namespace vek::compiler {

// One cell without its address, e.g. "put_atom a, A1", "call foo/2", "try 12". An
// operand that the opcode does not use is shown as #n when it is not 0; a cell of zeros
// is "stop"; an invalid opcode is "?n" with both operands.
std::string listCell(const machine::TEngine& engine, const machine::CodeCell& cell);

// Cells from..to (inclusive), each line "address: cell" ended by "\n".
std::string listCode(const machine::TEngine& engine, int32_t from, int32_t to);

}  // namespace vek::compiler
