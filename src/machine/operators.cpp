// The operator table with its hash index, and ParseSequence: operator sequences parsed
// into expression trees with an explicit task stack.
#include "machine/operators.h"

#include <unordered_set>

#include "machine/engine.h"

namespace vek::machine {

// ---- Operator table ---------------------------------------------------------------------

namespace {

struct InitialOperator {
    OperatorClass kind;
    std::string_view name;
    int16_t arity;
    int32_t precedence;
    char left;
    char right;
};

constexpr InitialOperator kInitialOperators[] = {
    {OperatorClass::Operator, "+", 2, 500, 'y', 'y'},
    {OperatorClass::Operator, "-", 2, 500, 'y', 'y'},
    {OperatorClass::Operator, "+", 1, 200, 0, 'y'},
    {OperatorClass::Operator, "-", 1, 200, 0, 'y'},
    {OperatorClass::Operator, "*", 2, 400, 'y', 'y'},
    {OperatorClass::Operator, "/", 2, 400, 'y', 'y'},
    {OperatorClass::Operator, "mod", 2, 300, 'x', 'x'},
    {OperatorClass::Operator, "div", 2, 300, 'x', 'x'},
    {OperatorClass::Function, "sin", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "cos", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "ln", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "exp", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "abs", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "sqr", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "sqrt", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "arctan", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "floor", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "char", 1, 300, 'x', 'x'},
    {OperatorClass::Function, "val", 1, 300, 'x', 'x'},
};
static_assert(std::size(kInitialOperators) == kInitialOperatorCount);

// The upper-cased name (cut to 32 bytes) in a caller's buffer.
std::string_view upperName(std::string_view name, char (&buffer)[store::kNameLength]) {
    if (name.size() > store::kNameLength) name = name.substr(0, store::kNameLength);
    for (std::size_t i = 0; i < name.size(); ++i)
        buffer[i] = store::upperAscii(name[i]);
    return {buffer, name.size()};
}

const OperatorEntry kEmptyEntry{};

}  // namespace

OperatorTable::OperatorTable() {
    reset();
}

void OperatorTable::reset() {
    entries_.assign(1, OperatorEntry{});
    ++generation_;
    byName_.clear();
    for (const InitialOperator& initial : kInitialOperators) {
        AddOperator(OperatorEntry{initial.kind, store::Name(initial.name), initial.arity, initial.precedence,
                                  initial.left, initial.right});
    }
}

int32_t OperatorTable::AddOperator(const OperatorEntry& entry) {
    if (count() >= kMaxOperators) return 0;
    entries_.push_back(entry);
    ++generation_;
    const int32_t index = count();
    byName_[store::upperKey(entry.name.view())].push_back(index);
    return index;
}

FoundOperator OperatorTable::FindOperator(std::string_view name, int32_t arityFilter) const {
    char buffer[store::kNameLength] = {};
    const auto found = byName_.find(upperName(name, buffer));
    if (found == byName_.end()) return {};
    for (const int32_t index : found->second) {
        const OperatorEntry& entry = entries_[static_cast<std::size_t>(index)];
        if (arityFilter <= 0 || entry.arity == arityFilter) return {index, entry.precedence, entry.arity};
    }
    return {};
}

const OperatorEntry& OperatorTable::Entry(int32_t index) const {
    if (index < 1 || index > count()) return kEmptyEntry;
    return entries_[static_cast<std::size_t>(index)];
}

std::string OperatorPrecedenceMessage(std::string_view name) {
    return "-- Operator " + std::string(name) + " precedence error --";
}

std::string NoOperandMessage(std::string_view name) {
    return "-- binary operator " + std::string(name) + " has no operand --";
}

// ---- ParseSequence ------------------------------------------------------------------------

namespace {

// One step of the parse: either parse a range of items into the node slot given, or
// leave a compound term that was being expanded.
struct ParseTask {
    int32_t start = 0;
    int32_t len = 0;
    int32_t maxPrecedence = 0;
    int32_t slot = -1;      // index in tree.children to receive the node, -1 for the root
    uint64_t leave = 0;     // nonzero: the path key to remove; the other fields are unused
    bool argument = false;  // a leaf of an unparsed argument (the children of val(...))
};

// Key of a compound term on the path of terms being expanded: its tag and address.
uint64_t pathKey(const Cell& cell, int32_t address) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(cell.tag)) << 32) | static_cast<uint32_t>(address);
}

// The parse's stacks, kept from parse to parse so that a parse does not allocate.
struct ParseScratch {
    std::vector<ParseTask> tasks;
    std::unordered_set<uint64_t> path;
    bool busy = false;

    void release() {
        tasks.clear();
        path.clear();
        if (tasks.capacity() > (1u << 16)) std::vector<ParseTask>().swap(tasks);
        if (path.bucket_count() > (1u << 16)) std::unordered_set<uint64_t>().swap(path);
        busy = false;
    }
};

thread_local ParseScratch kept;

class Parser {
  public:
    Parser(TEngine& engine, ExprTree& tree, ParseScratch& scratch)
        : engine_(engine), tree_(tree), tasks_(scratch.tasks), path_(scratch.path) {}

    int32_t run(int32_t start, int32_t len, int32_t maxPrecedence) {
        tasks_.push_back(ParseTask{start, len, maxPrecedence, -1, 0, false});
        while (!tasks_.empty()) {
            const ParseTask task = tasks_.back();
            tasks_.pop_back();
            if (task.leave != 0) {
                path_.erase(task.leave);
                continue;
            }
            parseTask(task);
        }
        return root_;
    }

  private:
    Cell itemAt(int32_t address) const {
        Cell item = engine_.heapAt(address);
        engine_.DerefCell(item);
        return item;
    }

    int32_t countItems(int32_t address) const {
        int32_t count = 0;
        while (address > 0 && !engine_.heapAt(address + count).is(Tag::EndMark))
            ++count;
        return count;
    }

    int32_t newNode(NodeKind kind, const Cell& cell) {
        ExprNode node;
        node.kind = kind;
        node.cell = cell;
        tree_.nodes.push_back(node);
        return static_cast<int32_t>(tree_.nodes.size()) - 1;
    }

    // Give a node its slot in the parent's child list (the root has none).
    void place(int32_t slot, int32_t id) {
        if (slot >= 0)
            tree_.children[static_cast<std::size_t>(slot)] = id;
        else
            root_ = id;
    }

    // Reserve count child slots for node id; the index of the first.
    int32_t reserveChildren(int32_t id, int32_t count) {
        const int32_t first = static_cast<int32_t>(tree_.children.size());
        tree_.children.resize(tree_.children.size() + static_cast<std::size_t>(count), -1);
        ExprNode& node = tree_.nodes[static_cast<std::size_t>(id)];
        node.firstChild = first;
        node.count = count;
        return first;
    }

    // Queue the parse of each child range, so that child 1 is parsed first (as a
    // recursive parse would, which fixes which error is reported first).
    void queueChild(int32_t slot, int32_t start, int32_t len, int32_t maxPrecedence, bool argument = false) {
        tasks_.push_back(ParseTask{start, len, maxPrecedence, slot, 0, argument});
    }

    // Enter a compound term: false when it is already being expanded (a term that
    // contains itself); otherwise it stays on the path until its children are done.
    bool enter(const Cell& cell, int32_t address) {
        const uint64_t key = pathKey(cell, address);
        if (!path_.insert(key).second) return false;
        tasks_.push_back(ParseTask{0, 0, 0, -1, key, false});
        return true;
    }

    int32_t errorLeaf(std::string_view message) {
        engine_.ErrorMessage = std::string(message);
        engine_.RaiseError();
        return newNode(NodeKind::Leaf, Cell::make(Tag::Atom, engine_.atoms.InternAtom(kOperatorErrorAtom)));
    }

    // Past the node limit: report it once and give every pending range the error leaf.
    bool overLimit(const ParseTask& task) {
        if (static_cast<int32_t>(tree_.nodes.size()) < kMaxExpressionNodes) return false;
        if (!tooLarge_) {
            tooLarge_ = true;
            engine_.runtimeError(kExpressionTooLarge);
        }
        place(task.slot,
              newNode(NodeKind::Leaf, Cell::make(Tag::Atom, engine_.atoms.InternAtom(kOperatorErrorAtom))));
        return true;
    }

    void parseTask(ParseTask task) {
        if (overLimit(task)) return;
        if (task.argument) {
            place(task.slot, newNode(NodeKind::Leaf, itemAt(task.start)));
            return;
        }
        // A nested sequence in a single item is parsed in place with the same maximum.
        for (;;) {
            if (task.len <= 1) {
                const Cell item = itemAt(task.start);
                if (item.is(Tag::OpSeq) && enter(item, item.value)) {
                    task.start = item.value;
                    task.len = countItems(item.value);
                    continue;
                }
            }
            break;
        }

        // Find the principal operator: the highest precedence, the rightmost among equals.
        const OperatorTable& operators = engine_.operators;
        FoundOperator best;
        int32_t bestPosition = 0;
        Cell bestAtom;
        const int32_t end = task.start + task.len - 1;
        for (int32_t j = end; j >= task.start; --j) {
            const Cell item = itemAt(j);
            if (!item.is(Tag::Atom)) continue;
            const std::string_view name = engine_.atoms.AtomName(item.value);
            const bool sign = name == "+" || name == "-";
            const FoundOperator found = operators.FindOperator(name, sign && j == task.start ? 1 : 0);
            if (found.index == 0) continue;
            if (found.precedence > best.precedence) {
                best = found;
                bestPosition = j;
                bestAtom = item;
            }
            if (found.precedence > task.maxPrecedence) {
                place(task.slot, errorLeaf(OperatorPrecedenceMessage(name)));
                return;
            }
        }

        if (best.index != 0) {
            parseOperator(task, best, bestPosition, bestAtom);
            return;
        }
        parseOperand(task);
    }

    void parseOperator(const ParseTask& task, const FoundOperator& best, int32_t k, const Cell& atom) {
        const OperatorEntry& entry = engine_.operators.Entry(best.index);
        const std::string_view name = engine_.atoms.AtomName(atom.value);
        const int32_t end = task.start + task.len - 1;
        // An operator standing alone is the atom itself.
        if (task.len == 1) {
            place(task.slot, newNode(NodeKind::Leaf, atom));
            return;
        }
        if (best.arity == 2) {
            if (k == task.start || k == end) {
                place(task.slot, errorLeaf(NoOperandMessage(name)));
                return;
            }
            const int32_t id = newNode(NodeKind::Operator, atom);
            tree_.nodes[static_cast<std::size_t>(id)].op = best.index;
            place(task.slot, id);
            const int32_t first = reserveChildren(id, 2);
            const int32_t leftMax = entry.leftType == 'x' ? best.precedence - 1 : best.precedence;
            const int32_t rightMax = entry.rightType == 'x' ? best.precedence - 1 : best.precedence;
            queueChild(first + 1, k + 1, end - k, rightMax);
            queueChild(first, task.start, k - task.start, leftMax);
            return;
        }
        if (k != task.start && k != end) {
            place(task.slot, errorLeaf(kOperatorPrecedenceError));
            return;
        }
        const int32_t id = newNode(NodeKind::Operator, atom);
        ExprNode& node = tree_.nodes[static_cast<std::size_t>(id)];
        node.op = best.index;
        place(task.slot, id);
        const int32_t first = reserveChildren(id, 1);
        if (k == task.start) {
            tree_.nodes[static_cast<std::size_t>(id)].fixity = Fixity::Prefix;
            // The operand's maximum comes from the maximum passed in, not from the
            // operator's own precedence.
            queueChild(first, task.start + 1, task.len - 1,
                       entry.rightType == 'x' ? task.maxPrecedence - 1 : task.maxPrecedence);
        } else {
            tree_.nodes[static_cast<std::size_t>(id)].fixity = Fixity::Postfix;
            queueChild(first, task.start, task.len - 1,
                       entry.leftType == 'x' ? task.maxPrecedence - 1 : task.maxPrecedence);
        }
    }

    // No operator among the items: a single term, or items written side by side.
    void parseOperand(const ParseTask& task) {
        if (task.len >= 2) {
            // Items side by side (the rows of a matrix): a new sequence of their copies.
            const int32_t first = engine_.H + 2;
            engine_.PushCell(Cell::make(Tag::OpSeq, first));
            for (int32_t i = 0; i < task.len; ++i)
                engine_.PushCell(engine_.heapAt(task.start + i));
            engine_.PushCell(Cell::make(Tag::EndMark, task.len));
            const int32_t id = newNode(NodeKind::Compound, Cell::make(Tag::OpSeq, first));
            place(task.slot, id);
            const int32_t slots = reserveChildren(id, task.len);
            for (int32_t i = task.len - 1; i >= 0; --i)
                queueChild(slots + i, first + i, 1, 1200);
            return;
        }
        const Cell item = itemAt(task.start);
        switch (item.kind()) {
            case Tag::Struct: {
                if (!enter(item, item.value)) break;
                const Cell functor = engine_.heapAt(item.value);
                const int32_t arity = functor.value > 0 ? functor.value : 0;
                const store::ClauseEntry entry = engine_.registry.ReadEntry(functor.tag);
                const std::string_view name = entry.name.view();
                const int32_t id = newNode(NodeKind::Compound, functor);
                tree_.nodes[static_cast<std::size_t>(id)].op = engine_.operators.FindOperator(name, 0).index;
                place(task.slot, id);
                const int32_t slots = reserveChildren(id, arity);
                // The arguments of val are taken as they are: val(a) asks for the code of
                // the character a, not for the value of a.
                const bool unparsed = name == "val";
                for (int32_t i = arity; i >= 1; --i)
                    queueChild(slots + i - 1, item.value + i, 1, 1200, unparsed);
                return;
            }
            case Tag::Group: {
                if (!enter(item, item.value)) break;
                const int32_t count = countItems(item.value);
                const int32_t id = newNode(NodeKind::Compound, item);
                place(task.slot, id);
                const int32_t slots = reserveChildren(id, count);
                for (int32_t i = count - 1; i >= 0; --i)
                    queueChild(slots + i, item.value + i, 1, 1200);
                return;
            }
            default:
                break;
        }
        place(task.slot, newNode(NodeKind::Leaf, item));
    }

    TEngine& engine_;
    ExprTree& tree_;
    std::vector<ParseTask>& tasks_;
    std::unordered_set<uint64_t>& path_;
    int32_t root_ = 0;
    bool tooLarge_ = false;
};

}  // namespace

int32_t ParseSequence(TEngine& engine, ExprTree& tree, int32_t start, int32_t len, int32_t maxPrecedence) {
    if (kept.busy) {
        ParseScratch own;
        return Parser(engine, tree, own).run(start, len, maxPrecedence);
    }
    kept.busy = true;
    const int32_t root = Parser(engine, tree, kept).run(start, len, maxPrecedence);
    kept.release();
    return root;
}

}  // namespace vek::machine
