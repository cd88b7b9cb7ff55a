// Heap operations and operator-sequence views for the term inspection built-ins
// (functor/3, arg/3, =../2, name/2).
//
// Heap layouts read and built here (cells are pushed at the heap top):
//   structure f(A1..An)   (Struct, a) with the functor cell (registry index, n) at a and
//                         the n argument cells at a+1 .. a+n
//   operator sequence     (OpSeq, a): the items at a, a+1, ..., closed by (EndMark, count)
//   parenthesised group   (Group, a): laid out as an operator sequence
//   list [H|T]            (ListPair, a): H at a, T at a+1
//   empty list            (Nil, its own address)
//
// Segments. The items of a sequence are read left to right; item j and item j+1 belong
// to the same segment when exactly one of these holds: (a) item j is an atom (the cell
// itself, not followed through references) that the operator table has with a right
// side x or y, "+" and "-" being looked up as one-operand operators when item j starts a
// segment; (b) item j+1 is an atom that the table has with a left side x or y. A
// sequence of one segment is a well-formed operator term.
//
// Principal operator of a sequence of one segment and more than one item: of the items
// that, followed through references, are atoms in the operator table ("+" and "-" in
// first position looked up as one-operand operators), the one of highest precedence,
// the rightmost among equals. The items to its left are its left operand, those to its
// right its right operand.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/builtins/builtin_call.h"

namespace vek::machine {

inline constexpr std::string_view kUnrecoverableHeapError = "-- Runtime Error : unrecoverable heap error --";

// Cells from address up to the next end marker; 0 for an address below 1.
int32_t ItemCount(const TEngine& engine, int32_t address);

// Whether an item before the end marker is itself an operator sequence.
bool HasNestedSequence(const TEngine& engine, int32_t address);

// Push the items of the sequence at address, replacing every nested operator sequence by
// its items (at any depth; groups are not opened). The number pushed, or -1 when a
// sequence contains itself (it has no flat form; what was pushed is garbage above the
// caller's heap top). Nesting depth is limited by memory, not by the C++ stack.
int32_t FlattenInto(TEngine& engine, int32_t address);

// Push a sequence cell (of kind tag: OpSeq or Group) whose items are copies of the n
// cells from address, then (EndMark, n). The new sequence cell; an end marker among the
// copied cells raises "-- Runtime Error : unrecoverable heap error --" (the result is
// then of no use).
Cell BuildSequence(TEngine& engine, int32_t address, int32_t n, Tag tag = Tag::OpSeq);

// Push a list of copies of the n cells from address, closed by the empty list. The
// list term: (ListPair, address of its first element), or a Nil for n = 0.
Cell BuildList(TEngine& engine, int32_t address, int32_t n);

// The lists below are given by the address of the first pair's head (the value of a
// ListPair cell). Lists whose tails lead back to an earlier pair are taken to end there.

struct CopiedItems {
    int32_t start = 0;  // heap address of the first copy
    int32_t count = 0;
};
// Push the elements of the list one after another.
CopiedItems CopyListItems(TEngine& engine, int32_t address);
// Number of list pairs along the tails.
int32_t ListLength(const TEngine& engine, int32_t address);
// Address of the n-th element (the last one reached when the list is shorter).
int32_t NthListItem(const TEngine& engine, int32_t address, int32_t n);

// Number of segments of the count items from address (0 for no items). Only whether it
// is 1 matters to the built-ins, so the count is not capped.
int32_t SegmentCount(const TEngine& engine, int32_t address, int32_t count);

// The principal operator of the count items from address: its offset from address, or
// -1 when no item is an operator.
int32_t PrincipalOperator(const TEngine& engine, int32_t address, int32_t count);

}  // namespace vek::machine
