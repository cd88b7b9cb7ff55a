// Entering and leaving clauses, calls, choice points, backtracking, cut and the
// register-renewal records. Frame layouts are described in engine.h.
#include <algorithm>
#include <tuple>

#include "machine/builtins/builtin_table.h"
#include "machine/engine.h"
#include "machine/fast_paths.h"

namespace vek::machine {

namespace {

// Counts read back from frames name registers; the machine only writes 0..255 there,
// the clamp keeps a damaged frame from reaching past the register file.
int32_t registerCount(int32_t count) {
    return std::clamp(count, 0, kArgBase - 1);
}

}  // namespace

// ---- Environments ------------------------------------------------------------------------

void TEngine::exitSlow() {
    P = ReadFrame(E + 1).tag;
    const int32_t count = registerCount(ReadFrame(E + 3).tag);
    restoreRegisters(E + 4, count);
    VarCount = count;
    E = ReadFrame(E).tag;
}

void TEngine::restoreRegisters(int32_t firstSlot, int32_t count) {
    if (firstSlot >= 1 && static_cast<int64_t>(firstSlot) + count - 1 <= localWriteLimit_) {
        copyCells(&X(1), local_.data() + firstSlot, count);
        return;
    }
    for (int32_t k = 1; k <= count; ++k)
        X(k) = ReadFrame(firstSlot + k - 1);
}

// ---- Calls -------------------------------------------------------------------------------

CallTarget TEngine::lookUpCall(int32_t index, int32_t arity) {
    if (FastPaths)
        if (const CallTarget* cached = fast_->cachedCall(index, arity)) return *cached;
    const uint64_t generation = registry.generation();
    CallTarget found;
    const store::ClauseEntry entry = registry.ReadEntry(index);
    found.builtin = BuiltinCode(entry.name.view(), arity);
    if (found.builtin <= 0) {
        // The index only names the predicate; its head clause is found by name, so a
        // call compiled before the predicate's clauses existed finds them. The head has
        // the entry's own arity, so a call of another arity fails without a search.
        const int32_t head = entry.arity == arity ? registry.FindHead(entry.name.view(), entry.arity) : 0;
        found.code = head == 0 ? 0 : registry.EntryCode(head);
    }
    if (FastPaths) fast_->rememberCall(index, arity, generation, found);
    return found;
}

bool TEngine::CallPredicate(int32_t index, int32_t arity) {
    S = 0;
    const CallTarget target = lookUpCall(index, arity);
    if (target.builtin > 0) {
        RunBuiltin(target.builtin, arity);
        return true;
    }
    const int32_t code = target.code;
    if (code <= 0) {
        if (observer != nullptr) {
            const store::ClauseEntry entry = registry.ReadEntry(index);
            reportUnknownCall(entry.name.view(), arity);
        }
        Backtrack();
        return false;
    }
    if (code > codeTop_) {
        runtimeError(kBadCodeAddress);
        return false;
    }
    if (tracer_ != nullptr) tracer_->onCall(*this, index, arity);
    enterPredicate(code, arity);
    return true;
}

bool TEngine::CallByName(int32_t atom) {
    const store::Name name(atoms.AtomName(atom));
    if (const int code = BuiltinCode(name.view(), 0); code > 0) {
        RunBuiltin(code, 0);
        return true;
    }
    const int32_t head = registry.FindHead(name.view(), 0);
    if (head == 0) {
        reportUnknownCall(name.view(), 0);
        return false;
    }
    return CallPredicate(head, 0);
}

namespace {

std::string predicateKey(std::string_view name, int arity) {
    return store::upperKey(name) + "/" + std::to_string(arity);
}

}  // namespace

void TEngine::SetTracer(Tracer* tracer) {
    // The machine's own settings come back when the trace ends.
    if (tracer_ == nullptr && tracer != nullptr)
        untracedSettings_ = {FastPaths, LastCalls, HeapCollection};
    else if (tracer_ != nullptr && tracer == nullptr)
        std::tie(FastPaths, LastCalls, HeapCollection) = untracedSettings_;
    tracer_ = tracer;
    if (tracer == nullptr) return;
    FastPaths = false;
    LastCalls = false;
    HeapCollection = false;
}

std::string TEngine::goalText(int32_t entry, const std::vector<Cell>& arguments) {
    std::string text(registry.ReadEntry(entry).name.view());
    if (arguments.empty()) return text;
    // The arguments are written as print writes them, into the capture text, with the
    // program's own output and capture state kept aside.
    if (itemCount_ > 0) FlushItems();
    const bool capturing = CaptureMode;
    std::string captured = std::move(CaptureText);
    CaptureMode = true;
    text += '(';
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        CaptureText.clear();
        const Cell& argument = arguments[k];
        if (argument.is(Tag::Ref))
            WriteTermAt(DerefAddress(argument.value));
        else
            WriteTerm(argument);
        FlushItems();
        if (k > 0) text += ", ";
        text += CaptureText;
    }
    text += ')';
    CaptureText = std::move(captured);
    CaptureMode = capturing;
    return text;
}

void TEngine::noteClauseRemoved(std::string_view name, int arity) {
    if (observer != nullptr) removedPredicates_.insert(predicateKey(name, arity));
}

void TEngine::reportUnknownCall(std::string_view name, int arity) {
    if (observer == nullptr || removedPredicates_.count(predicateKey(name, arity)) != 0) return;
    observer->unknownPredicate(name, arity);
}

// ---- Choice points -----------------------------------------------------------------------

void TEngine::Try(int32_t alternative, bool advance) {
    const int32_t slot = E == 0 ? 1 : framePlacement(false);
    if (!FirstFrameSet) {
        FirstFrame = slot;
        FirstFrameSet = true;
    }
    ViaChoicePoint = true;
    const int32_t n = registerCount(ArgCount);
    const int32_t vars = registerCount(VarCount);
    ArgCount = 0;
    if (Cell* frame = frameSpan(slot, n + vars + 7)) {
        frame[0] = Cell::raw(n, 2);
        copyCells(frame + 1, &A(1), n);
        frame[n + 1] = Cell::raw(E, 0);
        frame[n + 2] = Cell::raw(CP, 0);
        frame[n + 3] = Cell::raw(B, 0);
        frame[n + 4] = Cell::raw(alternative, 0);
        frame[n + 5] = Cell::raw(TR, vars);
        frame[n + 6] = Cell::raw(H, 0);
        copyCells(frame + n + 7, &X(1), vars);
    } else {
        WriteFrame(slot, Cell::raw(n, 2));
        for (int32_t i = 1; i <= n; ++i)
            WriteFrame(slot + i, A(i));
        WriteFrame(slot + n + 1, Cell::raw(E, 0));
        WriteFrame(slot + n + 2, Cell::raw(CP, 0));
        WriteFrame(slot + n + 3, Cell::raw(B, 0));
        WriteFrame(slot + n + 4, Cell::raw(alternative, 0));
        WriteFrame(slot + n + 5, Cell::raw(TR, vars));
        WriteFrame(slot + n + 6, Cell::raw(H, 0));
        for (int32_t k = 1; k <= vars; ++k)
            WriteFrame(slot + n + 6 + k, X(k));
    }
    B = slot;
    HB = H;
    // Every choice point, a clause's or a built-in's second solution's, for the trace.
    if (tracer_ != nullptr) tracer_->onChoicePoint(B);
    Advance(advance ? 1 : 0);
}

int32_t TEngine::restoreChoiceArguments() {
    const int32_t n = choiceArgCount(B);
    if (B >= 0 && static_cast<int64_t>(B) + n <= localWriteLimit_) {
        copyCells(&A(1), local_.data() + B + 1, n);
    } else {
        for (int32_t i = 1; i <= n; ++i)
            A(i) = ReadFrame(B + i);
    }
    E = ReadFrame(B + n + 1).tag;
    CP = ReadFrame(B + n + 2).tag;
    return n;
}

void TEngine::untrail(int32_t savedTrailTop) {
    // A trail top above the current one cannot come from a consistent frame; never
    // expose trail entries that were not written.
    savedTrailTop = std::clamp(savedTrailTop, 0, TR);
    RenewCount = std::clamp(RenewCount, 0, kMaxRenewals);
    for (int32_t t = savedTrailTop + 1; t <= TR; ++t) {
        const int32_t address = TrailEntry(t);
        const Cell unbound = Cell::make(Tag::Ref, address);
        bool renewed = false;
        for (int32_t r = 1; r <= RenewCount && !renewed; ++r) {
            const RenewalRecord& record = renewals[static_cast<std::size_t>(r)];
            renewed = record.choicePoint == B && (record.oldCell == unbound || record.newCell == unbound);
        }
        if (!renewed) WriteCell(address, unbound);
    }
    TR = savedTrailTop;
}

bool TEngine::restoreRenewals(int32_t choicePoint, int32_t argCount) {
    if (choicePoint <= 0) return false;
    RenewCount = std::clamp(RenewCount, 0, kMaxRenewals);
    for (int32_t i = 1; i <= argCount; ++i) {
        if (!A(i).is(Tag::Ref)) continue;
        for (int32_t r = 1; r <= RenewCount; ++r) {
            const RenewalRecord& record = renewals[static_cast<std::size_t>(r)];
            if (record.choicePoint == choicePoint && validRegister(record.reg) && X(record.reg) == A(i)) {
                A(i) = record.newCell;
                break;
            }
        }
    }
    while (RenewCount > 0 && renewals[static_cast<std::size_t>(RenewCount)].choicePoint > choicePoint)
        --RenewCount;
    if (RenewCount == 0 || renewals[static_cast<std::size_t>(RenewCount)].choicePoint < choicePoint)
        return false;
    while (RenewCount > 0 && renewals[static_cast<std::size_t>(RenewCount)].choicePoint == choicePoint) {
        const RenewalRecord& record = renewals[static_cast<std::size_t>(RenewCount)];
        if (validRegister(record.reg)) X(record.reg) = record.newCell;
        --RenewCount;
    }
    return true;
}

// The common part of Retry and Trust: restore the machine from the choice point at B.
// keep: Retry (the choice point stays, with a new alternative); otherwise Trust.
void TEngine::resumeChoicePoint(bool keep, int32_t alternative) {
    if (B <= 0) return runtimeError(kNoChoicePoint);
    ViaChoicePoint = keep;
    const int32_t n = restoreChoiceArguments();
    if (keep) WriteFrame(B + n + 4, Cell::raw(alternative, 0));
    const Cell trailAndCount = ReadFrame(B + n + 5);
    untrail(trailAndCount.tag);
    VarCount = registerCount(trailAndCount.value);
    restoreRegisters(B + n + 7, VarCount);
    if (!restoreRenewals(B, n)) H = std::clamp(ReadFrame(B + n + 6).tag, 0, H);
    if (tracer_ != nullptr) tracer_->onResumed(*this);
}

void TEngine::Retry(int32_t alternative) {
    resumeChoicePoint(true, alternative);
    if (ErrorRaised) return;
    HB = H;
    Advance(1);
}

void TEngine::Trust(bool advance) {
    resumeChoicePoint(false, 0);
    if (ErrorRaised) return;
    B = ReadFrame(B + choiceArgCount(B) + 3).tag;
    HB = B > 0 ? ReadFrame(B + choiceArgCount(B) + 6).tag : 0;
    Advance(advance ? 1 : 0);
}

// ---- Backtracking ------------------------------------------------------------------------

void TEngine::unwindEnvironments(int32_t target) {
    // The lowest environment above target is the one that was current when the
    // alternative was pushed; its frame holds the registers of that moment's caller.
    int32_t lowest = 0;
    for (int32_t frame = E; frame > target;) {
        lowest = frame;
        const int32_t previous = ReadFrame(frame).tag;
        if (previous >= frame) break;  // frames always link downwards
        frame = previous;
    }
    if (lowest == 0) return;
    VarCount = registerCount(ReadFrame(lowest + 3).tag);
    restoreRegisters(lowest + 4, VarCount);
    E = ReadFrame(lowest).tag;
}

void TEngine::Backtrack() {
    AltEntry top;
    if (ReadAlt(AltTop, top) && top.first >= B) {
        // The pair is newer than every choice point, or the choice points that existed
        // when it was pushed have been cut: resume at its alternative.
        if (tracer_ != nullptr) tracer_->onBacktrack(*this, 0, AltTop);
        AltEntry below;
        const int32_t environment = ReadAlt(AltTop - 1, below) ? below.first : 0;
        untrail(top.trail);
        PopAlt();
        PopAlt();
        P = top.second;
        Exhausted = false;
        if (top.first == B) unwindEnvironments(environment);
        return;
    }
    if (B <= 0) {
        if (tracer_ != nullptr) tracer_->onBacktrack(*this, 0, 0);
        Exhausted = true;
        P = QueryEnd + 1;
        return;
    }
    if (tracer_ != nullptr) tracer_->onBacktrack(*this, B, 0);
    Exhausted = false;
    P = ReadFrame(B + choiceArgCount(B) + 4).tag;
    resumeTarget_ = P;
    resumedCell_ = cellsRun_ + 1;
}

// ---- Cut -----------------------------------------------------------------------------------

void TEngine::tidyTrail() {
    if (B <= 0) return;
    const int32_t n = choiceArgCount(B);
    const int32_t heapTop = ReadFrame(B + n + 6).tag;
    const int32_t trailTop = std::clamp(ReadFrame(B + n + 5).tag, 0, TR);
    // Entries above the choice point's heap top name cells that backtracking into it
    // discards anyway, unless a standing alternative pair still needs them.
    const int32_t keepBelow = std::max(heapTop, AltHB);
    int32_t kept = trailTop;
    for (int32_t t = trailTop + 1; t <= TR; ++t) {
        const int32_t address = TrailEntry(t);
        if (address <= keepBelow) setTrailEntry(++kept, address);
    }
    TR = kept;
    HB = heapTop;
}

// Renewal records belong to a choice point; once a cut removes it, a later choice point
// placed at the same slot must not inherit them.
void TEngine::dropCutRenewals() {
    while (RenewCount > 0 && renewals[static_cast<std::size_t>(RenewCount)].choicePoint > B) --RenewCount;
}

void TEngine::PushAltPair(int32_t alternative) {
    PushAlt(AltEntry{E, alternative});
    PushAlt(AltEntry{B, alternative, TR, H});
    if (!ErrorRaised) AltHB = H;
}

void TEngine::PopAltPairAfterSuccess() {
    AltEntry top;
    if (!ReadAlt(AltTop, top)) return;
    PopAlt();
    PopAlt();
    if (B > top.first) {
        B = top.first;
        tidyTrail();
        dropCutRenewals();
    }
}

void TEngine::NeckCut() {
    if (B != 0 && E > 0) {
        B = ReadFrame(E + 2).tag;
        tidyTrail();
        dropCutRenewals();
    }
    Advance(1);
}

void TEngine::Cut() {
    if (E > 0) {
        const int32_t barrier = ReadFrame(E + 2).tag;
        if (B > barrier) {
            B = barrier;
            tidyTrail();
            dropCutRenewals();
        }
    }
    Advance(1);
}

}  // namespace vek::machine
