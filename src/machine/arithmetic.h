// Arithmetic evaluation: the value of a term for is/2 and the comparisons.
//
// EvaluateTerm parses the term (ParseSequence, operators.h) and evaluates the tree.
// Evaluation never fails and reports nothing of its own:
//   - numbers are computed and interned through the number table, so every result (and
//     every intermediate result) is rounded to 10 significant digits;
//   - operands that are not numbers give symbolic results, new operator sequences
//     simplified by a few rules (Add, Sub, Mul, Div below): a + 0 is a, 0 - a is - a,
//     a * 1 is a, 0 * a is 0;
//   - parenthesised groups are vectors and matrices for +, - and *:
//       (1, 2, 3)            a row vector (1, 3): a group of n >= 2 items
//       ((1) (2) (3))        a column vector (3, 1): a group holding one sequence of
//                            n >= 2 one-item groups
//       ((1, 2) (3, 4))      a 2 x 2 matrix: a group holding one sequence of r >= 2
//                            groups of c items each
//     row * column is a dot product, matrix * matrix a matrix product, vectors and
//     matrices of the same shape add and subtract entrywise, a scalar scales them;
//   - impossible operations give atoms: X / 0 is infinite (infinity for a symbolic X),
//     mod and div of non-integers or by 0 and ln of a number <= 0 are undefined, sqrt of
//     a negative number is imaginary;
//   - functions sin, cos, exp, arctan (radians), ln, abs, sqr, sqrt, floor; char(N) is
//     the one-character single-quoted text of code N (1..255); val(C) is the character
//     code of a one-character atom, digit or string (its argument is not evaluated).
// A structure whose name is an operator (+(1, 2), mod(7, 2)) is computed like the
// operator when its arguments are numbers; otherwise it stays a structure.
#pragma once

#include <cstdint>

#include "machine/cell.h"
#include "machine/operators.h"

namespace vek::machine {

class TEngine;

// Evaluate the single cell at a heap address; the result cell, not dereferenced. A
// resulting sequence that holds nested sequences is returned flattened (a new sequence
// of all their items). Uses explicit stacks: nesting depth is limited only by memory.
Cell EvaluateTerm(TEngine& engine, int32_t address);

// Evaluate a parsed tree, children before their node; the value of root. Values are
// stored in the nodes. Cells built on the way are pushed on the heap; no binding is made.
Cell Evaluate(TEngine& engine, ExprTree& tree, int32_t root);

// The symbolic-capable operations on two values (see the header comment): numbers give
// numbers; otherwise a new sequence, simplified.
Cell Add(TEngine& engine, Cell x, Cell y);
Cell Sub(TEngine& engine, Cell x, Cell y);
Cell Mul(TEngine& engine, Cell x, Cell y);
Cell Div(TEngine& engine, Cell x, Cell y);

// The vector or matrix reading of a value: rows x columns, (0, 0) for none. A row vector
// is (1, n), a column vector (n, 1).
struct Shape {
    int32_t rows = 0;
    int32_t columns = 0;
    // Address of the first item of the row group (row vector) or of the sequence of
    // row groups (column vector, matrix).
    int32_t items = 0;

    bool none() const { return rows == 0; }
    bool isRow() const { return rows == 1; }
    bool isColumn() const { return rows >= 2 && columns == 1; }
    bool isMatrix() const { return rows >= 2 && columns >= 2; }
};
Shape ShapeOf(TEngine& engine, Cell value);

// A signed number: an operator sequence of exactly two items, the atom "+" or "-" and a
// number (written - 5). True with its value (negated for "-") when the cell is one.
bool SignedNumber(TEngine& engine, Cell cell, double& value);

}  // namespace vek::machine
