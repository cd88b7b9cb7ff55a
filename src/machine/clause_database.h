// The clause database: the registry operations that also rewrite code cells. They keep
// a predicate's registry chain and the try/retry/trust cells in front of its clauses in
// step when clauses are removed, reordered or compared.
//
// Code layout of a clause: a choice cell, then (possibly through a jump) the allocate
// cell, the body and the deallocate cell. A predicate of one clause has its entry's code
// at the allocate cell; with two or more, every entry's code is its choice cell: try ->
// the second clause for the first, retry -> the following clause for a middle one,
// trust for the last. The head entry always keeps its registry index, so removing or
// moving the first clause moves entry contents into it.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/engine.h"

namespace vek::machine {

// Remove the clause at a 1-based position (-1: the last one). False when the predicate
// has no head or the position is out of range. A predicate left without clauses stays
// as a placeholder.
bool RemoveClause(TEngine& engine, int32_t position, std::string_view name, int arity);

// Move the predicate's last clause (just appended) to a 1-based position; a negative
// position leaves it last. A position of 0 or at or beyond the number of clauses cannot
// be taken: the clause is removed again and the result is false. False also when the
// predicate has no head.
bool MoveLastClause(TEngine& engine, int32_t position, std::string_view name, int arity);

// Rewrite the ordinals 1..count along the chain from head; for a count of 2 or more the
// count-th entry becomes the last (next 0, a trust cell at its code).
void Renumber(TEngine& engine, int32_t head, int32_t count);

// Whether the clauses whose choice cells are at a and b compile to the same cells: equal
// up to the names of variables, with quoted strings compared by text and code addresses
// by their distance from the clause start.
bool SameClauseCode(TEngine& engine, int32_t a, int32_t b);

enum class SameClauseUse {
    Retract,  // also remove the matching clause
    Locate,   // only report its position
};

// The predicate's last clause has just been appended to be compared: find the first
// earlier clause with the same code, remove the appended clause again, and (Retract)
// remove the match. The match's 1-based position, or 0 when there is none.
int32_t FindSameClause(TEngine& engine, std::string_view name, int arity, SameClauseUse use);

}  // namespace vek::machine
