// Code generation for one checked part: interning of its tokens, then the put cells and
// the call of a goal, or the get cells of a clause head; the range checks.
#include <charconv>

#include "compiler/coding.h"
#include "machine/builtins/builtin_table.h"

namespace vek::compiler {

using machine::Op;
using machine::operandOf;
using machine::StringKind;

namespace {

// Accepts text only if the conversion consumes all of it. One leading plus sign is removed first
// because from_chars does not take one, so "+5" passes while "+" alone is empty by then and fails.
// A value too large or too small for a double still counts as well formed: only the spelling is
// judged here, and the converted value is thrown away.
bool convertsWhole(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    return stop == end && (error == std::errc() || error == std::errc::result_out_of_range);
}

// A number's text is checked in two halves, split at its last point.
bool numberTextConverts(std::string_view text) {
    // Without a point the whole text has to convert. With one, neither half may be empty: "3.14"
    // is checked as "3" and "14", while "5." and ".5" fail because convertsWhole refuses an empty
    // half.
    const std::size_t point = text.rfind('.');
    if (point == std::string_view::npos) return convertsWhole(text);
    return convertsWhole(text.substr(0, point)) && convertsWhole(text.substr(point + 1));
}

// Indexed by the numeric value of RangeKind, so the empty first entry keeps kind 1 at index 1 and
// the order must follow the enum. An entry that gets reported needs its "%d": RangeCheck replaces
// at the position find returns, and std::string::replace throws when that is npos.
constexpr const char* kRangeMessages[] = {
    "",
    "Range Check Error %d: too many goals in one Rule",
    "Range Check Error %d: too many elements in structure(s)",
    "Range Check Error %d: too many arguments in a sentence",
    "Range Check Error %d: too many ORs in a logic statement",
    "Range Check Error %d: too many variables used",
    "Range Check Error %d: logic statement is too long",
    "Range Check Error %d: a sentence is too long",
    "Range Check Error %d: a sentence is too long to handle",
};

}  // namespace

// The limit is exclusive: value must stay below it. Callers that want to allow N items therefore
// pass N + 1, as variableIndex does with kMaxNames + 1. A negative value is treated as zero.
bool TCoding::RangeCheck(int32_t value, int32_t limit, RangeKind kind) {
    if (value <= 0) value = 0;
    if (value < limit) return true;
    const int number = static_cast<int>(kind);
    std::string message(kRangeMessages[number]);
    message.replace(message.find("%d"), 2, std::to_string(number));
    return fail(message);
}

// Code 0 from the table means that name and arity are no built-in. Nothing is emitted then, and
// false tells compileGoal to emit an ordinary call instead.
bool TCoding::EmitBuiltinCall(std::string_view name, int32_t arity) {
    const int code = machine::BuiltinCode(name, arity);
    if (code == 0) return false;
    addCell(Op::builtin, code, static_cast<uint16_t>(arity));
    return true;
}

int32_t TCoding::addCell(Op op, int32_t operand1, uint16_t operand2) {
    engine_.AddCode(machine::cell(op, operand1, operand2));
    return engine_.CodeTopOf();
}

// ---- Interning -------------------------------------------------------------------------------

int32_t TCoding::variableIndex(std::string_view name) {
    // Slots count from 1, which leaves 0 free to report failure. The search compares the exact
    // spelling, so a repeated variable gets the slot of its first occurrence.
    for (int32_t k = 1; k <= nameCount_; ++k)
        if (names_[static_cast<std::size_t>(k)].view() == name) return k;
    // The test is on the count after adding, against an exclusive limit, so slot kMaxNames is
    // still handed out and the next new name fails.
    if (!RangeCheck(nameCount_ + 1, kMaxNames + 1, RangeKind::Variables)) return 0;
    ++nameCount_;
    const auto slot = static_cast<std::size_t>(nameCount_);
    names_[slot] = store::Name(name);
    // A fresh slot must not inherit state from an earlier use: register 0 means none assigned yet,
    // and the cleared flag makes the next occurrence compile as a first one.
    nameRegister_[slot] = 0;
    seen_[slot] = false;
    nameStamp_[slot] = 0;
    return nameCount_;
}

// Registers the clause's predicate and records in pendingClause_ what the registry did. The two
// cases are told apart by comparing the entry count before and after. With 10 entries before and
// 11 after, index 4 means entry 11 was chained to the existing head 4, while index 11 means the
// new entry is the head itself. On index 0 the pending clause stays inactive.
int32_t TCoding::registerHead(std::string_view name, int32_t arity) {
    store::Registry& registry = engine_.registry;
    const int32_t countBefore = registry.count();
    const int32_t index = registry.RegisterPredicate(name, arity, store::RegisterMode::NewClause);
    const int32_t countAfter = registry.count();
    pendingClause_ = PendingClause{};
    if (index == 0) return 0;
    pendingClause_.active = true;
    pendingClause_.head = index;
    if (countAfter == countBefore + 1 && index != countAfter)
        pendingClause_.added = countAfter;  // appended to the chain of an existing head
    else
        pendingClause_.startedHead = true;  // a placeholder became the head, or a new head
    sentencePredicate_ = index;
    return index;
}

// Fills symbol_ for each token of the part, and what the number means depends on the token: a
// predicate index for a functor, an atom or number index, the number of a quoted string, or a name
// slot for a variable. Later steps read symbol_ by token position, so this has to run before any
// cells are generated. A false result with dropped set means the clause is to be skipped; other
// false results are errors.
bool TCoding::internPart(bool head, bool& dropped) {
    store::Registry& registry = engine_.registry;
    int32_t unseen = 0;
    for (int32_t i = 1; i <= partLen_; ++i) {
        const Token& token = part_[static_cast<std::size_t>(i)];
        int32_t& symbol = symbol_[static_cast<std::size_t>(i)];
        symbol = 0;
        switch (token.kind) {
            case tkName: {
                const uint16_t next =
                    i < partLen_ ? part_[static_cast<std::size_t>(i + 1)].kind : uint16_t{tkNone};
                // A name is a functor when "(" follows it, or when the part is just the name and a
                // closing separator, which is a goal or head without arguments. Other names are
                // interned as atoms.
                const bool functor =
                    next == tkOpen || (partLen_ == 2 && i == 1 && next != tkQuery && isGroupSeparator(next));
                if (!functor) {
                    symbol = engine_.atoms.InternAtom(token.view());
                    break;
                }
                // argCount_ is indexed by the position of the opening parenthesis, hence i + 1. A
                // functor without one has arity 0.
                const int32_t arity = next == tkOpen ? argCount_[static_cast<std::size_t>(i + 1)] : 0;
                if (i == 1 && head) {
                    // Built-ins cannot be redefined: the clause is dropped without a message.
                    if (machine::BuiltinCode(token.view(), arity) != 0) {
                        dropped = true;
                        return false;
                    }
                    symbol = registerHead(token.view(), arity);
                } else {
                    // Functors nested in a head's arguments come here too: only the first token of
                    // a head opens a pending clause, the rest are mere references.
                    symbol = registry.RegisterPredicate(token.view(), arity, store::RegisterMode::Reference);
                }
                break;
            }
            case tkNumber:
                if (!numberTextConverts(token.view())) return fail("Error: Incorrect number expression");
                symbol = engine_.numbers.InternNumberText(token.view());
                break;
            case tkDoubleQuoted:
            case tkSingleQuoted: {
                const std::string_view text = token.view();
                // The token's text is itself the decimal number of the string, so "12" gives
                // symbol 12. If it does not parse, from_chars leaves symbol at the 0 set above.
                std::from_chars(text.data(), text.data() + text.size(), symbol);
                break;
            }
            case tkVariable: {
                symbol = variableIndex(token.view());
                if (symbol == 0) return false;
                int32_t& stamp = nameStamp_[static_cast<std::size_t>(symbol)];
                // Counts each variable that may still need a register, once per part: the stamp
                // holds the serial of the part that last met it. In p(X, Y, X) with both names
                // new, unseen ends at 2, not 3.
                if (!seen_[static_cast<std::size_t>(symbol)] && stamp != partSerial_) ++unseen;
                stamp = partSerial_;
                break;
            }
            default:
                break;
        }
    }
    // Temporaries start above every register that a variable of this part can take.
    tempCounter_ = varCount_ + unseen;
    return true;
}

// Gives the register of a named variable and reports through first whether this is its first
// occurrence, from which callers choose between the "variable" and the "value" opcode. Each call
// can change seen_, so it must be made once per occurrence and in the order in which the cells are
// emitted.
int32_t TCoding::variableRegister(int32_t nameIndex, bool& first) {
    const auto slot = static_cast<std::size_t>(nameIndex);
    first = !seen_[slot];
    if (!first) return nameRegister_[slot];
    // A register number with seen_ cleared is one assigned earlier. first stays true, so the
    // caller emits the opcode that sets the register, but varCount_ does not grow.
    if (const int32_t forgotten = nameRegister_[slot]; forgotten != 0) {
        // Met again in a later alternative: its own register is set afresh.
        seen_[slot] = true;
        return forgotten;
    }
    ++varCount_;
    if (varCount_ > maxVarCount_) maxVarCount_ = varCount_;
    if (!RangeCheck(varCount_, kMaxNames + 1, RangeKind::Variables)) return 0;
    seen_[slot] = true;
    nameRegister_[slot] = varCount_;
    // The reverse of nameRegister_, leading from a register back to its name slot.
    registerName_[static_cast<std::size_t>(varCount_)] = nameIndex;
    return varCount_;
}

// ---- Items and elements ------------------------------------------------------------------------

TCoding::ItemKind TCoding::pairKind(int32_t open) const {
    // A parenthesis belongs to a structure only if a name stands directly before it; otherwise it
    // opens a group. The open > 1 test comes first because tokens are numbered from 1 and a pair
    // at position 1 has nothing before it.
    if (part_[static_cast<std::size_t>(open)].kind == tkOpenList) return ItemKind::List;
    return open > 1 && part_[static_cast<std::size_t>(open - 1)].kind == tkName ? ItemKind::Structure
                                                                                : ItemKind::Group;
}

// The item at pos (advancing pos past it), or an item of kind None for a token that is
// no item (separators, markers, the empty token).
TCoding::Item TCoding::itemAt(int32_t& pos, int32_t end) const {
    // A pair is stepped over as a whole by jumping behind its closing token, so callers see only
    // the items of their own level. Its item carries the position of the opening token even when
    // the walk started at the functor name; pairReg_ and pairKind use that same position, and the
    // functor's symbol lies one token before it.
    const Token& token = part_[static_cast<std::size_t>(pos)];
    Item item;
    switch (token.kind) {
        case tkOpen:
        case tkOpenList:
            item = Item{pairKind(pos), pos};
            pos = closeOf_[static_cast<std::size_t>(pos)] + 1;
            return item;
        case tkName:
            if (pos + 1 < end && part_[static_cast<std::size_t>(pos + 1)].kind == tkOpen) {
                item = Item{ItemKind::Structure, pos + 1};
                pos = closeOf_[static_cast<std::size_t>(pos + 1)] + 1;
                return item;
            }
            item = Item{ItemKind::Atom, pos};
            break;
        case tkVariable:
            item = Item{ItemKind::Variable, pos};
            break;
        case tkNumber:
            item = Item{ItemKind::Number, pos};
            break;
        case tkDoubleQuoted:
            item = Item{ItemKind::DoubleQuoted, pos};
            break;
        case tkSingleQuoted:
            item = Item{ItemKind::SingleQuoted, pos};
            break;
        default:
            break;
    }
    // Tokens that are no item also advance pos by one, so loops that skip items of kind None still
    // come to an end.
    ++pos;
    return item;
}

// The element that starts at begin inside a pair closing at close: up to the next "," or
// "|" at the pair's own level.
TCoding::Element TCoding::elementAt(int32_t begin, int32_t close) const {
    // Commas inside nested pairs are not met here, since itemAt jumps over those pairs. The number
    // of items decides how the element is compiled: 0 is an empty argument that callers reject, 1
    // is a plain item held in first, and 2 or more make a sequence. The end is the position of the
    // separator or of close, which is why callers go on at end + 1.
    Element element;
    element.begin = begin;
    int32_t pos = begin;
    while (pos < close) {
        const uint16_t kind = part_[static_cast<std::size_t>(pos)].kind;
        if (kind == tkComma || kind == tkBar) break;
        const Item item = itemAt(pos, close);
        if (item.kind == ItemKind::None) continue;
        if (element.items++ == 0) element.first = item;
    }
    element.end = pos;
    return element;
}

// Splits a pair into at most kMaxPairs elements and returns how many were stored. bar reports that
// a "|" was passed; the list code then takes the last element as the tail.
int32_t TCoding::elementsOf(int32_t open, std::array<Element, kMaxPairs>& out, bool& bar) const {
    const int32_t close = closeOf_[static_cast<std::size_t>(open)];
    int32_t count = 0;
    bar = false;
    int32_t pos = open + 1;
    while (pos < close && count < kMaxPairs) {
        const Element element = elementAt(pos, close);
        out[static_cast<std::size_t>(count++)] = element;
        pos = element.end;
        if (pos < close) {
            if (part_[static_cast<std::size_t>(pos)].kind == tkBar) bar = true;
            ++pos;
        }
    }
    return count;
}

// ---- Goal code -----------------------------------------------------------------------------

// The cells of a single item as a whole goal or head argument: the same shape on both
// sides, with the put or the get opcodes.
struct ArgumentOps {
    machine::Op firstVariable, laterVariable, atom, number, doubleQuoted, singleQuoted;
};
// The initialisers are positional and of one type, so they must keep the order of the fields: a
// swapped pair would still compile.
constexpr ArgumentOps kGoalArgument{machine::Op::put_variable,  machine::Op::put_value,
                                    machine::Op::put_atom,      machine::Op::put_number,
                                    machine::Op::put_dq_string, machine::Op::put_sq_string};
constexpr ArgumentOps kHeadArgument{machine::Op::get_variable,  machine::Op::get_value,
                                    machine::Op::get_atom,      machine::Op::get_number,
                                    machine::Op::get_dq_string, machine::Op::get_sq_string};

// Emits the single cell for a simple argument. Structures, lists and groups fall through without a
// cell, so callers send those to buildPair or matchPair. For a variable, symbol is a name slot and
// has to be turned into a register first.
void TCoding::argumentCell(const Item& item, int32_t argument, bool head) {
    const ArgumentOps& ops = head ? kHeadArgument : kGoalArgument;
    const int32_t symbol = symbol_[static_cast<std::size_t>(item.pos)];
    const auto a = static_cast<uint16_t>(argument);
    switch (item.kind) {
        case ItemKind::Variable: {
            bool first = false;
            const int32_t reg = variableRegister(symbol, first);
            addCell(first ? ops.firstVariable : ops.laterVariable, reg, a);
            break;
        }
        case ItemKind::Atom:
            addCell(ops.atom, symbol, a);
            break;
        case ItemKind::Number:
            addCell(ops.number, symbol, a);
            break;
        case ItemKind::DoubleQuoted:
            addCell(ops.doubleQuoted, symbol, a);
            break;
        case ItemKind::SingleQuoted:
            addCell(ops.singleQuoted, symbol, a);
            break;
        default:
            break;
    }
}

void TCoding::putArgument(const Item& item, int32_t argument) { argumentCell(item, argument, false); }

void TCoding::setItem(const Item& item) {
    const int32_t symbol = symbol_[static_cast<std::size_t>(item.pos)];
    switch (item.kind) {
        case ItemKind::Variable: {
            bool first = false;
            const int32_t reg = variableRegister(symbol, first);
            addCell(first ? Op::set_variable : Op::set_value, reg);
            break;
        }
        case ItemKind::Atom:
            addCell(Op::set_atom, symbol);
            break;
        case ItemKind::Number:
            addCell(Op::set_number, symbol);
            break;
        case ItemKind::DoubleQuoted:
            addCell(Op::set_string, symbol, operandOf(StringKind::DoubleQuoted));
            break;
        case ItemKind::SingleQuoted:
            addCell(Op::set_string, symbol, operandOf(StringKind::SingleQuoted));
            break;
        case ItemKind::Structure:
        case ItemKind::List:
        case ItemKind::Group:
            // A nested pair is only referred to here. It must already have been built into a
            // temporary, since pairReg_ is where buildPair leaves the register.
            addCell(Op::set_value, pairReg_[static_cast<std::size_t>(item.pos)]);
            break;
        case ItemKind::None:
            break;
    }
}

// An element of several items is looked up by its first token in seqReg_, which buildSequence
// fills; buildOwnSequences therefore runs before the pair's own cells.
void TCoding::setElement(const Element& element) {
    if (element.items == 1)
        setItem(element.first);
    else
        addCell(Op::set_value, seqReg_[static_cast<std::size_t>(element.begin)]);
}

// Emits put_seq, one set cell per item and set_end with the item count: three items give five
// cells. Pairs among the items must have been built before, because setItem only refers to their
// registers. In Space::A the sequence takes the next argument number; otherwise it takes a
// temporary, recorded for setElement.
bool TCoding::buildSequence(const Element& element, Space into) {
    const int32_t reg = into == Space::A ? ++argCounter_ : newTemp();
    addCell(Op::put_seq, reg, operandOf(into));
    int32_t pos = element.begin;
    while (pos < element.end) {
        const Item item = itemAt(pos, element.end);
        if (item.kind != ItemKind::None) setItem(item);
    }
    addCell(Op::set_end, element.items);
    if (into == Space::X) seqReg_[static_cast<std::size_t>(element.begin)] = reg;
    return !errorReported_;
}

// The elements of a pair that are operator sequences go into temporaries first.
bool TCoding::buildOwnSequences(int32_t open) {
    const int32_t close = closeOf_[static_cast<std::size_t>(open)];
    int32_t pos = open + 1;
    while (pos < close) {
        const Element element = elementAt(pos, close);
        // Building these ahead keeps the set cells of the enclosing pair in one run behind its put
        // cell.
        if (element.items >= 2 && !buildSequence(element, Space::X)) return false;
        pos = element.end + 1;
    }
    return true;
}

// Builds one structure, group or list from parts that already sit in registers. It does not
// descend into nested pairs: compileGoal has to call it for inner pairs first. With Space::A it
// uses up one argument number, otherwise a temporary that is noted in pairReg_ for the enclosing
// term.
bool TCoding::buildPair(int32_t open, Space into) {
    const uint16_t space = operandOf(into);
    const int32_t close = closeOf_[static_cast<std::size_t>(open)];
    const ItemKind kind = pairKind(open);
    if (!buildOwnSequences(open)) return false;

    int32_t reg = 0;
    if (kind == ItemKind::Structure || kind == ItemKind::Group) {
        reg = into == Space::A ? ++argCounter_ : newTemp();
        // The structure cell needs its operands for the functor and the register, so the register
        // space is expressed by the opcode. The group and list cells have an operand left to carry
        // it.
        if (kind == ItemKind::Structure)
            addCell(into == Space::A ? Op::put_structure : Op::put_structure_x,
                    symbol_[static_cast<std::size_t>(open - 1)], static_cast<uint16_t>(reg));
        else
            addCell(Op::put_group, reg, space);
        int32_t count = 0;
        for (int32_t pos = open + 1; pos < close;) {
            const Element element = elementAt(pos, close);
            if (element.items == 0) return fail("Error: empty argument");
            setElement(element);
            ++count;
            pos = element.end + 1;
        }
        if (kind == ItemKind::Group) addCell(Op::set_end, count);
    } else if (close == open + 1) {
        reg = into == Space::A ? ++argCounter_ : newTemp();
        addCell(Op::put_nil, reg, space);
    } else {
        // A list is built from its last element back to its first.
        bool bar = false;
        // listElements_ is a shared buffer. It stays valid through the loop below because
        // setElement emits references only and never starts another list.
        int32_t count = elementsOf(open, listElements_, bar);
        for (int32_t k = 0; k < count; ++k)
            if (listElements_[static_cast<std::size_t>(k)].items == 0) return fail("Error: empty argument");
        // A bar without an element behind it marks no tail. Left set with one element, it would
        // make elements 0, and the loop would emit no list cell at all.
        if (count < 2) bar = false;
        const int32_t elements = bar ? count - 1 : count;
        // The tail of the last element: the item after "|", or [] in a temporary.
        bool tailIsElement = bar;
        int32_t tailReg = 0;
        if (!bar) {
            tailReg = newTemp();
            addCell(Op::put_nil, tailReg, operandOf(Space::X));
        }
        // For [a,b] with the tail [] in t1, this emits a list t2 of b and t1, then the result of a
        // and t2. For [a,b|T] count is 3 and elements is 2: the first pass joins b with T, and the
        // second joins a with that list. Only the pass for k = 0 writes to the requested space, as
        // the other cells are inner tails.
        for (int32_t k = elements - 1; k >= 0; --k) {
            reg = (k == 0 && into == Space::A) ? ++argCounter_ : newTemp();
            const uint16_t cellSpace = k == 0 ? space : operandOf(Space::X);
            addCell(Op::put_list, reg, cellSpace);
            setElement(listElements_[static_cast<std::size_t>(k)]);
            if (tailIsElement)
                setElement(listElements_[static_cast<std::size_t>(count - 1)]);
            else
                addCell(Op::set_value, tailReg);
            tailIsElement = false;
            tailReg = reg;
        }
    }
    if (into == Space::X) pairReg_[static_cast<std::size_t>(open)] = reg;
    return !errorReported_;
}

// Compiles a goal as the cells that load its arguments, followed by one call cell. Token 1 is the
// name and token 2 its parenthesis; a part of two tokens or fewer has no arguments and goes
// straight to the call. Each argument must raise argCounter_ exactly once, whether here or inside
// buildPair or buildSequence, or the arguments after it land in the wrong place.
bool TCoding::compileGoal() {
    int32_t arity = 0;
    if (partLen_ > 2) {
        const int32_t own = 2;  // the goal's own "(", checked by the parser
        if (part_[own].kind != tkOpen) return fail("Syntax Error: some item not inside parentheses");
        const int32_t close = closeOf_[static_cast<std::size_t>(own)];
        arity = argCount_[static_cast<std::size_t>(own)];
        // Structures nested two levels or more inside the goal are built first, innermost
        // first, into temporaries.
        for (int32_t k = 0; k < pairCount_; ++k) {
            const int32_t open = closeOrder_[static_cast<std::size_t>(k)];
            if (depthOf_[static_cast<std::size_t>(open)] >= 3 && !buildPair(open, Space::X)) return false;
        }
        for (int32_t pos = own + 1; pos < close;) {
            const Element element = elementAt(pos, close);
            if (element.items == 0) return fail("Error: empty argument");
            if (element.items == 1) {
                const Item& item = element.first;
                if (item.kind == ItemKind::Structure || item.kind == ItemKind::List ||
                    item.kind == ItemKind::Group) {
                    if (!buildPair(item.pos, Space::A)) return false;
                } else {
                    putArgument(item, ++argCounter_);
                }
            } else {
                // Pairs directly inside a sequence have depth 2, so the loop above left them out.
                // They go into temporaries here because the argument number belongs to the
                // sequence as a whole.
                for (int32_t at = element.begin; at < element.end;) {
                    const Item item = itemAt(at, element.end);
                    if ((item.kind == ItemKind::Structure || item.kind == ItemKind::List ||
                         item.kind == ItemKind::Group) &&
                        !buildPair(item.pos, Space::X))
                        return false;
                }
                if (!buildSequence(element, Space::A)) return false;
            }
            if (errorReported_) return false;
            pos = element.end + 1;
        }
    }
    // Built-ins are tried first, so a built-in's name and arity never compile to an ordinary call.
    // Otherwise symbol_[1] holds the predicate index from internPart.
    if (!EmitBuiltinCall(part_[1].view(), arity)) addCell(Op::call, symbol_[1], static_cast<uint16_t>(arity));
    return !errorReported_;
}

// ---- Head code ------------------------------------------------------------------------------

void TCoding::getArgument(const Item& item, int32_t argument) { argumentCell(item, argument, true); }

// The head's counterpart of setItem, with the order turned round: a goal builds inner pairs before
// outer ones, whereas a head takes the outer term apart first and leaves inner pairs for later.
void TCoding::unifyItem(const Item& item) {
    const int32_t symbol = symbol_[static_cast<std::size_t>(item.pos)];
    switch (item.kind) {
        case ItemKind::Variable: {
            bool first = false;
            const int32_t reg = variableRegister(symbol, first);
            addCell(first ? Op::unify_variable : Op::unify_value, reg);
            break;
        }
        case ItemKind::Atom:
            addCell(Op::unify_atom, symbol);
            break;
        case ItemKind::Number:
            addCell(Op::unify_number, symbol);
            break;
        case ItemKind::DoubleQuoted:
            addCell(Op::unify_string, symbol, operandOf(StringKind::DoubleQuoted));
            break;
        case ItemKind::SingleQuoted:
            addCell(Op::unify_string, symbol, operandOf(StringKind::SingleQuoted));
            break;
        case ItemKind::Structure:
        case ItemKind::List:
        case ItemKind::Group: {
            // Bound to a temporary now, matched from it after the head's arguments.
            const int32_t reg = newTemp();
            addCell(Op::unify_variable, reg);
            pairReg_[static_cast<std::size_t>(item.pos)] = reg;
            break;
        }
        case ItemKind::None:
            break;
    }
}

void TCoding::unifyElement(const Element& element) {
    if (element.items == 1) {
        unifyItem(element.first);
        return;
    }
    // The sequence is not matched on the spot, since its cells would cut into the run of unify
    // cells of the enclosing pair. matchOwnSequences picks the register up from seqReg_ after that
    // run.
    const int32_t reg = newTemp();
    addCell(Op::unify_variable, reg);
    seqReg_[static_cast<std::size_t>(element.begin)] = reg;
}

// Mirrors buildSequence: get_seq, one unify cell per item, then unify_end with the item count. A
// pair among the items is only bound to a temporary here, and compileHead matches it later.
void TCoding::matchSequence(const Element& element, int32_t reg, Space space) {
    addCell(Op::get_seq, reg, operandOf(space));
    int32_t pos = element.begin;
    while (pos < element.end) {
        const Item item = itemAt(pos, element.end);
        if (item.kind != ItemKind::None) unifyItem(item);
    }
    addCell(Op::unify_end, element.items);
}

// The operator sequences among a pair's elements, each matched from the temporary that
// its unify cell bound.
void TCoding::matchOwnSequences(int32_t open) {
    const int32_t close = closeOf_[static_cast<std::size_t>(open)];
    for (int32_t pos = open + 1; pos < close;) {
        const Element element = elementAt(pos, close);
        if (element.items >= 2)
            matchSequence(element, seqReg_[static_cast<std::size_t>(element.begin)], Space::X);
        pos = element.end + 1;
    }
}

// Matches one pair against a register. Nested pairs are bound to temporaries rather than entered,
// so listElements_ is not overwritten while a list is being walked, and compileHead's last loop
// finishes them.
bool TCoding::matchPair(int32_t open, int32_t reg, Space space) {
    const uint16_t sel = operandOf(space);
    const int32_t close = closeOf_[static_cast<std::size_t>(open)];
    const ItemKind kind = pairKind(open);
    if (kind == ItemKind::Structure || kind == ItemKind::Group) {
        if (kind == ItemKind::Structure)
            addCell(space == Space::A ? Op::get_structure : Op::get_structure_x,
                    symbol_[static_cast<std::size_t>(open - 1)], static_cast<uint16_t>(reg));
        else
            addCell(Op::get_group, reg, sel);
        int32_t count = 0;
        for (int32_t pos = open + 1; pos < close;) {
            const Element element = elementAt(pos, close);
            if (element.items == 0) return fail("Error: empty argument");
            unifyElement(element);
            ++count;
            pos = element.end + 1;
        }
        if (kind == ItemKind::Group) addCell(Op::unify_end, count);
    } else if (close == open + 1) {
        addCell(Op::get_nil, reg, sel);
    } else {
        bool bar = false;
        const int32_t count = elementsOf(open, listElements_, bar);
        for (int32_t k = 0; k < count; ++k)
            if (listElements_[static_cast<std::size_t>(k)].items == 0) return fail("Error: empty argument");
        // As in buildPair, a lone element with a bar is treated as a list without a tail;
        // otherwise elements would be 0 and get_list would have no unify cells.
        if (count < 2) bar = false;
        const int32_t elements = bar ? count - 1 : count;
        addCell(Op::get_list, reg, sel);
        // Lists are matched front to back, unlike in buildPair. For [a,b|T] the cells are
        // get_list, a, a temporary for the rest, get_list on that temporary, b, T. For [a] the
        // rest goes into a temporary that get_nil then checks.
        for (int32_t k = 0; k < elements; ++k) {
            unifyElement(listElements_[static_cast<std::size_t>(k)]);
            if (k < elements - 1) {
                const int32_t next = newTemp();
                addCell(Op::unify_variable, next);
                addCell(Op::get_list, next, 2);
            } else if (!bar) {
                const int32_t last = newTemp();
                addCell(Op::unify_variable, last);
                addCell(Op::get_nil, last, 2);
            } else {
                unifyElement(listElements_[static_cast<std::size_t>(count - 1)]);
            }
        }
    }
    // Sequences inside groups and lists are matched like those of structures, so that
    // a head never accepts anything in their place.
    matchOwnSequences(open);
    return !errorReported_;
}

// Compiles the head in two passes: first each argument from its own register, then the pairs that
// the first pass put into temporaries. A head of two tokens or fewer has no arguments and needs no
// cells.
bool TCoding::compileHead() {
    if (partLen_ <= 2) return true;
    const int32_t own = 2;
    if (part_[own].kind != tkOpen) return fail("Syntax Error: some item not inside parentheses");
    const int32_t close = closeOf_[static_cast<std::size_t>(own)];
    for (int32_t pos = own + 1; pos < close;) {
        const Element element = elementAt(pos, close);
        if (element.items == 0) return fail("Error: empty argument");
        // The number is taken once here for all kinds of argument, as the match functions do not
        // advance argCounter_ the way the goal builders do with Space::A.
        const int32_t argument = ++argCounter_;
        if (element.items == 1) {
            const Item& item = element.first;
            if (item.kind == ItemKind::Structure || item.kind == ItemKind::List ||
                item.kind == ItemKind::Group) {
                if (!matchPair(item.pos, argument, Space::A)) return false;
            } else {
                getArgument(item, argument);
            }
        } else {
            matchSequence(element, argument, Space::A);
        }
        if (errorReported_) return false;
        pos = element.end + 1;
    }
    // Then every pair bound to a temporary, outer before inner, so that each temporary is
    // bound before it is matched.
    for (int32_t k = 0; k < pairCount_; ++k) {
        const int32_t open = openOrder_[static_cast<std::size_t>(k)];
        // Register 0 marks a pair already matched directly as an argument. The value is read anew
        // on each turn because matchPair may bind further pairs, which open later and so are still
        // ahead in openOrder_. In h(f(g(X))) matching f as argument 1 binds g(X) to a temporary,
        // and this loop then matches g from it.
        const int32_t reg = pairReg_[static_cast<std::size_t>(open)];
        if (reg != 0 && !matchPair(open, reg, Space::X)) return false;
    }
    return !errorReported_;
}

}  // namespace vek::compiler
