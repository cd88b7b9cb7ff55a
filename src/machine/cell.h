// Heap cells: the one shape shared by the heap, the registers, frame slots and the
// unification and alternative stacks.
//
// A cell is two 32-bit words, `tag` and `value`. For term cells the tag word is one of
// the twelve tags below:
//
//   Empty     0  value 0: a register that was never loaded.
//   Ref       1  value = heap address. The cell at that address is the variable's own
//                cell; a Ref whose value is its own address is an unbound variable.
//   Struct    2  value = heap address of a functor cell. A functor cell stores the
//                registry index of the functor in its tag word and the arity in its
//                value word; the arity argument cells follow it directly.
//   Atom      3  value = atom-table index.
//   ListPair  4  value = heap address of the head cell; the tail cell is the next one.
//   Nil       5  value = the address of the cell itself when it was pushed; two Nil
//                cells are equal lists whatever their values.
//   Number    6  value = number-table index (every number is a double stored as text).
//   OpSeq     7  value = heap address of the first item of an operator sequence: the
//                items of an expression in source order (operators are Atom items),
//                closed by an EndMark whose value is the item count.
//   EndMark   8  value = number of items it closes (0 in a placeholder). Reading the
//                heap above its top also yields (EndMark, 0).
//   DqString  9  value = quoted-string index of a "..." string.
//   SqString 10  value = quoted-string index of a '...' text.
//   Group    11  value = heap address of the first item of a parenthesised group,
//                closed by an EndMark like an OpSeq. Groups also carry vectors and
//                matrices in arithmetic.
//
// Frame slots of the local stack reuse the same shape with plain integers in both words
// (see the frame layouts in engine.h), so the tag word is kept a raw int32.
#pragma once

#include <cstdint>
#include <cstring>

namespace vek::machine {

enum class Tag : int32_t {
    Empty = 0,
    Ref = 1,
    Struct = 2,
    Atom = 3,
    ListPair = 4,
    Nil = 5,
    Number = 6,
    OpSeq = 7,
    EndMark = 8,
    DqString = 9,
    SqString = 10,
    Group = 11,
};
inline constexpr int32_t kTagCount = 12;

struct Cell {
    int32_t tag = 0;
    int32_t value = 0;

    static constexpr Cell make(Tag t, int32_t v) { return Cell{static_cast<int32_t>(t), v}; }
    static constexpr Cell raw(int32_t t, int32_t v) { return Cell{t, v}; }

    constexpr Tag kind() const { return static_cast<Tag>(tag); }
    constexpr bool is(Tag t) const { return tag == static_cast<int32_t>(t); }
    // An unbound variable is a Ref cell that points at its own address.
    constexpr bool isUnboundAt(int32_t address) const { return is(Tag::Ref) && value == address; }

    friend constexpr bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 8);

// Names of the tags, for listings and diagnostics; indexed by the tag value.
inline constexpr const char* kTagNames[kTagCount] = {
    "Empty", "Ref", "Struct", "Atom", "ListPair", "Nil",
    "Number", "OpSeq", "EndMark", "DqString", "SqString", "Group",
};

// Copy count cells between two spans that do not overlap (register saves and restores):
// four cells to a move, the last move overlapping the one before it where the count is
// not a multiple of four (the cells it writes twice get the same value), so that the
// common small counts take one or two moves; count 0 or less copies nothing.
inline void copyCells(Cell* to, const Cell* from, int32_t count) {
    static_assert(sizeof(Cell) == 8);
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    if (n >= 4) {
        for (std::size_t k = 0; k + 4 < n; k += 4)
            std::memcpy(to + k, from + k, 4 * sizeof(Cell));
        std::memcpy(to + n - 4, from + n - 4, 4 * sizeof(Cell));
    } else if (n >= 2) {
        std::memcpy(to, from, 2 * sizeof(Cell));
        std::memcpy(to + n - 2, from + n - 2, 2 * sizeof(Cell));
    } else {
        *to = *from;
    }
}

}  // namespace vek::machine
