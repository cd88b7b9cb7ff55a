// Heap operations of the term inspection built-ins: item counts, flattening and building
// of operator sequences, lists built from and copied into consecutive cells, and the
// segments and principal operator of a sequence.
#include <unordered_set>
#include <vector>

#include "machine/builtins/term_inspection.h"

namespace vek::machine {

namespace {

// The next pair after the pair whose head is at address, or 0 when the tail is no pair.
int32_t nextPair(const TEngine& engine, int32_t address) {
    Cell tail = engine.heapAt(address + 1);
    engine.DerefCell(tail);
    return tail.is(Tag::ListPair) && tail.value >= 1 ? tail.value : 0;
}

// Visits the pairs of a list in order, stopping at its end or where the tails lead back
// to a pair already visited.
template <typename Visit>
void forEachPair(const TEngine& engine, int32_t address, Visit visit) {
    std::unordered_set<int32_t> seen;
    for (int32_t pair = address; pair >= 1 && seen.insert(pair).second; pair = nextPair(engine, pair))
        if (!visit(pair)) return;
}

// The operator-table entry of an atom cell, or nullptr.
const OperatorEntry* operatorOf(const TEngine& engine, const Cell& cell, int32_t arityFilter) {
    if (!cell.is(Tag::Atom)) return nullptr;
    const FoundOperator found = engine.operators.FindOperator(engine.atoms.AtomName(cell.value), arityFilter);
    return found.index == 0 ? nullptr : &engine.operators.Entry(found.index);
}

bool isSign(const TEngine& engine, const Cell& atom) {
    const std::string_view name = engine.atoms.AtomName(atom.value);
    return name == "+" || name == "-";
}

bool hasSide(char type) {
    return type == 'x' || type == 'y';
}

}  // namespace

int32_t ItemCount(const TEngine& engine, int32_t address) {
    if (address < 1) return 0;
    int32_t count = 0;
    // Above the heap top every read is an end marker, so the scan always ends.
    while (!engine.heapAt(address + count).is(Tag::EndMark))
        ++count;
    return count;
}

bool HasNestedSequence(const TEngine& engine, int32_t address) {
    if (address < 1) return false;
    for (Cell item = engine.heapAt(address); !item.is(Tag::EndMark); item = engine.heapAt(++address))
        if (item.is(Tag::OpSeq)) return true;
    return false;
}

int32_t FlattenInto(TEngine& engine, int32_t address) {
    struct Level {
        int32_t start;
        int32_t next;
    };
    std::vector<Level> levels{{address, address}};
    std::unordered_set<int32_t> open{address};
    int32_t count = 0;
    while (!levels.empty()) {
        if (engine.ErrorRaised) return -1;
        const Cell item = engine.heapAt(levels.back().next);
        if (item.is(Tag::EndMark)) {
            open.erase(levels.back().start);
            levels.pop_back();
            continue;
        }
        ++levels.back().next;
        if (item.is(Tag::OpSeq)) {
            if (!open.insert(item.value).second) return -1;
            levels.push_back({item.value, item.value});
            continue;
        }
        engine.PushCell(item);
        ++count;
    }
    return count;
}

Cell BuildSequence(TEngine& engine, int32_t address, int32_t n, Tag tag) {
    const Cell sequence = Cell::make(tag, engine.H + 2);
    engine.PushCell(sequence);
    for (int32_t i = 0; i < n; ++i) {
        const Cell item = engine.heapAt(address + i);
        if (item.is(Tag::EndMark)) {
            engine.runtimeError(kUnrecoverableHeapError);
            return sequence;
        }
        engine.PushCell(item);
    }
    engine.PushCell(Cell::make(Tag::EndMark, n));
    return sequence;
}

Cell BuildList(TEngine& engine, int32_t address, int32_t n) {
    if (n <= 0) {
        engine.PushCell(Cell::make(Tag::Nil, engine.H + 1));
        return engine.heapAt(engine.H);
    }
    const int32_t first = engine.H + 1;
    for (int32_t i = 0; i < n; ++i) {
        engine.PushCell(engine.heapAt(address + i));
        // The tail: the next pair, whose head is pushed right after it, or the end.
        if (i + 1 < n)
            engine.PushCell(Cell::make(Tag::ListPair, engine.H + 2));
        else
            engine.PushCell(Cell::make(Tag::Nil, engine.H + 1));
    }
    return Cell::make(Tag::ListPair, first);
}

CopiedItems CopyListItems(TEngine& engine, int32_t address) {
    CopiedItems copied{engine.H + 1, 0};
    forEachPair(engine, address, [&](int32_t pair) {
        engine.PushCell(engine.heapAt(pair));
        ++copied.count;
        return !engine.ErrorRaised;
    });
    return copied;
}

int32_t ListLength(const TEngine& engine, int32_t address) {
    int32_t length = 0;
    forEachPair(engine, address, [&](int32_t) {
        ++length;
        return true;
    });
    return length;
}

int32_t NthListItem(const TEngine& engine, int32_t address, int32_t n) {
    int32_t reached = 0;
    int32_t position = 0;
    forEachPair(engine, address, [&](int32_t pair) {
        reached = pair;
        return ++position < n;
    });
    return reached;
}

int32_t SegmentCount(const TEngine& engine, int32_t address, int32_t count) {
    if (count <= 0) return 0;
    int32_t segments = 1;
    bool startsSegment = true;  // item j is the first of its segment
    for (int32_t j = 0; j + 1 < count; ++j) {
        const Cell item = engine.heapAt(address + j);
        const Cell following = engine.heapAt(address + j + 1);
        const int32_t filter = item.is(Tag::Atom) && startsSegment && isSign(engine, item) ? 1 : 0;
        const OperatorEntry* right = operatorOf(engine, item, filter);
        const OperatorEntry* left = operatorOf(engine, following, 0);
        const bool wantsRight = right != nullptr && hasSide(right->rightType);
        const bool wantsLeft = left != nullptr && hasSide(left->leftType);
        startsSegment = wantsRight == wantsLeft;
        if (startsSegment) ++segments;
    }
    return segments;
}

int32_t PrincipalOperator(const TEngine& engine, int32_t address, int32_t count) {
    int32_t best = -1;
    int32_t bestPrecedence = 0;
    for (int32_t j = count - 1; j >= 0; --j) {
        Cell item = engine.heapAt(address + j);
        engine.DerefCell(item);
        if (!item.is(Tag::Atom)) continue;
        const int32_t filter = j == 0 && isSign(engine, item) ? 1 : 0;
        const FoundOperator found = engine.operators.FindOperator(engine.atoms.AtomName(item.value), filter);
        if (found.index == 0) continue;
        if (best < 0 || found.precedence > bestPrecedence) {
            best = j;
            bestPrecedence = found.precedence;
        }
    }
    return best;
}

}  // namespace vek::machine
