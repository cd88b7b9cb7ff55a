// TEngine: the abstract machine that runs compiled Prolog. It owns the code store, the
// register file, the heap, the local stack of environment and choice-point frames, the
// trail, the unification and alternative stacks, and the stores that cells refer to
// (registry, atom and number tables, quoted strings).
//
// Addresses and indices count from 1; 0 means none. The code store, the registry and
// the symbol tables survive from run to run; the heap, the stacks and the choice points
// are reset after every run.
//
// Registers: 512 cells. 0..255 are the variable registers X0..X255; 256..511 are the
// argument registers, A(i) being register 256 + i (A1 is 257, A255 is 511).
//
// Environment frame, written by allocate at slot e (N' = the caller's VarCount):
//   e        (previous E, 1)
//   e+1      (CP, 0)
//   e+2      (cut barrier: B before the call that entered the clause, 0)
//   e+3      (N', 0)
//   e+4 ..   saved X1..XN'
//
// Choice-point frame, written by try at slot c (n = ArgCount, N = VarCount):
//   c          (n, 2)
//   c+1 .. c+n saved A1..An
//   c+n+1      (E, 0)
//   c+n+2      (CP, 0)
//   c+n+3      (previous B, 0)
//   c+n+4      (code address of the next alternative, 0)
//   c+n+5      (TR, N)
//   c+n+6      (H, 0)
//   c+n+7 ..   saved X1..XN
//
// A new frame starts at the first free slot above the newer of E and B (see
// framePlacement). Frames are never freed: leaving a clause or dropping a choice point
// only moves E or B.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "machine/cell.h"
#include "machine/code.h"
#include "machine/shared_state.h"
#include "store/names.h"
#include "store/quoted_store.h"
#include "store/registry.h"
#include "store/symbol_tables.h"

namespace vek::machine {

// Capacities. The defaults are the machine's fixed limits; tests pass smaller ones to
// reach the overflow paths without exhausting memory.
struct Limits {
    int32_t codeCells = 268435445;
    int32_t heapCells = 268435445;
    int32_t localSlots = 268435445;
    int32_t trailEntries = 268435445;
    int32_t pendingCells = 65525;
    int32_t altEntries = 65525;
};

inline constexpr std::string_view kTooManyCodes = "-- Too many codes in one rule(program) --";
inline constexpr std::string_view kHeapOverflow = "-- Heap-Stack Overflow --";
inline constexpr std::string_view kAltOverflow = "-- Stack Overflow: too many \";\" and \"->\" --";
inline constexpr std::string_view kLocalOverflow = "-- Local Stack Overflow --";
inline constexpr std::string_view kTrailOverflow = "-- Trail Overflow --";
inline constexpr std::string_view kPendingOverflow = "-- Unification Stack Overflow --";

inline constexpr int32_t kRegisterCount = 512;
inline constexpr int32_t kArgBase = 256;
inline constexpr int32_t kMaxAnswerVars = 255;
inline constexpr int32_t kMaxRenewals = 1023;

// One entry of the alternative stack.
struct AltEntry {
    int32_t first = 0;   // E or B at the time of the push
    int32_t second = 0;  // code address of the alternative
};

// A register-renewal record (made by revar): lets a renewed variable survive
// backtracking into the choice point that was newest when it was made.
struct RenewalRecord {
    int32_t choicePoint = 0;
    Cell oldCell;
    int32_t reg = 0;
    Cell newCell;
};

class TEngine : public store::ErrorSink {
public:
    TEngine(SharedState& shared, Limits limits = {});
    ~TEngine() override;
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    // ---- Stores ---------------------------------------------------------------------
    store::Registry registry;
    store::AtomTable atoms;
    store::NumberTable numbers;
    store::QuotedStore quoted;

    // ---- Code store -----------------------------------------------------------------
    // CodeTop := CodeTop + 1 and store the cell there; past the limit the error
    // "-- Too many codes in one rule(program) --" (CodeTop stays increased).
    void AddCode(const CodeCell& cell);
    int32_t CodeTopOf() const { return codeTop_; }
    // CodeTop := CodeTop + 1 and return it, without writing.
    int32_t ReserveCode();
    // Store the cell at an address (below 1 ignored); patches forward references.
    void PutCodeAt(int32_t address, const CodeCell& cell);
    // Address 0 or less: false (out unchanged). Otherwise the cell (zeros past the end).
    bool ReadCode(int32_t address, CodeCell& out) const;
    CodeCell ReadCode(int32_t address) const;
    // CodeTop := top; for 0 also forget all code and empty the registry (count 11) and
    // the atom and number tables.
    void ResetCodeStore(int32_t top);

    // ---- Query set-up ---------------------------------------------------------------
    void BeginQuery();
    void SetQueryStart(int32_t address);
    void SetAnswerVarCount(int32_t count);
    void AddAnswerVariable(std::string_view registerName, std::string_view answerName);
    void MarkQueryEnd();
    void EndQuery();

    // ---- Heap, stacks, trail --------------------------------------------------------
    // H := H + 1 and store the cell; past the limit "-- Heap-Stack Overflow --" (H stays
    // increased, nothing stored).
    void PushCell(const Cell& cell);
    // Address 0 or less: false (out unchanged). Above H: (EndMark, 0). Between the
    // heap's limit and H: the overflow message, false.
    bool ReadCell(int32_t address, Cell& out);
    // Store at an address at or below H (below 1 ignored).
    void WriteCell(int32_t address, const Cell& cell);
    // Follow Ref cells until a non-Ref cell or a Ref to itself; that address.
    int32_t DerefAddress(int32_t address) const;
    void DerefCell(Cell& cell) const;
    // Local stack: reads of slot 0 or less give false, unwritten slots (0, 0).
    bool ReadFrame(int32_t slot, Cell& out) const;
    Cell ReadFrame(int32_t slot) const;
    // Writes outside 1..limit raise "-- Local Stack Overflow --".
    void WriteFrame(int32_t slot, const Cell& cell);
    // Alternative stack: a push past its capacity raises the ";"/"->" overflow message.
    void PushAlt(const AltEntry& entry);
    void PopAlt();
    bool ReadAlt(int32_t index, AltEntry& out) const;
    // Unification stack.
    void PushPending(const Cell& cell);
    Cell PopPending();
    // TR := TR + 1, entry TR := address.
    void TrailAddress(int32_t address);
    int32_t TrailEntry(int32_t index) const { return trail_[static_cast<std::size_t>(index)]; }

    // Slot at which a new frame starts: above the newer of the current environment and
    // choice point. forEnvironment selects the environment variant of the E = 0 case.
    int32_t framePlacement(bool forEnvironment);

    // ---- Method table ---------------------------------------------------------------
    // Slot 1: keep the first error of a run: ErrorRaised := 1, RunState := 0 and
    // ErrorText := ErrorMessage; later calls do nothing.
    void RaiseError(int32_t code = 0);
    // Slot 12: P := P + step.
    void Advance(int32_t step) { P += step; }

    // The error path used by every part of the machine and by the stores: store the
    // message, RaiseError, and send the run to the stop address.
    void runtimeError(std::string_view message) override;

    // Slot 2: the run loop; runs the query set up by the compiler from QueryStart until
    // its stop address, a stop request or a run-time error, then ResetAfterRun.
    void Run();

    // ---- Clause-text queue ----------------------------------------------------------
    // Built-ins that write a clause as text queue its lines here; the compiler takes
    // them from the front when it compiles from the queue.
    std::list<std::string> clauseLines;
    // Take the first queued line (empty when the queue is empty).
    std::string PopLine();
    // Split every queued line longer than 254 bytes at a blank, else a "," or ";", else
    // a ")" or "]", searching positions 200 down to 150, else at 200; the parts follow
    // the line in order.
    void SplitLongLines();
    void FreeLines() { clauseLines.clear(); }

    // ---- Lifecycle ------------------------------------------------------------------
    // The machine reset, at creation and after every run.
    void MachineReset();
    // Give the query's code back when the run added no code, then MachineReset.
    void ResetAfterRun();

    // ---- Registers and flags (the machine is a record; built-ins work on them) -------
    Cell& X(int32_t k) { return registers[static_cast<std::size_t>(k)]; }
    Cell& A(int32_t k) { return registers[static_cast<std::size_t>(kArgBase + k)]; }

    SharedState& shared;
    Limits limits;

    std::array<Cell, kRegisterCount> registers{};
    int32_t P = 0, CP = 0, E = 0, B = 0, H = 0, HB = 0, TR = 0, S = 0;
    int16_t Mode = 0;  // 1 write, 2 read, 0 neither
    int32_t VarCount = 0, ArgCount = 0;
    int32_t QueryStart = 0, QueryEnd = 0;
    int32_t FirstFrame = 1;
    int32_t AltTop = 0, PendTop = 0;
    int32_t RenewCount = 0;
    int32_t AnswerVarCount = 0;
    int32_t SavedCodeTop = 0;

    bool ErrorRaised = false, CaptureMode = false, Silent = false, AbortOutput = false;
    bool QueryMode = false, Exhausted = false, ViaChoicePoint = false, Answered = false;
    bool FirstFrameSet = false, QuoteStrings = true;

    std::string ErrorMessage;

    // Answer-variable tables, entries 1..255 (entry 0 unused).
    std::array<store::Name, kMaxAnswerVars + 1> RegisterNames{};
    std::array<store::Name, kMaxAnswerVars + 1> AnswerNames{};
    std::array<int32_t, kMaxAnswerVars + 1> AnswerRegister{};

    std::array<RenewalRecord, kMaxRenewals + 1> renewals{};  // records 1..RenewCount

private:
    std::vector<CodeCell> code_;  // index 0 unused
    int32_t codeTop_ = 0;
    std::vector<Cell> heap_;      // index 0 unused
    std::vector<Cell> local_;     // index 0 unused
    std::vector<int32_t> trail_;  // index 0 unused
    std::vector<Cell> pending_;   // index 0 unused
    std::vector<AltEntry> alt_;   // index 0 unused
};

}  // namespace vek::machine
