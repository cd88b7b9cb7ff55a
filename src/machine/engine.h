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

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "machine/cell.h"
#include "machine/code.h"
#include "machine/compiler_link.h"
#include "machine/operators.h"
#include "machine/run_observer.h"
#include "machine/tracer.h"
#include "machine/shared_state.h"
#include "machine/storage.h"
#include "store/names.h"
#include "store/quoted_store.h"
#include "store/registry.h"
#include "store/symbol_tables.h"

namespace vek::machine {

// Capacities. The defaults are the machine's fixed limits; tests pass smaller ones to
// reach the overflow paths without exhausting memory. When the process's memory budget
// refuses a stack more storage, that stack's limit is lowered to the storage it has for
// the rest of the run, so that the run overflows there exactly as at the limit.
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
// Raised at the poll after an allocation passed the process's memory budget.
inline constexpr std::string_view kMemoryOverflow = "-- Memory Overflow --";
inline constexpr std::string_view kUnknownOperation = "Run time error: unknown operation ";
// Operands that a damaged image can put out of range; the run stops with one of these
// instead of reading or writing outside the machine's tables.
inline constexpr std::string_view kBadRegister = "-- Runtime Error : incorrect register --";
inline constexpr std::string_view kBadRegisterCount = "-- Runtime Error : incorrect register count --";
inline constexpr std::string_view kBadPredicateIndex = "-- Runtime Error : incorrect predicate index --";
inline constexpr std::string_view kBadAtomIndex = "-- Runtime Error : incorrect atom index --";
inline constexpr std::string_view kBadNumberIndex = "-- Runtime Error : incorrect number index --";
inline constexpr std::string_view kBadCodeAddress = "-- Runtime Error : incorrect code address --";
inline constexpr std::string_view kNoEnvironment = "-- Runtime Error : no environment to return to --";
inline constexpr std::string_view kNoChoicePoint = "-- Runtime Error : no choice point to resume --";
inline constexpr std::string_view kBadClauseChain = "-- Runtime Error : incorrect clause chain --";

inline constexpr int32_t kRegisterCount = 512;
inline constexpr int32_t kArgBase = 256;
inline constexpr int32_t kMaxAnswerVars = 255;
inline constexpr int32_t kMaxRenewals = 1023;
// The most local slots one frame takes: a choice point that saves every argument and
// every X register (Allocate and Try clamp both counts to the register file). A new
// frame therefore starts at most this far above the newer of E and B.
inline constexpr int64_t kLargestFrame = 2 * (kArgBase - 1) + 7;

// What a call through a registry index with an arity finds: the built-in code of the
// entry's name and arity (0: none), else the code address of the predicate's head clause
// (0 when there is none).
struct CallTarget {
    int32_t builtin = 0;
    int32_t code = 0;
};

// One entry of the alternative stack.
struct AltEntry {
    int32_t first = 0;   // E or B at the time of the push
    int32_t second = 0;  // code address of the alternative
    // On the B entry: the trail top and the heap top at the push. Bindings of cells
    // below that heap top are trailed while the pair stands, so that resuming at its
    // alternative undoes what the enclosed goals bound.
    int32_t trail = 0;
    int32_t heap = 0;
};

// A register-renewal record (made by revar): lets a renewed variable survive
// backtracking into the choice point that was newest when it was made.
struct RenewalRecord {
    int32_t choicePoint = 0;
    Cell oldCell;
    int32_t reg = 0;
    Cell newCell;
};

// One output item: what the term writer and the built-ins hand to the output pipeline.
enum class ItemKind : int16_t {
    Integer = 1,     // number: its decimal text
    NumberText = 2,  // text: the text of a number
    Text = 3,        // text
    AnswerName = 4,  // text: an answer variable's name (a line break first when there
                     // are several answer variables)
    LineBreak = 5,
};

struct OutputItem {
    static constexpr std::size_t kTextLength = 35;

    ItemKind kind = ItemKind::Text;
    int32_t number = 0;
    uint8_t length = 0;
    char text[kTextLength] = {};

    // An item of kind Text, NumberText or AnswerName; the text is cut to 35 bytes.
    static OutputItem make(ItemKind kind, std::string_view text);
    static OutputItem integer(int32_t number);
    static OutputItem lineBreak();
    std::string_view view() const { return {text, length}; }
};

inline constexpr int32_t kItemBufferSize = 64;

// State of the fact collection that the factstolist built-in drives (see
// StartFactCollection and the collect_fact cell).
struct FactCollection {
    bool active = false;
    int32_t functor = 0;  // registry index of the predicate
    int32_t arity = 0;
    int32_t head = 0;           // heap address of the first list cell
    int32_t tail = 0;           // heap address of the open list cell
    int32_t term = 0;           // functor cell of the fact being collected
    int32_t choice = 0;         // choice cell of the clause being run (0 for one clause)
    int32_t returnAddress = 0;  // the built-in call cell
    int32_t patched = 0;        // the deallocate cell now holding collect_fact, 0 if none
    bool last = false;          // the clause being run is the last of its chain
    int32_t clauses = 0;        // clauses taken so far
    Cell target;                // the List argument
};

class FastPaths;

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
    // The operators against which operator sequences are parsed at run time (19 initial
    // entries; op/3 appends). Not touched by the resets.
    OperatorTable operators;

    // ---- Code store -----------------------------------------------------------------
    // CodeTop := CodeTop + 1 and store the cell there; past the limit the error
    // "-- Too many codes in one rule(program) --" (CodeTop stays increased). When the
    // memory budget refuses the code store more storage: the same error, CodeTop
    // unchanged.
    void AddCode(const CodeCell& cell);
    // AddCode for each of the cells in order, the store grown once.
    void AddCodes(std::span<const CodeCell> cells);
    int32_t CodeTopOf() const { return codeTop_; }
    // CodeTop := CodeTop + 1 and return it, without writing.
    int32_t ReserveCode();
    // Store the cell at an address (below 1 ignored); patches forward references. The
    // code store's error when the memory budget refuses it the storage.
    void PutCodeAt(int32_t address, const CodeCell& cell);
    // Address 0 or less: false (out unchanged). Otherwise the cell (zeros past the end).
    bool ReadCode(int32_t address, CodeCell& out) const {
        if (address <= 0) return false;
        out = static_cast<std::size_t>(address) < code_.size() ? code_[static_cast<std::size_t>(address)]
                                                               : CodeCell{};
        return true;
    }
    CodeCell ReadCode(int32_t address) const {
        CodeCell cell;
        ReadCode(address, cell);
        return cell;
    }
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
    void PushCell(const Cell& cell) {
        ++H;
        if (static_cast<uint32_t>(H) <= static_cast<uint32_t>(heapPushLimit_)) {
            heap_[static_cast<std::size_t>(H)] = cell;
            return;
        }
        pushCellSlow(cell);
    }
    // PushCell(first), then PushCell(second).
    void PushCells(const Cell& first, const Cell& second) {
        if (H >= 0 && static_cast<int64_t>(H) + 2 <= heapPushLimit_) {
            heap_[static_cast<std::size_t>(H) + 1] = first;
            heap_[static_cast<std::size_t>(H) + 2] = second;
            H += 2;
            return;
        }
        PushCell(first);
        PushCell(second);
    }
    // Address 0 or less: false (out unchanged). Above H: (EndMark, 0). Between the
    // heap's limit and H: the overflow message, false.
    bool ReadCell(int32_t address, Cell& out);
    // Store at an address at or below H (below 1 ignored).
    void WriteCell(int32_t address, const Cell& cell) {
        if (address < 1 || address > H || address > limits.heapCells) return;
        heap_[static_cast<std::size_t>(address)] = cell;
    }
    // The addresses 1..H within the heap's limit are those below this bound, compared
    // unsigned (an address of 0 or less wraps above it).
    uint32_t readableHeapTop() const { return static_cast<uint32_t>(std::clamp(H, 0, limits.heapCells)); }
    // Follow Ref cells until a non-Ref cell or a Ref to itself; that address.
    int32_t DerefAddress(int32_t address) const {
        // Bindings always point from a higher to a lower address, so a chain is at most
        // H long; the bound only matters for damaged code.
        const uint32_t readable = readableHeapTop();
        for (int32_t steps = 0; steps <= H; ++steps) {
            if (static_cast<uint32_t>(address) - 1u >= readable) return address;
            const Cell& cell = heap_[static_cast<std::size_t>(address)];
            if (!cell.is(Tag::Ref) || cell.value == address) return address;
            address = cell.value;
        }
        return address;
    }
    void DerefCell(Cell& cell) const {
        if (cell.is(Tag::Ref)) derefRefCell(cell);
    }
    // Local stack: reads of slot 0 or less give false, slots above the limit (never
    // written) (0, 0). Below it the machine reads only slots of frames, which Allocate and
    // Try write whole up to the limit, so the storage need not zero what it gains.
    bool ReadFrame(int32_t slot, Cell& out) const {
        if (slot <= 0) return false;
        out = slot <= localWriteLimit_ ? local_[static_cast<std::size_t>(slot)] : Cell{};
        return true;
    }
    Cell ReadFrame(int32_t slot) const {
        Cell cell;
        ReadFrame(slot, cell);
        return cell;
    }
    // Writes outside 1..limit raise "-- Local Stack Overflow --".
    void WriteFrame(int32_t slot, const Cell& cell) {
        if (static_cast<uint32_t>(slot) - 1U < static_cast<uint32_t>(localWriteLimit_)) {
            local_[static_cast<std::size_t>(slot)] = cell;
            return;
        }
        writeFrameSlow(slot, cell);
    }
    // Alternative stack: a push past its capacity raises the ";"/"->" overflow message.
    void PushAlt(const AltEntry& entry);
    void PopAlt();
    // alt_push / alt_push_else: push the pair (E, alternative), (B, alternative).
    void PushAltPair(int32_t alternative);
    // alt_pop / alt_pop_fail: the enclosed goals succeeded; the choice points they left
    // are cut (as "->" and negation do in Prolog) and the pair is popped.
    void PopAltPairAfterSuccess();
    bool ReadAlt(int32_t index, AltEntry& out) const;
    // Unification stack.
    void PushPending(const Cell& cell) {
        if (PendTop < limits.pendingCells && static_cast<std::size_t>(PendTop) + 1 < pending_.size()) {
            pending_[static_cast<std::size_t>(++PendTop)] = cell;
            return;
        }
        pushPendingSlow(cell);
    }
    Cell PopPending() {
        if (PendTop <= 0) return Cell{};
        return pending_[static_cast<std::size_t>(PendTop--)];
    }
    // TR := TR + 1, entry TR := address.
    void TrailAddress(int32_t address) {
        if (TR < limits.trailEntries && static_cast<std::size_t>(TR) + 1 < trail_.size()) {
            trail_[static_cast<std::size_t>(++TR)] = address;
            return;
        }
        trailAddressSlow(address);
    }
    // Entry index of the trail, 1..TR.
    int32_t TrailEntry(int32_t index) const { return trail_[static_cast<std::size_t>(index)]; }

    // Slot at which a new frame starts: above the newer of the current environment and
    // choice point. forEnvironment selects the environment variant of the E = 0 case.
    int32_t framePlacement(bool forEnvironment) const {
        if (E == 0 && (!forEnvironment || B != 1)) return 1;
        if (E > B) return E + ReadFrame(E + 3).tag + 4;
        const int32_t args = ReadFrame(B).tag;
        const int32_t vars = ReadFrame(B + args + 5).value;
        return B + args + vars + 7;
    }

    // ---- Method table ---------------------------------------------------------------
    // Slot 1: keep the first error of a run: ErrorRaised := 1, RunState := Stopped and
    // ErrorText := ErrorMessage; later calls do nothing.
    void RaiseError(int32_t code = 0);
    // Slot 12: P := P + step.
    void Advance(int32_t step) { P += step; }

    // The error path used by every part of the machine and by the stores: store the
    // message, RaiseError, and send the run to the stop address.
    void runtimeError(std::string_view message) override;

    // Slot 2: the run loop; runs the query set up by the compiler from QueryStart until
    // its stop address, a stop request or a run-time error, then ResetAfterRun. After
    // every cell it polls for a stop: the platform stop flag (signals, the time limit),
    // the machine's own request (RequestStop) or the cell budget (setCellBudget). Each
    // ends the run before the next cell (P := 0, AbortOutput, RunState := Stopped); a
    // memory stop ends it with the memory error. A run started from inside an answer event or a built-in (a
    // nested run) resets the machine when it ends; the outer run then stops after its
    // current cell. The reset at the end keeps ErrorRaised and ErrorMessage, so that the
    // caller sees the run's error; ResetAfterRun called by the component clears them.
    void Run();
    // The query stops: its output ends at once (AbortOutput), the component reads no
    // further sentence (RunState := Stopped), and the running query ends before its next
    // cell as on the platform stop flag. A request made outside a run is kept for the
    // next run, which then ends after its first cell, unless ClearStopRequest drops it
    // first. The machine reset at the end of every run clears the request.
    void RequestStop();
    void ClearStopRequest();
    bool StopRequested() const { return stopRequest_; }
    // The run loop's poll, once the platform's attention flag is up (the stop flag, a
    // memory stop or a machine's stop request is pending) or the cell budget is used up.
    void PollStop();
    // The run has passed its last answer and reached the query's stop address.
    bool AtQueryEnd() const { return P == QueryEnd + 2; }

    // ---- Unification, calls and backtracking ----------------------------------------
    // Unify the terms at two heap addresses with the unification stack. True when they
    // unify. Bindings made before a mismatch stay (backtracking undoes the trailed ones).
    bool Unify(int32_t first, int32_t second);
    // Slot 5: bind two heap addresses, one of which holds an unbound variable: the
    // variable at the higher address points at the lower one; a variable and a value:
    // the variable takes the value. Records the binding with TrailCheck. False (nothing
    // bound) when either cell is an end mark; the caller then fails.
    bool Bind(int32_t first, int32_t second);
    // Whether a non-variable cell matches a constant as the get/unify instructions
    // compare them (atoms by index, numbers by value, strings by text).
    bool constantMatches(Cell cell, Cell constant);
    // Record a binding of address on the trail when backtracking must undo it.
    void TrailCheck(int32_t address) {
        if (address <= HB || address <= AltHB || (address < B && address < H)) TrailAddress(address);
    }
    // Push an environment frame saving CP, the cut barrier and X1..XVarCount; VarCount
    // := count; Advance(1) when advance is set.
    inline void Allocate(int32_t count, bool advance = true);
    // Slot 11: return from the current environment: P := its CP, restore the caller's
    // registers, E := the previous environment.
    inline void Exit(int32_t code = 0);
    // Call the predicate named by registry entry index with arity: a built-in of that
    // name and arity runs at once; otherwise the head clause found by name is entered
    // (CP := P + 1). An undefined predicate backtracks. True when something was called.
    bool CallPredicate(int32_t index, int32_t arity);
    // Call the arity-0 predicate or built-in named by an atom. False, without
    // backtracking, when there is none.
    bool CallByName(int32_t atom);
    // Slots 6, 7, 8: push a choice point (alternative address), resume the newest one
    // and update its alternative, resume and drop it.
    void Try(int32_t alternative, bool advance);
    void Retry(int32_t alternative);
    void Trust(bool advance);
    // Slot 4: continue at the newest alternative: an alternative-stack pair when no
    // newer choice point exists, else the newest choice point, else the answer cell with
    // Exhausted set.
    void Backtrack();
    // Slots 9, 10: cut to the current clause's cut barrier.
    void NeckCut();
    void Cut();
    // Slot 12 is Advance (above).

    // ---- Built-ins ------------------------------------------------------------------
    // Run built-in code with arity: the dispatcher's common steps around the body of the
    // built-in table's row for code (bodies in machine/builtins/).
    void RunBuiltin(int32_t code, int32_t arity);
    // True while the cell being run was reached by backtracking into a choice point
    // (the cell is that choice point's alternative). Built-ins that run again on
    // backtracking tell their second run from a plain call of the same cell by it: a
    // marker alone cannot, as it outlives a cut of the choice point.
    bool ResumedByBacktracking() const { return cellsRun_ == resumedCell_ && P == resumeTarget_; }
    // Cells started by the run loop and its fast paths, counted over all runs.
    uint64_t CellsRun() const { return cellsRun_; }
    // Whether the last run reached its cell budget (and was ended by it).
    bool CellBudgetUsedUp() const { return cellStop_ != kNoCellStop && cellsRun_ >= cellStop_; }
    // The re-entry marker list: code address -> value, for built-ins that run again on
    // backtracking (repeat, functor, arg, =..). Two runs of the same clause can each
    // leave a first solution at the same cell (t(a + b), t(c) with functor/3 in t): the
    // value counts them, SetMarker adds to it and RemoveMarker takes one away, so that
    // the second solution of the one run does not remove the other's marker.
    bool FindMarker(int32_t address, int32_t& value) const;
    void SetMarker(int32_t address, int32_t value);
    void RemoveMarker(int32_t address);

    // Start collecting the facts of a predicate into a list (the factstolist built-in).
    // Call with P at the built-in's call cell, after pushing the built-in's own
    // environment frame (Allocate without advancing), with the predicate's registry
    // index and arity, the code address of its head clause (its choice cell, or its
    // allocate cell for a single clause) and the List argument. Each fact's head code is
    // then run with fresh arguments; when the last clause is done the frame is popped,
    // List is unified with the facts in clause order, and the run continues after the
    // call cell. Rules are skipped.
    void StartFactCollection(int32_t functor, int32_t arity, int32_t headCode, const Cell& target);
    const FactCollection& factCollection() const { return collect_; }

    // The binary operator that the arithmetic fast path applies for an atom: the first
    // operator-table entry named by the atom when it has arity 2 and a precedence in
    // 1..1200 (index 0 when there is none), and its name when that is "+", "-" or "*"
    // (sign 0 otherwise). Remembered per atom while the operator and atom tables keep
    // their generations.
    struct BinaryOperator {
        int32_t index = 0;
        char sign = 0;
    };
    BinaryOperator BinaryOperatorOf(int32_t atom) {
        const auto slot = static_cast<std::size_t>(atom);
        if (slot < binaryOperators_.size()) {
            const BinaryOperatorMemo& memo = binaryOperators_[slot];
            if (memo.operators == operators.generation() && memo.atoms == atoms.generation()) return memo.found;
        }
        return findBinaryOperator(atom);
    }

    // ---- Output ----------------------------------------------------------------------
    // Append an item and extraBreaks line breaks to the item buffer, flushing when it is
    // full and afterwards when flush is set. Nothing while AbortOutput is set.
    void AddItem(const OutputItem& item, int32_t extraBreaks = 0, bool flush = false);
    // Print every waiting item in order and empty the buffer. Nothing while AbortOutput
    // is set.
    void FlushItems();
    int32_t ItemCount() const { return itemCount_; }
    // Slot 3: to CaptureText in capture mode (lineBreaks ignored), nothing while Silent,
    // else EmitText.
    void Print(int32_t lineBreaks, std::string_view text);
    // Append text to PendingLine; when lineBreaks is not 0 move PendingLine to the print
    // target (DepotText while DepotOn, else the shared PrintoutText) and append
    // lineBreaks times CR LF there (none when negative).
    void EmitText(int32_t lineBreaks, std::string_view text);
    // Write a term as output items. False for what cannot be written: a cyclic term
    // (written as recursive_occurrence_error), an improper list tail, an end mark, a
    // cell of no valid tag, or anything while AbortOutput is set. Nesting depth is not
    // limited by the C++ stack.
    bool WriteTerm(Cell cell);
    // Read the cell at a heap address, dereference it, WriteTerm.
    bool WriteTermAt(int32_t address);
    // The answer routine of the answer step: a no answer when Exhausted, else one
    // binding line per answer variable and a yes answer (a no answer when a value could
    // not be written).
    void ReportMachineAnswer();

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

    // ---- The compiler ---------------------------------------------------------------
    // The link to the compiler, for halt and exit (which stop it) and for the built-ins
    // that compile text from inside a running query (assert, retract, markup loading).
    // Set by whoever creates both the machine and the compiler, and kept by the resets.
    // While it is null halt and exit only succeed, nothing can be compiled and those
    // built-ins fail, and the compiler never counts as stopped.
    CompilerLink* compilerLink = nullptr;
    // Set by the tools that report calls of unknown predicates; kept by the resets.
    RunObserver* observer = nullptr;
    // Trace every call's ports to the tracer (nullptr: no trace). A traced machine runs
    // plain, without last calls and without the heap collection, so that every call
    // has a frame of its own and its arguments stay readable (tracer.h).
    void SetTracer(Tracer* tracer);
    // name(arguments) as print writes the arguments, for the trace.
    std::string goalText(int32_t entry, const std::vector<Cell>& arguments);
    // A clause of name/arity was removed: a call that finds none is no longer a call of
    // an unknown predicate.
    void noteClauseRemoved(std::string_view name, int arity);

    // ---- Lifecycle ------------------------------------------------------------------
    // The machine reset, at creation and after every run.
    void MachineReset();
    // Give the query's code back when the run added no code, then MachineReset.
    void ResetAfterRun();
    // After an exception left a run in the middle of a cell: the run is over (a later
    // Run starts afresh), then ResetAfterRun.
    void AbandonRun();

    // ---- Registers and flags (the machine is a record; built-ins work on them) -------
    // k must be 0..255; the run loop checks register operands before it uses them.
    Cell& X(int32_t k) { return registers[static_cast<std::size_t>(k)]; }
    Cell& A(int32_t k) { return registers[static_cast<std::size_t>(kArgBase + k)]; }
    static constexpr bool validRegister(int32_t k) { return k >= 0 && k < kArgBase; }

    // The cell at a heap address; (EndMark, 0) outside 1..H (no error, unlike ReadCell).
    Cell heapAt(int32_t address) const {
        if (address < 1 || address > H || address > heapStored_)
            return Cell::make(Tag::EndMark, 0);
        return heap_[static_cast<std::size_t>(address)];
    }

    SharedState& shared;
    Limits limits;

    std::array<Cell, kRegisterCount> registers{};
    int32_t P = 0, CP = 0, E = 0, B = 0, H = 0, HB = 0, TR = 0, S = 0;
    int16_t Mode = 0;  // 1 write, 2 read, 0 neither
    int32_t VarCount = 0, ArgCount = 0;
    int32_t QueryStart = 0, QueryEnd = 0;
    int32_t FirstFrame = 1;
    int32_t AltTop = 0, PendTop = 0;
    int32_t AltHB = 0;  // heap top at the push of the newest pair (0: none)
    int32_t RenewCount = 0;
    int32_t AnswerVarCount = 0;
    int32_t SavedCodeTop = 0;

    bool ErrorRaised = false, CaptureMode = false, Silent = false, AbortOutput = false;
    bool QueryMode = false, Exhausted = false, ViaChoicePoint = false, Answered = false;
    bool FirstFrameSet = false, QuoteStrings = true;

    // The fast paths that change no result (fast_paths.h): chains and straight runs of
    // cells, try passing over clauses that must fail, calls through the call cache and
    // built-ins without a frame. Off when VEK_PLAIN is set in the environment (see the
    // constructor); tests turn them off to compare the two ways.
    bool FastPaths = true;
    uint64_t SkippedClauses = 0;  // clauses passed over by try so far
    // Last calls leave their clause's environment before they enter the callee (see
    // enterPredicate). Tests turn it off to hold the two ways against each other.
    bool LastCalls = true;
    // The heap collection (heap_collector.cpp): at a call, once the heap has grown by
    // a step since the last one, the pages of the heap that no live cell is on and that
    // no push can reach again go back to the system. Addresses never change, so it
    // changes no result. Tests turn it off to compare, or collect at every call:
    // CollectEvery > 0 makes the step CollectEvery - 1 cells (1: every call); 0 is the
    // default policy (kCollectStep, or twice the live cells when that is more).
    bool HeapCollection = true;
    int32_t CollectEvery = 0;
    // For tests: every collection also overwrites each dead cell below the lowest push
    // top with an end mark, so that a root the marking missed shows at once, not only
    // when its whole page is given back.
    bool PoisonDeadCells = false;
    static constexpr int32_t kCollectStep = 1 << 20;
    // The collections that marked the heap, counted over all runs.
    uint64_t HeapCollections() const { return collections_; }

    std::string ErrorMessage;

    // Answer-variable tables, entries 1..255 (entry 0 unused).
    std::array<store::Name, kMaxAnswerVars + 1> RegisterNames{};
    std::array<store::Name, kMaxAnswerVars + 1> AnswerNames{};
    std::array<int32_t, kMaxAnswerVars + 1> AnswerRegister{};

    std::array<RenewalRecord, kMaxRenewals + 1> renewals{};  // records 1..RenewCount

    // Output texts. PendingLine collects the current line; CaptureText receives printed
    // text in capture mode; DepotText receives finished lines while DepotOn is set.
    std::string PendingLine;
    std::string CaptureText;
    std::string DepotText;
    bool DepotOn = false;
    std::string DepotKey;

  private:
    // Set by RequestStop; it holds the platform's attention flag up while it is set.
    bool stopRequest_ = false;
    // Slots slot..slot+count-1 of the local stack, grown as needed, as one writable
    // run; nullptr when any of them lies outside 1..limit (the caller then goes slot by
    // slot through WriteFrame, which reports the overflow).
    Cell* frameSpan(int32_t slot, int32_t count) {
        if (slot < 1 || count < 0 || static_cast<int64_t>(slot) + count - 1 > limits.localSlots) return nullptr;
        const auto end = static_cast<std::size_t>(slot) + static_cast<std::size_t>(count);
        if (end > static_cast<std::size_t>(localStored_) + 1 && !growLocal(end)) return nullptr;
        return local_.data() + slot;
    }
    // Local-stack storage of size slots; false when the memory budget refuses it.
    bool growLocal(std::size_t size);
    // Heap storage up to address top (within the limit; the caller checks it); false
    // when the memory budget refuses it.
    bool growHeap(std::size_t top);
    // The memory budget refused a stack its growth: its limit becomes the storage it
    // has, until the machine reset.
    void lowerLimit(int32_t& limit, std::size_t storageSize);
    // The limits as the machine was created with them, which the machine reset restores.
    Limits configuredLimits_;
    Tracer* tracer_ = nullptr;
    std::tuple<bool, bool, bool> untracedSettings_{true, true, true};  // FastPaths, LastCalls, HeapCollection
    // execute with the tracer's events around the cell.
    bool executeTraced(const CodeCell& cell);
    // One cell's checks and step, for execute and executeTraced.
    [[gnu::always_inline]] inline bool dispatch(const CodeCell& cell);
    // Predicates that have lost clauses (upper-cased name, arity), and the report of a
    // call that found no clause.
    std::unordered_set<std::string> removedPredicates_;
    void reportUnknownCall(std::string_view name, int arity);
    // DerefCell of a Ref cell.
    void derefRefCell(Cell& cell) const {
        // Most references lead to a value or an unbound variable in one step.
        if (static_cast<uint32_t>(cell.value) - 1u < readableHeapTop()) {
            const Cell& target = heap_[static_cast<std::size_t>(cell.value)];
            if (!target.is(Tag::Ref) || target.value == cell.value) {
                cell = target;
                return;
            }
        }
        const int32_t address = DerefAddress(cell.value);
        if (static_cast<uint32_t>(address) - 1u < readableHeapTop())
            cell = heap_[static_cast<std::size_t>(address)];
        else
            cell = Cell::make(Tag::EndMark, 0);
    }
    // The parts of PushCell and WriteFrame that grow the storage or report the limit.
    void pushCellSlow(const Cell& cell);
    void trailAddressSlow(int32_t address);
    void pushPendingSlow(const Cell& cell);
    void writeFrameSlow(int32_t slot, const Cell& cell);
    // Frames, choice points, the trail and the alternative stack of a run forgotten (a
    // nested run starts without the outer run's).
    void clearExecutionState();
    // One cell of the run loop, inlined into it (the loop is its only caller); true when
    // the cell may have started a nested run.
    [[gnu::always_inline]] inline bool execute(const CodeCell& cell);
    // Operand range checks of a cell, from the operand kinds of the opcode table; raises
    // the run-time error and returns false when an operand is out of range.
    bool operandsValid(const CodeCell& cell);
    // The inline operand checks of one opcode; operandsValid when they reject the cell.
    template <Op op>
    bool operandsPass(const CodeCell& cell);
    // The cell at a code address in 1..CodeTop; false for any other address.
    bool codeCellAt(int32_t address, CodeCell& out) const {
        if (address < 1 || address > codeTop_ || static_cast<std::size_t>(address) >= code_.size())
            return false;
        out = code_[static_cast<std::size_t>(address)];
        return true;
    }
    void answerStep();
    void collectFactStep();

    // One cell of the plain machine, its operands checked (instructions.h); true when the
    // cell may have started a nested run.
    template <Op op>
    bool step(const CodeCell& cell);
    // allocate, and the jump to the head code that follows it.
    inline void allocateAndEnter(int32_t count);
    // A call enters its predicate's code. A last call, one whose next cell (through
    // jumps) is its clause's deallocate, leaves the clause's environment first, as that
    // deallocate would after the return: the caller's registers come back, E goes to the
    // caller's environment and the callee returns straight to the caller's continuation.
    // The callee's frame then takes the freed slot unless a choice point above it keeps
    // the environment for backtracking. Every other call returns to the cell after it.
    void enterPredicate(int32_t code, int32_t arity) { enterPredicate(code, arity, code_.data(), readableCodeTop()); }
    // The same with the code store's cells and readableCodeTop() as the caller holds them
    // (a chain, which adds no code, reads them once).
    void enterPredicate(int32_t code, int32_t arity, const CodeCell* cells, int32_t top) {
        ArgCount = arity;
        // The entry flag is the callee's own try's to set: one left by a try inside the
        // caller's body (a disjunction) would give the callee's clause the cut barrier
        // from below that choice point, and its cut would take the disjunction away.
        ViaChoicePoint = false;
        if (LastCalls && E > 0 && followedByDeallocate(cells, top, P)) {
            Exit();  // P := the continuation saved in the environment
            CP = P;
        } else {
            CP = P + 1;
        }
        P = code;
        if (H >= nextCollect_) [[unlikely]]
            collectHeap();
    }
    // The highest address that codeCellAt reads: CodeTop, bounded by the storage (CodeTop
    // passes it when the code store overflows).
    int32_t readableCodeTop() const {
        return static_cast<int32_t>(std::min<int64_t>(codeTop_, static_cast<int64_t>(code_.size()) - 1));
    }
    // Whether the cell after the one at address, following jumps, is a deallocate; cells
    // 1..top are read.
    static bool followedByDeallocate(const CodeCell* cells, int32_t top, int32_t address) {
        int32_t next = address + 1;
        for (int hops = 0; hops < kLastCallJumps; ++hops) {
            if (static_cast<uint32_t>(next) - 1u >= static_cast<uint32_t>(top)) return false;
            const CodeCell& cell = cells[next];
            if (cell.opcode == static_cast<uint16_t>(Op::deallocate)) return true;
            if (cell.opcode != static_cast<uint16_t>(Op::jump)) return false;
            next = cell.operand1;
        }
        return false;
    }
    // Jumps followed from a call to its deallocate: the compiler puts at most a few
    // between them (the end of a branch, a clause moved by the database).
    static constexpr int kLastCallJumps = 8;
    // Heap collection (heap_collector.cpp). The heap top at which the next call
    // collects (INT32_MAX: none); scheduleCollection sets it from H and the policy.
    int32_t nextCollect_ = std::numeric_limits<int32_t>::max();
    void scheduleCollection(int64_t liveCells);
    void collectHeap();
    // The lowest heap top that the run can still push from: the heap top saved in the
    // oldest choice point, else H.
    int32_t lowestPushTop() const;
    // Marking: one bit per heap address, and the addresses whose cells are still to be
    // traced (1..markTop_). Both are held only while a collection runs.
    WorkArray<uint64_t> heapMarks_;
    // No cell of addresses first..end-1 (below the heap top) is marked.
    bool noMarkIn(std::size_t first, std::size_t end) const;
    WorkArray<int32_t> markStack_;
    std::size_t markTop_ = 0;
    int64_t markedCells_ = 0;
    uint64_t collections_ = 0;
    int32_t lastLowTop_ = 0;  // lowestPushTop at the last marking
    bool markAddress(int32_t address);
    bool traceCell(const Cell& cell);
    bool traceMarked();
    bool pushMark(int32_t address);
    // Bind the unbound variable at address to cell and trail it.
    void bindTo(int32_t address, const Cell& cell);

    // Unification helpers (unify.cpp).
    // Address and cell of a popped unification-stack cell (Ref cells dereferenced,
    // other cells copied to the heap).
    int32_t locate(Cell& cell);
    // Items of a sequence or group starting at address, up to its end mark.
    int32_t countItems(int32_t address) const;
    bool sequenceHasNested(int32_t address) const;
    // Copy a sequence with nested sequence items replaced by their items; the address
    // of the copy's first item, or 0 when the nesting is cyclic.
    int32_t flattenSequence(int32_t address);
    void pushItemPairs(int32_t first, int32_t second, int32_t count);

    // Overwrite trail entry index (1..TR) when the trail is tidied after a cut.
    void setTrailEntry(int32_t index, int32_t address) { trail_[static_cast<std::size_t>(index)] = address; }

    // Frame helpers (control.cpp).
    int32_t choiceArgCount(int32_t slot) const {
        // The clamp keeps a damaged frame from reaching past the register file.
        return std::clamp(ReadFrame(slot).tag, 0, kArgBase - 1);
    }
    // Restore A1..An, E and CP from the choice point at B; returns n.
    int32_t restoreChoiceArguments();
    void untrail(int32_t savedTrailTop);
    void restoreRegisters(int32_t firstSlot, int32_t count);
    // Exit when the frame lies past the local stack's storage.
    void exitSlow();
    bool restoreRenewals(int32_t choicePoint, int32_t argCount);
    void resumeChoicePoint(bool keep, int32_t alternative);
    void tidyTrail();
    void dropCutRenewals();
    void unwindEnvironments(int32_t target);

    // Writer helpers (term_writer.cpp).
    // One compound term that the writer is inside of.
    struct WriterFrame {
        Tag tag = Tag::Empty;   // Struct, ListPair, OpSeq or Group
        Cell pathCell;          // its entry on the writer path list
        int32_t next = 0;       // address of the next argument, item or list pair
        int32_t remaining = 0;  // Struct: arguments left; list: pairs left before a revisit
        bool first = true;      // nothing written inside it yet
        bool atTail = false;    // list: the head of the pair at next has been written
        bool ok = true;
    };
    enum class Opened { No, Yes };
    // Write an atomic term, or open the frame of a compound one.
    Opened beginTerm(Cell cell, bool& ok);
    // Address of the next child of the top frame to write, or 0 when the frame is done.
    int32_t nextChild(WriterFrame& frame);
    void finishFrame(WriterFrame& frame);
    void addText(std::string_view text);
    void addQuoted(std::string_view text, char quote, bool doubled);
    void addRecursiveOccurrence();
    int32_t distinctListPairs(int32_t firstPair) const;
    int32_t nextListPair(int32_t pair) const;
    void printItem(const OutputItem& item);
    std::string& printTarget();
    void raiseAnswer(AnswerKind kind);

    // Fact collection helpers (fact_collection.cpp).
    void collectStartClause(int32_t allocateAddress);
    void collectNextClause();
    void collectSkipClause();
    void collectFinish();
    void restoreCollectedCell();

    // What a call through a registry index finds (through the call cache of the fast
    // paths while they are on), so that a call does not search the built-in table or the
    // registry's name index every time.
    CallTarget lookUpCall(int32_t index, int32_t arity);

    BinaryOperator findBinaryOperator(int32_t atom);
    struct BinaryOperatorMemo {
        uint64_t operators = ~uint64_t{0};
        uint64_t atoms = 0;
        BinaryOperator found;
    };
    std::vector<BinaryOperatorMemo> binaryOperators_;

    // Argument copies of the built-in calls in progress, one buffer per nesting depth.
    std::vector<std::unique_ptr<std::array<Cell, kArgBase>>> builtinArgs_;
    std::size_t builtinDepth_ = 0;

    Storage<CodeCell> code_;  // index 0 unused
    int32_t codeTop_ = 0;
    // Changes with every write to the code store and every change of CodeTop.
    uint64_t codeGeneration_ = 0;
    Storage<Cell, Growth::Unset> heap_;  // index 0 unused; nothing reads above H
    Storage<Cell, Growth::Unset> local_;  // index 0 unused; see ReadFrame
    Storage<int32_t> trail_;      // index 0 unused
    std::vector<Cell> pending_;   // index 0 unused
    std::vector<AltEntry> alt_;   // index 0 unused

    std::array<OutputItem, kItemBufferSize> items_{};
    int32_t itemCount_ = 0;
    // The writer path list: the compound cells (tag and value) being written, keyed by
    // both words; a cell met again inside itself is a cyclic term.
    std::unordered_set<uint64_t> writerPath_;
    std::vector<WriterFrame> writerStack_;
    std::unordered_map<int32_t, int32_t> markers_;
    FactCollection collect_;
    // Counts runs; a run that sees it change after a cell knows a nested run has reset
    // the machine.
    uint64_t runSerial_ = 0;
    bool running_ = false;      // inside Run
    // The cells started, counted over all runs. A cell is counted once, when it starts:
    // before any of its effects (a built-in reads the count while it runs) and only once
    // the machine is committed to running it. The loop counts each cell it fetches; a
    // fast path first decides, with nothing changed, whether it takes a cell and then
    // counts it (a chain each cell it takes, a straight run its cells as it goes, a
    // pass-over the cells of the clauses it passes over), so that the count is the plain
    // machine's at every cell.
    uint64_t cellsRun_ = 0;
    // Where Backtrack last sent the run through a choice point, and the count that the
    // cell which runs there next has: the current cell is resumed by backtracking when
    // both match.
    int32_t resumeTarget_ = 0;
    uint64_t resumedCell_ = 0;
    // The count at which the run ends as at a stop request (the cell budget).
    static constexpr uint64_t kNoCellStop = ~uint64_t{0};
    uint64_t cellStop_ = kNoCellStop;
    // The storage bounds that the hot paths compare against, kept by noteStorage whenever
    // the heap or the local stack is resized: the highest address or slot with storage,
    // and that bound within the machine's limit.
    int32_t heapStored_ = 0, localStored_ = 0, heapPushLimit_ = 0, localWriteLimit_ = 0;
    void noteStorage();

    // The chains and straight runs (fast_paths.h); they work on the machine's own fields.
    friend class FastPaths;
    std::unique_ptr<machine::FastPaths> fast_;
};

// Allocate and Exit run once per clause; they are inline so that the run loop's chain of
// calls and returns has them without a call.

inline void TEngine::Allocate(int32_t count, bool advance) {
    // Counts name registers: the machine only writes 0..255 there, the clamp keeps a
    // damaged frame from reaching past the register file.
    auto registerCount = [](int32_t n) { return std::clamp(n, 0, kArgBase - 1); };
    int32_t barrier = B;
    if (ViaChoicePoint) {
        // Entered through try or retry: the barrier is B as it was before the call.
        ViaChoicePoint = false;
        barrier = B == 0 ? 0 : ReadFrame(B + choiceArgCount(B) + 3).tag;
    }
    int32_t slot;
    if (E == 0 && B != 1) {
        slot = 1;
        VarCount = 0;
    } else {
        slot = framePlacement(true);
    }
    if (E == 1 && !FirstFrameSet) FirstFrame = slot;
    const int32_t saved = registerCount(VarCount);
    if (Cell* frame = frameSpan(slot, saved + 4)) {
        frame[0] = Cell::raw(E, 1);
        frame[1] = Cell::raw(CP, 0);
        frame[2] = Cell::raw(barrier, 0);
        frame[3] = Cell::raw(saved, 0);
        copyCells(frame + 4, registers.data() + 1, saved);
    } else {
        WriteFrame(slot, Cell::raw(E, 1));
        WriteFrame(slot + 1, Cell::raw(CP, 0));
        WriteFrame(slot + 2, Cell::raw(barrier, 0));
        WriteFrame(slot + 3, Cell::raw(saved, 0));
        for (int32_t k = 1; k <= saved; ++k)
            WriteFrame(slot + 3 + k, X(k));
    }
    VarCount = registerCount(count);
    E = slot;
    if (advance) Advance(1);
}

inline void TEngine::Exit(int32_t) {
    if (E <= 0) return runtimeError(kNoEnvironment);
    const auto slot = static_cast<std::size_t>(E);
    if (slot + 3 <= static_cast<std::size_t>(localWriteLimit_)) {
        const Cell* frame = local_.data() + slot;
        const int32_t count = std::clamp(frame[3].tag, 0, kArgBase - 1);
        if (slot + 3 + static_cast<std::size_t>(count) <= static_cast<std::size_t>(localWriteLimit_)) {
            P = frame[1].tag;
            copyCells(registers.data() + 1, frame + 4, count);
            VarCount = count;
            E = frame[0].tag;
            return;
        }
    }
    exitSlow();
}

}  // namespace vek::machine
