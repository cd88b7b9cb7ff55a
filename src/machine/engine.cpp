// The machine's data model: code store, heap, local stack, trail, unification and
// alternative stacks, query set-up, the error path and the resets.
#include "machine/engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "machine/fast_paths.h"
#include "platform/stop_flag.h"

namespace vek::machine {

namespace {

// Keep at most this many cells of a stack's storage across a reset; a run that grew a
// stack beyond it gives the memory back.
constexpr std::size_t kKeptCells = 1u << 16;

// Calling clear() on its own keeps the capacity, so storage that has grown past kKeptCells is
// swapped with an empty temporary, which frees it. Smaller storage is reused by the next run.
template <typename T>
void releaseStorage(std::vector<T>& storage) {
    storage.clear();
    if (storage.capacity() > kKeptCells) std::vector<T>().swap(storage);
    storage.resize(1);  // slot 0 is never used
}

template <typename T, Growth kGrowth>
void releaseStorage(Storage<T, kGrowth>& storage) {
    storage.reset(1, kKeptCells);  // slot 0 is never used
}

// Grow storage so that index is valid, doubling to keep pushes amortised constant.
template <typename T>
void ensureIndex(std::vector<T>& storage, std::size_t index) {
    // From size 1, index 1 gives max(2, 2) = 2 slots and index 2 gives max(3, 4) = 4. Growth may
    // reallocate, so a reference into the vector doesn't survive the call.
    if (index < storage.size()) return;
    storage.resize(std::max(index + 1, storage.size() * 2));
}

// VEK_PLAIN in the environment, set and not "0": every program runs without the fast
// paths, on the plain machine that they must agree with.
bool plainMachineRequested() {
    // A variable that is set but empty counts as not set; any other text except exactly "0" asks
    // for the plain machine.
    const char* plain = std::getenv("VEK_PLAIN");
    return plain != nullptr && *plain != '\0' && std::string_view(plain) != "0";
}

}  // namespace

TEngine::TEngine(SharedState& sharedState, Limits machineLimits)
    : registry(*this),
      atoms(this),
      numbers(this),
      quoted(*this),
      shared(sharedState),
      limits(machineLimits),
      configuredLimits_(machineLimits),
      fast_(std::make_unique<machine::FastPaths>(*this)) {
    FastPaths = !plainMachineRequested();
    // Each storage needs its slot 0 before noteStorage, which subtracts one from the sizes.
    code_.reset(1, 0);
    heap_.reset(1, 0);
    local_.reset(1, 0);
    noteStorage();
    trail_.reset(1, 0);
    pending_.resize(1);
    alt_.resize(1);
    ResetCodeStore(0);
    MachineReset();
}

// A stop request still pending here holds the platform's attention, so the hold is given back
// before the machine goes.
TEngine::~TEngine() {
    ClearStopRequest();
}

// ---- Code store ------------------------------------------------------------------------

void TEngine::AddCode(const CodeCell& cell) {
    // At the limit the top still counts on although nothing is stored, so codeTop_ can lie above
    // limits.codeCells. When the storage itself can't grow, the top stays where it was.
    if (codeTop_ >= limits.codeCells) {
        ++codeTop_;
        runtimeError(kTooManyCodes);
        return;
    }
    if (!code_.ensureIndex(static_cast<std::size_t>(codeTop_) + 1)) return runtimeError(kTooManyCodes);
    ++codeTop_;
    ++codeGeneration_;
    code_[static_cast<std::size_t>(codeTop_)] = cell;
}

void TEngine::AddCodes(std::span<const CodeCell> cells) {
    // The cells that fit below the limit go in at once when the store can hold them all;
    // the rest, and all of them when it cannot, one by one.
    const auto fits = static_cast<std::size_t>(std::max(0, limits.codeCells - codeTop_));
    // With a limit of 100, a top of 98 and five cells, two are copied at once and the top becomes
    // 100. The other three go through AddCode, which raises the error and leaves the top at 103. A
    // top already above the limit gives fits = 0.
    const std::size_t count = std::min(cells.size(), fits);
    if (count > 0 && code_.ensureIndex(static_cast<std::size_t>(codeTop_) + count)) {
        std::memcpy(static_cast<void*>(&code_[static_cast<std::size_t>(codeTop_) + 1]), cells.data(),
                    count * sizeof(CodeCell));
        codeTop_ += static_cast<int32_t>(count);
        // Advances by one for each cell, just as the same cells added through AddCode would.
        codeGeneration_ += count;
        cells = cells.subspan(count);
    }
    for (const CodeCell& cell : cells)
        AddCode(cell);
}

// Appends an empty cell to be filled in later through PutCodeAt. At the limit the returned address
// lies above limits.codeCells, and PutCodeAt ignores such an address, so a caller that goes on
// after the error writes nothing.
int32_t TEngine::ReserveCode() {
    if (codeTop_ >= limits.codeCells) {
        ++codeTop_;
        runtimeError(kTooManyCodes);
        return codeTop_;
    }
    if (!code_.ensureIndex(static_cast<std::size_t>(codeTop_) + 1)) {
        runtimeError(kTooManyCodes);
        return codeTop_;
    }
    ++codeTop_;
    ++codeGeneration_;
    code_[static_cast<std::size_t>(codeTop_)] = CodeCell{};
    return codeTop_;
}

// Overwrites a cell without moving codeTop_. Addresses outside 1..limits.codeCells are dropped
// without an error.
void TEngine::PutCodeAt(int32_t address, const CodeCell& cell) {
    if (address < 1 || address > limits.codeCells) return;
    if (!code_.ensureIndex(static_cast<std::size_t>(address))) return runtimeError(kTooManyCodes);
    ++codeGeneration_;
    code_[static_cast<std::size_t>(address)] = cell;
}

// A top above 0 only moves the mark: the cells beyond it stay in storage until overwritten, and
// the registry and the tables are kept. Only a top of 0 empties them together with the code.
void TEngine::ResetCodeStore(int32_t top) {
    codeTop_ = top;
    ++codeGeneration_;
    if (top == 0) {
        code_.reset(1, kKeptCells);
        registry.reset();
        atoms.reset();
        numbers.reset();
    }
}

// ---- Query set-up ----------------------------------------------------------------------

void TEngine::BeginQuery() {
    QueryMode = true;
    H = 0;
}

void TEngine::SetQueryStart(int32_t address) {
    QueryStart = address;
}

void TEngine::SetAnswerVarCount(int32_t count) {
    AnswerVarCount = std::clamp(count, 0, kMaxAnswerVars);
}

void TEngine::AddAnswerVariable(std::string_view registerName, std::string_view answerName) {
    if (AnswerVarCount >= kMaxAnswerVars) return;
    ++AnswerVarCount;
    RegisterNames[static_cast<std::size_t>(AnswerVarCount)] = store::Name(registerName);
    AnswerNames[static_cast<std::size_t>(AnswerVarCount)] = store::Name(answerName);
}

// Call this right after the query's last cell. The next two addresses are landing places: CP and
// an exhausted Backtrack lead to QueryEnd + 1, runtimeError to QueryEnd + 2.
void TEngine::MarkQueryEnd() {
    QueryEnd = codeTop_;
    CP = codeTop_ + 1;
}

void TEngine::EndQuery() {
    QueryMode = false;
}

// ---- Heap ------------------------------------------------------------------------------

void TEngine::pushCellSlow(const Cell& cell) {
    // H already counts the new cell. If storage can't grow to hold it, the limit drops to what is
    // stored, so the test below reports the overflow: with 5001 slots and H = 5001 the limit
    // becomes 5000.
    if (H <= limits.heapCells && !heap_.ensureIndex(static_cast<std::size_t>(H)))
        lowerLimit(limits.heapCells, heap_.size());
    if (H > limits.heapCells) {
        runtimeError(kHeapOverflow);
        return;
    }
    noteStorage();
    heap_[static_cast<std::size_t>(H)] = cell;
}

// Address 0 or below fails without an error, while an address above H succeeds and yields an
// EndMark cell. The limit test therefore matters only when H itself has passed the limit, as after
// a failed push.
bool TEngine::ReadCell(int32_t address, Cell& out) {
    if (address <= 0) return false;
    if (address > H) {
        out = Cell::make(Tag::EndMark, 0);
        return true;
    }
    if (address > limits.heapCells) {
        runtimeError(kHeapOverflow);
        return false;
    }
    out = heap_[static_cast<std::size_t>(address)];
    return true;
}

// ---- Local stack -----------------------------------------------------------------------

void TEngine::noteStorage() {
    // Slot 0 counts in the size, so the highest index is size - 1; an empty storage would wrap
    // around here. Call noteStorage after each change to heap_, local_ or their limits:
    // restoreRegisters, for one, copies a whole block on the strength of localWriteLimit_.
    auto highest = [](std::size_t size) {
        return static_cast<int32_t>(std::min<std::size_t>(size - 1, std::numeric_limits<int32_t>::max()));
    };
    heapStored_ = highest(heap_.size());
    localStored_ = highest(local_.size());
    heapPushLimit_ = std::min(heapStored_, limits.heapCells);
    localWriteLimit_ = std::min(localStored_, limits.localSlots);
}

// Takes the highest index needed, whereas growLocal takes a number of slots. On failure both lower
// the limit and return false without raising an error, which is left to the caller.
bool TEngine::growHeap(std::size_t top) {
    if (!heap_.ensureIndex(top)) {
        lowerLimit(limits.heapCells, heap_.size());
        return false;
    }
    noteStorage();
    return true;
}

bool TEngine::growLocal(std::size_t size) {
    if (!local_.ensureIndex(size - 1)) {
        lowerLimit(limits.localSlots, local_.size());
        return false;
    }
    noteStorage();
    return true;
}

// Only ever lowers the limit: 4097 slots turn a limit of 10000 into 4096, while 20001 slots leave
// it at 10000. MachineReset brings the configured value back.
void TEngine::lowerLimit(int32_t& limit, std::size_t storageSize) {
    const auto stored = static_cast<int64_t>(storageSize) - 1;
    limit = static_cast<int32_t>(std::clamp<int64_t>(stored, 0, limit));
    noteStorage();
}

void TEngine::writeFrameSlow(int32_t slot, const Cell& cell) {
    // The range is tested before the cast, since a negative slot would turn into a huge index.
    if (slot >= 1 && slot <= limits.localSlots && !local_.ensureIndex(static_cast<std::size_t>(slot)))
        lowerLimit(limits.localSlots, local_.size());
    if (slot < 1 || slot > limits.localSlots) {
        runtimeError(kLocalOverflow);
        return;
    }
    noteStorage();
    local_[static_cast<std::size_t>(slot)] = cell;
}

// ---- Alternative and unification stacks, trail -----------------------------------------

void TEngine::PushAlt(const AltEntry& entry) {
    if (AltTop >= limits.altEntries) {
        runtimeError(kAltOverflow);
        return;
    }
    ++AltTop;
    ensureIndex(alt_, static_cast<std::size_t>(AltTop));
    alt_[static_cast<std::size_t>(AltTop)] = entry;
}

// Entries are pushed in pairs by PushAltPair, and the upper one carries the heap top. AltHB is
// thus meaningful again once both entries of a pair are popped; it then belongs to the pair below,
// or is 0 when none is left.
void TEngine::PopAlt() {
    if (AltTop > 0) --AltTop;
    AltHB = AltTop >= 2 ? alt_[static_cast<std::size_t>(AltTop)].heap : 0;
}

// Out of range leaves out untouched. Backtrack relies on the false result for an empty stack and
// for a missing lower entry.
bool TEngine::ReadAlt(int32_t index, AltEntry& out) const {
    if (index < 1 || index > AltTop) return false;
    out = alt_[static_cast<std::size_t>(index)];
    return true;
}

void TEngine::pushPendingSlow(const Cell& cell) {
    if (PendTop >= limits.pendingCells) {
        runtimeError(kPendingOverflow);
        return;
    }
    ++PendTop;
    ensureIndex(pending_, static_cast<std::size_t>(PendTop));
    pending_[static_cast<std::size_t>(PendTop)] = cell;
}

void TEngine::trailAddressSlow(int32_t address) {
    // A failed growth lowers the limit to the entries stored, which makes the next test report the
    // overflow. TR is raised only after both tests, so it never counts an unwritten entry.
    if (TR < limits.trailEntries && !trail_.ensureIndex(static_cast<std::size_t>(TR) + 1))
        lowerLimit(limits.trailEntries, trail_.size());
    if (TR >= limits.trailEntries) {
        runtimeError(kTrailOverflow);
        return;
    }
    ++TR;
    trail_[static_cast<std::size_t>(TR)] = address;
}

// ---- Error path ------------------------------------------------------------------------

void TEngine::RaiseError(int32_t) {
    // The first error wins: shared.ErrorText keeps its message, although runtimeError has by then
    // replaced ErrorMessage with the later one.
    if (ErrorRaised) return;
    ErrorRaised = true;
    shared.RunState = RunStatus::Stopped;
    shared.ErrorText = ErrorMessage;
}

// Returns normally after redirecting P, so a caller must itself leave its operation at once.
void TEngine::runtimeError(std::string_view message) {
    ErrorMessage = std::string(message);
    RaiseError();
    P = QueryEnd + 2;
}

// ---- Stop requests -----------------------------------------------------------------------

void TEngine::RequestStop() {
    AbortOutput = true;
    shared.RunState = RunStatus::Stopped;
    // Attention is held once however often a stop is requested, to match the single release in
    // ClearStopRequest.
    if (stopRequest_) return;
    stopRequest_ = true;
    platform::holdAttention();
}

void TEngine::ClearStopRequest() {
    if (!stopRequest_) return;
    stopRequest_ = false;
    platform::releaseAttention();
}

void TEngine::PollStop() {
    const bool platformStop = platform::stopRequested();
    // A stop caused by memory becomes a runtime error, with a message and P at QueryEnd + 2. Other
    // stops set no message and leave P at 0.
    if (platformStop && platform::takeMemoryStop()) return runtimeError(kMemoryOverflow);
    // The cell budget ends the run as a stop request does.
    if (!platformStop && !stopRequest_ && cellsRun_ < cellStop_) return;
    P = 0;
    AbortOutput = true;
    shared.RunState = RunStatus::Stopped;
}

// ---- Resets ----------------------------------------------------------------------------

void TEngine::MachineReset() {
    // Limits lowered by the memory budget hold for one run.
    limits.heapCells = configuredLimits_.heapCells;
    limits.localSlots = configuredLimits_.localSlots;
    limits.trailEntries = configuredLimits_.trailEntries;
    releaseStorage(heap_);
    releaseStorage(local_);
    // Must follow both releases and the restored limits; the cached bounds would otherwise still
    // describe the larger storage of the last run.
    noteStorage();
    releaseStorage(alt_);
    releaseStorage(pending_);
    releaseStorage(trail_);
    H = AltTop = AltHB = PendTop = AnswerVarCount = 0;
    Mode = 0;
    FirstFrame = 1;
    CP = 0;
    Answered = FirstFrameSet = Silent = AbortOutput = false;
    QuoteStrings = true;
    ArgCount = P = TR = HB = E = B = RenewCount = 0;
    ViaChoicePoint = false;
    for (int32_t k = 0; k < kArgBase; ++k)
        registers[static_cast<std::size_t>(k)] = Cell{};
    Exhausted = false;
    itemCount_ = 0;
    ErrorMessage.clear();
    ErrorRaised = CaptureMode = false;
    writerPath_.clear();
    writerStack_.clear();
    // A run that ended inside a fact collection leaves a collect_fact cell in a clause;
    // give the clause its deallocate cell back.
    restoreCollectedCell();
    collect_ = FactCollection{};
    resumeTarget_ = 0;
    resumedCell_ = 0;
    nextCollect_ = std::numeric_limits<int32_t>::max();
    lastLowTop_ = 0;
    // A request the run did not see is for a query that is over.
    ClearStopRequest();
}

// Lighter than MachineReset: the stacks are emptied by their tops alone, and H, the registers, P,
// CP, the error state and a pending stop request are left as they are.
void TEngine::clearExecutionState() {
    restoreCollectedCell();
    collect_ = FactCollection{};
    E = B = HB = TR = 0;
    AltTop = AltHB = PendTop = 0;
    ArgCount = RenewCount = 0;
    Mode = 0;
    FirstFrame = 1;
    FirstFrameSet = Answered = Exhausted = ViaChoicePoint = false;
    resumeTarget_ = 0;
    resumedCell_ = 0;
}

void TEngine::AbandonRun() {
    running_ = false;
    ResetAfterRun();
}

void TEngine::ResetAfterRun() {
    if (tracer_ != nullptr) tracer_->reset();
    // The query's cells are dropped only if nothing was added behind its two landing cells;
    // otherwise lowering the top would cut off the newer code. With QueryStart 52, QueryEnd 60 and
    // a top of 62, the top returns to 50, which also removes the two cells before the start.
    if (QueryMode && codeTop_ == QueryEnd + 2) {
        codeTop_ = QueryStart - 2;
        ++codeGeneration_;
    }
    MachineReset();
}

}  // namespace vek::machine
