// The operator table and the run-time parse of operator sequences into expression trees.
//
// The compiler keeps an expression such as A + B * 2 as a flat operator sequence (an
// OpSeq cell whose items are A, the atom +, B, the atom *, the number 2, then an end
// mark). ParseSequence resolves such items against the operator table only when a
// built-in evaluates or compares them, so the meaning of a sequence depends on the
// operators defined at that moment (op/3 appends entries).
//
// Operator table: entries 1..count; entry 0 is empty and never matched. The 19 initial
// entries, in this order (class, name, arity, precedence, left and right type):
//
//    1  operator  +    2  500  y y        5  operator  *    2  400  y y
//    2  operator  -    2  500  y y        6  operator  /    2  400  y y
//    3  operator  +    1  200  - y        7  operator  mod  2  300  x x
//    4  operator  -    1  200  - y        8  operator  div  2  300  x x
//    9..19  function  sin cos ln exp abs sqr sqrt arctan floor char val  1  300  x x
//
// Lookup (FindOperator) returns the first entry, in index order, whose name equals the
// given one without regard to ASCII case and whose arity equals the filter (any arity
// when the filter is 0 or less). A later entry with a name that is already in the table
// is therefore found only when the arity filter excludes the earlier one.
//
// Expression tree: nodes live in an ExprTree (an arena of nodes and child lists) for
// the time of one evaluation. A node is
//   Leaf      the value in `cell` (a dereferenced heap cell);
//   Operator  an operator (or function name written as a prefix operator) with one or two
//             children; `cell` is the operator's atom, `op` its table entry, `fixity`
//             2 prefix / 1 postfix / 0 infix;
//   Compound  a structure (`cell` is its functor cell: registry index in the tag word,
//             arity in the value word), a group or a sequence of items written side by
//             side (`cell` is the Group or OpSeq cell); `op` is the table entry of the
//             structure's name (0 when it is not in the table); one child per argument
//             or item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "machine/cell.h"
#include "store/names.h"

namespace vek::machine {

class TEngine;

// ---- Operator table ---------------------------------------------------------------------

enum class OperatorClass : int16_t {
    Operator = 1,  // an operator proper
    Function = 2,  // an evaluable function name (sin, cos, ...); parsed as a prefix operator
};

struct OperatorEntry {
    OperatorClass kind = OperatorClass::Operator;  // stored; no lookup tests it
    store::Name name;                              // at most 32 characters
    int16_t arity = 0;                             // 1 one operand (prefix or postfix), 2 infix
    int32_t precedence = 0;                        // 1..1200, larger binds more loosely
    char leftType = 0;                             // 'x', 'y' or 0 for none
    char rightType = 0;                            // 'x', 'y' or 0 for none
};

// The result of a lookup; index 0 when nothing matched.
struct FoundOperator {
    int32_t index = 0;
    int32_t precedence = 0;
    int32_t arity = 0;
};

inline constexpr int32_t kInitialOperatorCount = 19;
// Indices above this cannot be stored (the table's 128 blocks of 512 entries, of which
// the last indices are unreadable).
inline constexpr int32_t kMaxOperators = 65525;

class OperatorTable {
  public:
    // The table with its 19 initial entries.
    OperatorTable();

    // Append an entry at count + 1 and return its index; 0 (nothing stored) when the table
    // is full. Entries are never replaced.
    int32_t AddOperator(const OperatorEntry& entry);
    int32_t AddOperator(OperatorClass kind, std::string_view name, int16_t arity, int32_t precedence, char leftType,
                        char rightType) {
        return AddOperator(OperatorEntry{kind, store::Name(name), arity, precedence, leftType, rightType});
    }
    // The first entry named name (ASCII case ignored) whose arity equals arityFilter, any
    // arity when arityFilter <= 0.
    FoundOperator FindOperator(std::string_view name, int32_t arityFilter) const;
    // Entry index; the empty entry 0 for an index outside 1..count.
    const OperatorEntry& Entry(int32_t index) const;
    int32_t count() const { return static_cast<int32_t>(entries_.size()) - 1; }
    // Back to the 19 initial entries.
    void reset();
    // Changes with every added entry and every reset.
    uint64_t generation() const { return generation_; }

  private:
    // Hash and equality on upper-cased names that accept a string_view key, so that a
    // lookup does not build a std::string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };

    std::vector<OperatorEntry> entries_;  // slot 0 is the empty entry
    uint64_t generation_ = 0;
    // Upper-cased name -> the indices of the entries with that name, in ascending order.
    std::unordered_map<std::string, std::vector<int32_t>, NameHash, NameEqual> byName_;
};

// ---- Expression tree ----------------------------------------------------------------------

enum class NodeKind : int16_t { Leaf = 0, Operator = 1, Compound = 2 };

enum class Fixity : int16_t { None = 0, Postfix = 1, Prefix = 2 };

struct ExprNode {
    NodeKind kind = NodeKind::Leaf;
    Fixity fixity = Fixity::None;
    int32_t op = 0;          // operator-table index, 0 when none
    Cell cell;               // see the header comment
    int32_t count = 0;       // number of children
    int32_t firstChild = 0;  // children are ExprTree::children[firstChild .. firstChild+count-1]
    Cell value;              // the node's value, filled in by evaluation
};

// The nodes of parses, kept for one evaluation. Node ids index `nodes`; a node's children
// are consecutive entries of `children` holding node ids. The storage is reused from
// evaluation to evaluation.
struct ExprTree {
    std::vector<ExprNode> nodes;
    std::vector<int32_t> children;

    // Child i (1-based) of a node.
    int32_t child(const ExprNode& node, int32_t i) const {
        return children[static_cast<std::size_t>(node.firstChild + i - 1)];
    }
    void clear() {
        nodes.clear();
        children.clear();
    }
};

// A parse may build at most this many nodes; a larger expression (a term that shares
// subterms can stand for an exponentially large tree) stops the run with
// kExpressionTooLarge instead of exhausting memory.
inline constexpr int32_t kMaxExpressionNodes = 1 << 22;

inline constexpr std::string_view kOperatorPrecedenceError = "-- Operator precedence error --";
inline constexpr std::string_view kExpressionTooLarge = "-- Runtime Error : expression too large --";
// The atom that stands for a part of a sequence that could not be parsed.
inline constexpr std::string_view kOperatorErrorAtom = "operator_error";

// "-- Operator NAME precedence error --"
std::string OperatorPrecedenceMessage(std::string_view name);
// "-- binary operator NAME has no operand --"
std::string NoOperandMessage(std::string_view name);

// Parse the len heap cells start .. start+len-1 (each dereferenced when read) with the
// loosest precedence maxPrecedence into tree, and return the id of the new root node.
//
// The principal operator is the item with the highest precedence, the rightmost among
// equals; "+" and "-" in first position are looked up as one-operand operators. An
// operator whose precedence exceeds the maximum at its place, a binary operator in first
// or last position, and a one-operand operator in the middle report their messages
// through RaiseError (P is not changed) and give the leaf operator_error; the parse goes
// on with the rest. Nested sequences are parsed in place; structures, groups and items
// written side by side become compound nodes whose children are parsed with 1200 (the
// arguments of a structure named exactly "val" are not parsed: each child is a leaf of
// the argument). A term that contains itself is not expanded again inside itself: the
// inner occurrence stays a leaf.
//
// The parse uses explicit stacks, not recursion: nesting depth is limited only by memory
// (and kMaxExpressionNodes).
int32_t ParseSequence(TEngine& engine, ExprTree& tree, int32_t start, int32_t len, int32_t maxPrecedence);

}  // namespace vek::machine
