// Unification with the unification stack, binding and the trail condition. Nothing here
// recurses: nested terms go through the unification stack, nested operator sequences
// through an explicit stack.
#include <unordered_set>
#include <vector>

#include "machine/engine.h"

namespace vek::machine {

namespace {

bool isListKind(const Cell& cell) {
    return cell.is(Tag::ListPair) || cell.is(Tag::Nil);
}
bool isStringKind(const Cell& cell) {
    return cell.is(Tag::DqString) || cell.is(Tag::SqString);
}
// Cells that unify with an unbound variable by being copied: no variable, no compound
// term, no end mark.
bool isConstantKind(const Cell& cell) {
    return cell.is(Tag::Atom) || cell.is(Tag::Number) || cell.is(Tag::Nil) || isStringKind(cell);
}

}  // namespace

bool TEngine::Bind(int32_t first, int32_t second) {
    const Cell a = heapAt(first);
    const Cell b = heapAt(second);
    if (a.is(Tag::EndMark) || b.is(Tag::EndMark)) return false;
    const bool sameConstantKind = (a.is(Tag::Atom) && b.is(Tag::Atom)) ||
                                  (a.is(Tag::Number) && b.is(Tag::Number)) ||
                                  (isListKind(a) && isListKind(b));
    if ((a.is(Tag::Ref) && (!b.is(Tag::Ref) || b.value < a.value)) || (first < second && sameConstantKind)) {
        WriteCell(first, b);
        TrailCheck(first);
    } else {
        WriteCell(second, a);
        TrailCheck(second);
    }
    return true;
}

int32_t TEngine::locate(Cell& cell) {
    if (cell.is(Tag::Ref)) {
        const int32_t address = DerefAddress(cell.value);
        cell = heapAt(address);
        return address;
    }
    // A value is compared through a heap copy, so that binding a variable to it has an
    // address to take the cell from.
    PushCell(cell);
    return H;
}

int32_t TEngine::countItems(int32_t address) const {
    if (address < 1) return 0;
    int32_t count = 0;
    // heapAt yields an end mark above the heap top, so the scan always ends.
    while (!heapAt(address + count).is(Tag::EndMark))
        ++count;
    return count;
}

bool TEngine::sequenceHasNested(int32_t address) const {
    if (address < 1) return false;
    for (Cell item = heapAt(address); !item.is(Tag::EndMark); item = heapAt(++address))
        if (item.is(Tag::OpSeq)) return true;
    return false;
}

int32_t TEngine::flattenSequence(int32_t address) {
    const int32_t start = H + 1;
    int32_t count = 0;
    // For each sequence being expanded: where it starts and its next item.
    struct Level {
        int32_t start;
        int32_t next;
    };
    std::vector<Level> levels{{address, address}};
    std::unordered_set<int32_t> open{address};
    while (!levels.empty()) {
        if (ErrorRaised) return 0;
        const Cell item = heapAt(levels.back().next);
        if (item.is(Tag::EndMark)) {
            open.erase(levels.back().start);
            levels.pop_back();
            continue;
        }
        ++levels.back().next;
        if (item.is(Tag::OpSeq)) {
            // A sequence that contains itself has no flat form.
            if (!open.insert(item.value).second) return 0;
            levels.push_back({item.value, item.value});
            continue;
        }
        PushCell(item);
        ++count;
    }
    PushCell(Cell::make(Tag::EndMark, count));
    return start;
}

void TEngine::pushItemPairs(int32_t first, int32_t second, int32_t count) {
    // From the end marks down to the first items, so the first items are unified first.
    for (int32_t i = count; i >= 0 && !ErrorRaised; --i) {
        PushPending(heapAt(second + i));
        PushPending(heapAt(first + i));
    }
}

bool TEngine::Unify(int32_t first, int32_t second) {
    if (!ErrorRaised) {
        const Cell a = heapAt(first), b = heapAt(second);
        // Two variable cells where one ends unbound: what the loop below does for them,
        // without the unification stack.
        if (a.is(Tag::Ref) && b.is(Tag::Ref)) {
            const int32_t x1 = DerefAddress(a.value), x2 = DerefAddress(b.value);
            if (x1 == x2) return true;
            if ((x1 > 0 && heapAt(x1).isUnboundAt(x1)) || heapAt(x2).is(Tag::Ref)) return Bind(x1, x2) && !ErrorRaised;
        }
        // A constant and a variable that ends unbound, in either order: the loop copies
        // the constant to the heap top (locate) and binds the variable to the copy.
        if (FastPaths && (a.is(Tag::Ref) != b.is(Tag::Ref))) {
            const Cell& constant = a.is(Tag::Ref) ? b : a;
            const int32_t variable = DerefAddress(a.is(Tag::Ref) ? a.value : b.value);
            if (isConstantKind(constant) && variable > 0 && heapAt(variable).isUnboundAt(variable)) {
                PushCell(constant);
                if (ErrorRaised) return false;
                bindTo(variable, constant);
                return true;
            }
        }
    }
    const int32_t base = PendTop;
    PushPending(heapAt(second));
    PushPending(heapAt(first));
    bool failed = false;
    while (!failed && PendTop > base && !ErrorRaised) {
        Cell c1 = PopPending();
        Cell c2 = PopPending();
        const int32_t x1 = locate(c1);
        const int32_t x2 = locate(c2);
        if (x1 == x2) continue;
        if (x1 > 0 && c1.isUnboundAt(x1)) {
            failed = !Bind(x1, x2);
            continue;
        }
        switch (c2.kind()) {
            case Tag::Ref:
                failed = !Bind(x1, x2);
                break;
            case Tag::Struct: {
                const Cell functor1 = heapAt(c1.value);
                if (!c1.is(Tag::Struct) || functor1 != heapAt(c2.value)) {
                    failed = true;
                    break;
                }
                for (int32_t i = functor1.value; i >= 1 && !ErrorRaised; --i) {
                    PushPending(heapAt(c2.value + i));
                    PushPending(heapAt(c1.value + i));
                }
                break;
            }
            case Tag::Atom:
                failed = c1 != c2;
                break;
            case Tag::ListPair:
                if (!c1.is(Tag::ListPair)) {
                    failed = true;
                    break;
                }
                PushPending(heapAt(c2.value + 1));
                PushPending(heapAt(c1.value + 1));
                PushPending(heapAt(c2.value));
                PushPending(heapAt(c1.value));
                break;
            case Tag::Nil:
                failed = !c1.is(Tag::Nil);
                break;
            case Tag::Number:
                failed =
                    !c1.is(Tag::Number) || numbers.NumberValue(c1.value) != numbers.NumberValue(c2.value);
                break;
            case Tag::OpSeq: {
                if (!c1.is(Tag::OpSeq)) {
                    failed = true;
                    break;
                }
                int32_t items1 = c1.value;
                int32_t items2 = c2.value;
                if (sequenceHasNested(items1)) items1 = flattenSequence(items1);
                if (items1 != 0 && sequenceHasNested(items2)) items2 = flattenSequence(items2);
                const int32_t count = countItems(items1);
                if (items1 == 0 || items2 == 0 || count != countItems(items2)) {
                    failed = true;
                    break;
                }
                pushItemPairs(items1, items2, count);
                break;
            }
            case Tag::EndMark:
                failed = !c1.is(Tag::EndMark);
                break;
            case Tag::DqString:
            case Tag::SqString:
                failed = !isStringKind(c1) ||
                         quoted.CompareQuoted(c1.value, c2.value,
                                              c1.is(Tag::DqString) && c2.is(Tag::DqString)) != 0;
                break;
            case Tag::Group: {
                const int32_t count = countItems(c2.value);
                if (!c1.is(Tag::Group) || countItems(c1.value) != count) {
                    failed = true;
                    break;
                }
                pushItemPairs(c1.value, c2.value, count);
                break;
            }
            case Tag::Empty:
                break;
        }
    }
    if (failed || ErrorRaised) PendTop = base;
    return !failed && !ErrorRaised;
}

}  // namespace vek::machine
