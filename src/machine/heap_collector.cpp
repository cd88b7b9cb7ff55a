// The heap collection: marks every heap cell that the machine can still reach from its
// roots, then gives back the pages of the heap's storage that hold no marked cell and
// lie below the lowest heap top the run can push from again. Cells never move, so every
// address (printed variable names, binding order, the trail's comparisons with HB, B and
// H) stays as it was; H counts on as before, and so does the heap's limit.
#include <algorithm>

#include "machine/engine.h"
#include "platform/memory_budget.h"

namespace vek::machine {

namespace {

constexpr std::size_t kMarkStackStart = 4096;

bool hasPointerTag(const Cell& cell) {
    switch (cell.kind()) {
        case Tag::Ref:
        case Tag::Struct:
        case Tag::ListPair:
        case Tag::OpSeq:
        case Tag::Group:
            return true;
        default:
            return false;
    }
}

}  // namespace

int32_t TEngine::lowestPushTop() const {
    // Saved heap tops only grow from the oldest choice point to B, and backtracking
    // never sets H below the oldest one's (H is at least every live choice point's saved
    // top). An alternative pair saves H, but resuming it leaves H as it is.
    int32_t top = H;
    for (int32_t b = B, steps = 0; b > 0; ++steps) {
        const int32_t n = choiceArgCount(b);
        top = std::min(top, ReadFrame(b + n + 6).tag);
        const int32_t previous = ReadFrame(b + n + 3).tag;
        // Frames link downwards; a chain that does not is damaged, and nothing is given
        // back.
        if (previous >= b || steps > localStored_) return 0;
        b = previous;
    }
    return std::max(top, 0);
}

void TEngine::scheduleCollection(int64_t liveCells) {
    if (!HeapCollection) {
        nextCollect_ = std::numeric_limits<int32_t>::max();
        return;
    }
    // The default step grows with what is live (twice it), so that marking costs a
    // bounded share of the pushes however much the program holds.
    const int64_t step = CollectEvery > 0 ? int64_t{CollectEvery} - 1 : std::max<int64_t>(kCollectStep, 2 * liveCells);
    nextCollect_ = static_cast<int32_t>(std::min<int64_t>(int64_t{H} + step, std::numeric_limits<int32_t>::max()));
}

bool TEngine::pushMark(int32_t address) {
    if (markTop_ + 1 >= markStack_.size() && !markStack_.grow(std::max(markStack_.size() * 2, kMarkStackStart)))
        return false;
    markStack_[++markTop_] = address;
    return true;
}

// Marks the cell at address; a cell that refers on is traced later. False when the
// marking cannot go on.
bool TEngine::markAddress(int32_t address) {
    const int32_t top = std::min(H, heapStored_);
    if (address < 1 || address > top) return true;
    uint64_t& word = heapMarks_[static_cast<std::size_t>(address) / 64];
    const uint64_t bit = uint64_t{1} << (static_cast<unsigned>(address) % 64);
    if ((word & bit) != 0) return true;
    word |= bit;
    ++markedCells_;
    return !hasPointerTag(heap_[static_cast<std::size_t>(address)]) || pushMark(address);
}

// Marks what a term cell refers to (not the cell itself). Any cell with a pointer tag
// counts, whatever it stands for: a raw frame word taken for a pointer only keeps
// garbage.
bool TEngine::traceCell(const Cell& cell) {
    const int32_t top = std::min(H, heapStored_);
    const int32_t value = cell.value;
    switch (cell.kind()) {
        case Tag::Ref:
            return markAddress(value);
        case Tag::Struct: {
            if (value < 1 || value > top) return true;
            // The functor cell is marked but not traced: its tag word is a registry
            // index. Its arguments are marked whether or not it was marked before (a
            // conservative root may have marked it alone).
            uint64_t& word = heapMarks_[static_cast<std::size_t>(value) / 64];
            const uint64_t bit = uint64_t{1} << (static_cast<unsigned>(value) % 64);
            if ((word & bit) == 0) ++markedCells_;
            word |= bit;
            const int32_t arity = std::clamp(heap_[static_cast<std::size_t>(value)].value, 0, top - value);
            for (int32_t i = 1; i <= arity; ++i)
                if (!markAddress(value + i)) return false;
            return true;
        }
        case Tag::ListPair:
            return markAddress(value) && (value < 1 || value >= top || markAddress(value + 1));
        case Tag::OpSeq:
        case Tag::Group:
            // The items up to and including the end mark that closes them.
            for (int32_t address = std::max(value, 1); value >= 1 && address <= top; ++address) {
                if (!markAddress(address)) return false;
                if (heap_[static_cast<std::size_t>(address)].is(Tag::EndMark)) break;
            }
            return true;
        default:
            return true;
    }
}

bool TEngine::noMarkIn(std::size_t first, std::size_t end) const {
    // The partial words at both ends, and the whole words between them.
    auto bits = [&](std::size_t from, std::size_t to) {  // from..to-1 within one word
        const uint64_t word = heapMarks_[from / 64] >> (from % 64);
        const std::size_t count = to - from;
        return count == 64 ? word : word & ((uint64_t{1} << count) - 1);
    };
    std::size_t at = first;
    if (at % 64 != 0) {
        const std::size_t to = std::min(end, (at / 64 + 1) * 64);
        if (bits(at, to) != 0) return false;
        at = to;
    }
    uint64_t any = 0;
    for (; at + 64 <= end; at += 64)
        any |= heapMarks_[at / 64];
    if (at < end) any |= bits(at, end);
    return any == 0;
}

bool TEngine::traceMarked() {
    while (markTop_ > 0) {
        const int32_t address = markStack_[markTop_--];
        if (!traceCell(heap_[static_cast<std::size_t>(address)])) return false;
    }
    return true;
}

void TEngine::collectHeap() {
    const int32_t top = std::min(H, heapStored_);
    const int32_t low = std::min(lowestPushTop(), top);
    const auto pageCells = static_cast<int32_t>(platform::pageSize() / sizeof(Cell));
    // By default the marking waits until the push top has risen by a good part of a
    // step: below an unchanged one the last marking has given back what it could.
    if (top < 1 || low <= pageCells || (CollectEvery == 0 && low - lastLowTop_ < kCollectStep / 4)) {
        scheduleCollection(0);
        return;
    }
    const std::size_t words = static_cast<std::size_t>(top) / 64 + 1;
    int64_t scanned = 0;
    bool complete = false;
    // What giving back may allocate is allocated before the marking's arrays, which may
    // take the process past its budget while they are held.
    heap_.prepareDiscard(static_cast<std::size_t>(low));
    markTop_ = 0;
    markedCells_ = 0;
    if (heapMarks_.grow(words) && markStack_.grow(kMarkStackStart)) {
        complete = true;
        // The registers, all of them.
        for (const Cell& cell : registers)
            complete = complete && traceCell(cell);
        // The local stack up to the end of the newer of the current environment and
        // choice point: every live frame lies below (frames link downwards, and a new
        // frame starts above the newer of E and B). Frames hold raw words too; any slot
        // with a pointer tag counts.
        int64_t localTop = 0;
        if (E > 0) localTop = int64_t{E} + 3 + std::clamp(ReadFrame(E + 3).tag, 0, kArgBase - 1);
        if (B > 0) {
            const int32_t n = choiceArgCount(B);
            localTop = std::max(localTop, int64_t{B} + n + 6 + std::clamp(ReadFrame(B + n + 5).value, 0, kArgBase - 1));
        }
        localTop = std::min<int64_t>(localTop, localStored_);
        for (int64_t slot = 1; complete && slot <= localTop; ++slot)
            complete = traceCell(local_[static_cast<std::size_t>(slot)]);
        scanned = localTop;
        // The trailed cells themselves: untrailing writes to them.
        const int32_t trailTop = std::clamp<int64_t>(TR, 0, static_cast<int64_t>(trail_.size()) - 1);
        for (int32_t t = 1; complete && t <= trailTop; ++t)
            complete = markAddress(trail_[static_cast<std::size_t>(t)]);
        // The register-renewal records, both cells.
        const int32_t renewalCount = std::clamp(RenewCount, 0, kMaxRenewals);
        for (int32_t r = 1; complete && r <= renewalCount; ++r) {
            const RenewalRecord& record = renewals[static_cast<std::size_t>(r)];
            complete = traceCell(record.oldCell) && traceCell(record.newCell);
        }
        // The fact collection: its list, the fact being built and the List argument.
        if (complete && collect_.active)
            complete = markAddress(collect_.head) && markAddress(collect_.tail) &&
                       traceCell(Cell::make(Tag::Struct, collect_.term)) && traceCell(collect_.target);
        // The cell that read mode goes on from.
        if (complete && Mode == 2) complete = markAddress(S);
        // The argument copies of the built-in calls in progress (a call from inside a
        // built-in, call/1, is one) and the unification stack, empty between cells.
        for (std::size_t depth = 0; depth < std::min(builtinDepth_, builtinArgs_.size()); ++depth)
            for (const Cell& cell : *builtinArgs_[depth])
                complete = complete && traceCell(cell);
        for (int32_t k = 1; complete && k <= PendTop && static_cast<std::size_t>(k) < pending_.size(); ++k)
            complete = traceCell(pending_[static_cast<std::size_t>(k)]);
        complete = complete && traceMarked();
    }
    int64_t live = 0;
    if (complete) {
        ++collections_;
        lastLowTop_ = low;
        auto marked = [&](int32_t address) {
            return (heapMarks_[static_cast<std::size_t>(address) / 64] >> (static_cast<unsigned>(address) % 64) & 1) != 0;
        };
        if (PoisonDeadCells)
            for (int32_t address = 1; address < low; ++address)
                if (!marked(address)) heap_[static_cast<std::size_t>(address)] = Cell::make(Tag::EndMark, 0);
        // The storage's pages below the lowest push top that hold no marked cell are given
        // back, each run of them at once: the whole pages inside the runs of unmarked cells.
        // Pages given back before hold no cell that can be reached again.
        const std::size_t lowEnd = static_cast<std::size_t>(low), perPage = static_cast<std::size_t>(pageCells);
        std::size_t runStart = 0, runEnd = 0;
        for (std::size_t page = heap_.firstPageEntry(1); page + perPage <= lowEnd; page += perPage) {
            if (const std::size_t kept = heap_.nextKeptPage(page); kept != page) {
                page = kept - perPage;
                continue;
            }
            if (!noMarkIn(page, page + perPage)) continue;
            if (page != runEnd) {
                if (runEnd > runStart) heap_.discard(runStart, runEnd);
                runStart = page;
            }
            runEnd = page + perPage;
        }
        if (runEnd > runStart) heap_.discard(runStart, runEnd);
        live = markedCells_;
    }
    heapMarks_.free();
    markStack_.free();
    scheduleCollection(live + scanned);
}

}  // namespace vek::machine
