// The fast paths of the machine, in a module of their own: chains of cells run without
// going back to the run loop between them, straight runs of pre-decoded put, get, set and
// unify cells, clauses passed over by try, built-ins without a frame, and the caches they
// keep. Every cell they run goes through the steps of instructions.h, expanded for them,
// and they change no result: every answer, printed text, error and count of cells is the
// plain machine's, to the cell at which a limit or the cell budget is reached.
//
// The engine owns one FastPaths and calls it at a few places (the run loop, try, the
// built-in dispatcher, the call lookup); its FastPaths flag (VEK_PLAIN) turns them all
// off, which the tests and a fuzz target use to hold the two machines against each other.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/builtins/builtin_table.h"
#include "machine/cell.h"
#include "machine/code.h"
#include "machine/engine.h"
#include "machine/storage.h"

namespace vek::machine {

class FastPaths {
  public:
    explicit FastPaths(TEngine& engine) : engine_(engine) {}
    FastPaths(const FastPaths&) = delete;
    FastPaths& operator=(const FastPaths&) = delete;

    // Run the cells from P as the run loop would run them, up to a cell that the loop
    // must run itself (one that may start a nested run or report an answer, a call or a
    // built-in call that no fast path takes, a cell whose operands the loop reports) or
    // to a stop: a pending stop request or the cell budget used up (the loop polls), an
    // error, the query's end.
    void chain();

    // A two-argument built-in call that runs whole without the dispatcher: true when it
    // ran, false (nothing changed) when the general way must run it.
    bool twoArgumentCall(int32_t code);
    // For built-ins whose bodies touch neither registers nor frames: when the frame that
    // Allocate(VarCount, false) would write fits the local stack, change what it and then
    // Exit would leave changed, without the frame, and return true. The entry flag is
    // used up, the first frame may be placed, and the variable count is the one the frame
    // would have saved. When the frame does not fit, nothing changes: the general way
    // writes it and reports the overflow.
    bool skipFrameIfFits() {
        TEngine& engine = engine_;
        const int32_t e = engine.E, b = engine.B, slots = engine.limits.localSlots;
        if (e == 0 && b != 1) {
            if (slots < 4) return false;
            engine.ViaChoicePoint = false;
            engine.VarCount = 0;
            return true;
        }
        const int32_t vars = std::clamp(engine.VarCount, 0, kArgBase - 1);
        const int64_t rest = static_cast<int64_t>(vars) + 3;
        // Far from the limit the frames need not be read.
        if (std::max<int64_t>(e, b) + kLargestFrame + rest > slots && engine.framePlacement(true) + rest > slots)
            return false;
        engine.ViaChoicePoint = false;
        if (e == 1 && !engine.FirstFrameSet) engine.FirstFrame = engine.framePlacement(true);
        engine.VarCount = vars;
        return true;
    }

    // The call cache: what a call through a registry index with an arity found, kept
    // while the registry's generation stays the one it was found in (any stored entry or
    // count change makes the next call look again).
    const CallTarget* cachedCall(int32_t index, int32_t arity) const {
        const auto slot = static_cast<std::size_t>(index);
        if (index < 1 || index > engine_.registry.count() || slot >= callCache_.size()) return nullptr;
        const CallCacheEntry& cached = callCache_[slot];
        if (cached.arity != arity || cached.generation != engine_.registry.generation()) return nullptr;
        return &cached.target;
    }
    void rememberCall(int32_t index, int32_t arity, uint64_t generation, const CallTarget& target);

  private:
    // ---- Chains (fast_paths.cpp) ----
    // chain, with the cell budget's checks (Bounded) or without them.
    template <bool Bounded>
    void chainCells();
    // One cell of a chain: false, with nothing changed, when the chain leaves the cell to
    // the loop. code and top: the code store's cells and its readable top, which stay as
    // they are while the chain runs.
    template <Op op, bool Bounded>
    [[gnu::always_inline]] inline bool chainStep(const CodeCell& cell, const CodeCell* code, int32_t top);
    // A call goes on into its clause at once: the try and the allocate at P, as the chain
    // would take them next (each only within the cell budget, with operands that pass the
    // loop's checks, and never after an error). code and top as for chainStep.
    template <bool Bounded>
    void enterClause(const CodeCell* code, int32_t top);
    // The code address of the head clause that a call resolves to through the call cache,
    // when it is one of the program's; else 0.
    int32_t cachedClauseCode(int32_t index, int32_t arity) const;

    // ---- Straight runs (fast_paths.cpp) ----
    // A cell of a run as the run executes it: the cell's row in the opcode table plus 1
    // (kRunEnd: after the last cell), its register as an index into the register file
    // (see registerOf), its operand 1 and its address.
    struct RunOp {
        uint8_t kind = 0;
        uint16_t reg = 0;
        int32_t first = 0;
        int32_t pc = 0;
    };
    static constexpr uint8_t kRunEnd = 0;
    // What a run needs of the straight cells from an address: its entries in runOps_, its
    // cells, the heap cells they push, the highest functor they name and whether they
    // read or bind terms. Kept while the code generation stays the same.
    struct StraightRun {
        uint64_t generation = ~uint64_t{0};
        uint32_t firstOp = 0;
        uint16_t cells = 0;
        uint16_t pushes = 0;
        int32_t maxFunctor = 0;
        bool matches = false;
        // The built-in of a two-argument built-in call cell right after the run (0: none),
        // which goes to its fast path at once when the run ends.
        int32_t builtin = 0;
    };
    // The run of straight cells at P when it may start now: two cells or more whose
    // pushes the heap can hold and which end within the cell budget. Else nullptr (the
    // cell at P then goes on its own).
    template <bool Bounded>
    const StraightRun* startableRun();
    const StraightRun& decodeStraightRun(int32_t address);
    // The run itself, as the loop would run its cells, up to its end (true) or to a cell
    // that fails (the run then backtracks as that cell would) or after which the heap may
    // not hold the rest (a unification has pushed cells of its own), an error is raised
    // or the attention flag is up. A run without get or unify cells that read or bind
    // terms goes through the smaller instance, with less to set up.
    template <bool Matching>
    bool runCells(const StraightRun& run);
    // runCells, and the built-in call after the run.
    template <bool Bounded>
    void runStraight(const StraightRun& run);
    // The register view of a run.
    template <bool Matching>
    struct RunView;

    // ---- Clause pass-over (pass_over.cpp) ----
    // try: push a choice point for the clause that follows, unless that clause would
    // fail at its first argument match or its guard (see clauseFailsAtOnce); then go on
    // with the next clause as backtracking would have, without the choice point's round
    // trip. The cells of the clauses passed over count as run.
    [[gnu::noinline]] void tryClauses(int32_t alternative);
    // tryClauses for a try whose outcome is not in its list entry: the clause heads
    // decoded and the outcome looked up or found, out of line.
    [[gnu::noinline]] void decideTry(int32_t alternative);
    // What a pass-over reads from the code of a clause, by the clause's address: the get
    // instruction that starts its head (after allocate and an optional jump) when it is
    // one that can be tested without running the clause. Kept while the code generation
    // stays the same; the operand ranges that depend on the registry and the atom and
    // number tables are checked at each use.
    struct ClauseHead {
        uint64_t generation = ~uint64_t{0};
        Op op = Op::answer;  // get_nil, get_list, get_structure, get_atom or get_number; answer: none
        int32_t reg = 0;     // the argument register
        int32_t value = 0;   // functor, atom or number index
        // When the cell at the address is an allocate that the loop runs: its variable
        // count (else -1), and where its clause goes on after it (the target of the jump
        // that follows it, or the next cell).
        int32_t allocCount = -1;
        int32_t body = 0;
        // A guard: the clause starts by moving registers and then runs a numeric
        // comparison (<, =<, >, >=) of two of the call's arguments, or unifies two of
        // them (a head such as f(N, N)); the built-in of the comparison (kValueGuard: the
        // unification; 0: no guard) and the two argument registers it compares.
        int32_t guard = 0;
        int32_t guardFirst = 0, guardSecond = 0;
        // The cells the clause runs up to its failing test, the allocate included.
        int32_t testCells = 0;
    };
    // An entry of the cache. The cache only grows, and a StableArray keeps its entries in
    // place when it grows, so the entry stays where it is while other clauses
    // are decoded; a new code generation rewrites entries in place, never removes them.
    const ClauseHead& clauseHeadAt(int32_t address) {
        const auto slot = static_cast<std::size_t>(address);
        if (slot < clauseHeads_.size() && clauseHeads_[slot].generation == engine_.codeGeneration_)
            return clauseHeads_[slot];
        return decodeClauseHead(address);
    }
    static constexpr int32_t kValueGuard = -1;
    const ClauseHead& decodeClauseHead(int32_t address);
    void decodeGuard(ClauseHead& head);
    // The clause whose head starts with head's get instruction fails on it without
    // binding anything: the dereferenced argument, bound, is a term of another kind or
    // another functor or constant.
    bool clauseFailsAtOnce(const ClauseHead& head, const Cell& argument);
    // Whether the guard of a clause fails for the arguments in the registers now, as the
    // comparison's fast path would decide it without binding anything.
    bool guardFails(const ClauseHead& head);
    bool valueGuardFails(const ClauseHead& head);
    // Where a try goes for a bound first argument: the clause to enter (after passing
    // over `skipped` clauses), the alternative its choice point gets, or none when the
    // clause is the last (trust).
    struct TryOutcome {
        int32_t clause = 0;
        int32_t alternative = 0;
        bool trust = false;
        int32_t skipped = 0;
        // The cells that entering the skipped clauses and failing would have run, each
        // clause's choice cell included: counted as if run.
        int32_t cells = 0;
    };
    TryOutcome walkClauses(int32_t clause, int32_t alternative, int32_t reg, const Cell& argument);
    // Pass over the clause at outcome.clause to the one its choice cell's alternative
    // names; false when that cell is neither a retry nor a trust.
    bool passOver(TryOutcome& outcome, int32_t testCells);
    // Whether passing over clauses leaves what entering them through a choice point and
    // failing would have left; above: the local slots that a clause uses above its frame
    // before it fails.
    bool skipLeavesSameState(int64_t above);
    // Outcomes of tries by try address and argument key, kept while the code and the
    // registry's entries stay the same; a small table where a new outcome replaces the
    // one in its slot.
    static constexpr std::size_t kTryMemoSlots = 512;
    struct TryMemo {
        uint64_t code = ~uint64_t{0};
        uint64_t registry = 0;
        int32_t tryAddress = 0;
        int32_t tag = 0;
        int64_t key = 0;
        TryOutcome outcome;
    };
    static std::size_t tryMemoSlot(int32_t tryAddress, int32_t tag, int64_t key);
    // The outcomes of tries whose first clause starts with get_nil or get_list, in a slot
    // by try address: for [] and for a list pair in the register tested, found without
    // the table's hashing (the most common try of all: a walk down a list). Kept while
    // the code and the registry's entries stay the same; a try that finds its slot taken
    // by another decides as any other try does, and takes the slot.
    static constexpr std::size_t kListTrySlots = 256;
    struct ListTry {
        int32_t tryAddress = 0;
        uint64_t code = ~uint64_t{0};
        uint64_t registry = 0;
        int32_t reg = 0;
        std::array<TryOutcome, 2> outcome{};
        std::array<bool, 2> known{};
    };
    // The outcome kept for the try at tryAddress and the argument in its register now;
    // nullptr when there is none. Valid until the next remembered outcome.
    const TryOutcome* listOutcome(int32_t tryAddress);
    void rememberListOutcome(int32_t tryAddress, int32_t reg, bool pair, const TryOutcome& outcome);
    // Go on from a try as the outcome says (enter: the outcome without passing over, taken
    // when passing over would not leave the same state).
    void takeOutcome(const TryOutcome& chosen, const TryOutcome& enter, int64_t above);

    // ---- Built-ins without a frame (fast_builtins.cpp) ----
    // The arithmetic built-ins with a fast path for plain numbers.
    static constexpr int kIsCode = builtinCodeOf("is_2");
    static constexpr int kLessCode = builtinCodeOf("less_2");
    static constexpr int kLessEqualCode = builtinCodeOf("less_equal_2");
    static constexpr int kGreaterCode = builtinCodeOf("greater_2");
    static constexpr int kGreaterEqualCode = builtinCodeOf("greater_equal_2");
    // Unification and identity, with a fast path for terms that evaluate to themselves.
    static constexpr int kUnifyCode = builtinCodeOf("unify_2");
    static constexpr int kIdenticalCode = builtinCodeOf("identical_2");
    static constexpr int kNotIdenticalCode = builtinCodeOf("not_identical_2");
    // The built-ins of each two-argument fast path.
    static constexpr bool numericCode(int32_t code) {
        return code == kIsCode || (code >= kLessCode && code <= kGreaterEqualCode);
    }
    static constexpr bool plainComparisonCode(int32_t code) {
        return code == kUnifyCode || code == kIdenticalCode || code == kNotIdenticalCode;
    }
    // twoArgumentCall for a call cell that a chain takes: the cell is counted once the
    // call is taken. Inline, so that the chain goes straight to the fast path.
    bool takeTwoArgumentCall(int32_t code) {
        if (numericCode(code)) return numericCall<true>(code);
        if (plainComparisonCode(code)) return plainComparisonCall<true>(code);
        return false;
    }
    // is, <, =<, > and >= when their arguments are plain numbers (or, for is, an unbound
    // variable and number-operator-number with +, - or *); =, == and \== when neither
    // argument is a compound term or an atom (which the general way evaluates first):
    // the whole call, with exactly the effects of the general way. Decided first, with
    // nothing changed (false: the general way must run the call); then
    // commitTwoArgumentCall and the call's effects. Counted: the call cell is still to be
    // counted (a chain's), else the dispatcher has counted it. Each out of line, so that
    // the dispatcher in front of them stays small and neither carries the other's set-up.
    template <bool Counted>
    [[gnu::noinline]] bool numericCall(int32_t code);
    template <bool Counted>
    [[gnu::noinline]] bool plainComparisonCall(int32_t code);
    template <bool Counted>
    void commitTwoArgumentCall();
    void finishTwoArgumentCall(const Cell& first, const Cell& second, bool succeeded);
    // The numeric comparisons <, =<, > and >=, by built-in number.
    static bool isNumericComparison(int32_t code);
    static bool numericComparisonHolds(int32_t code, double left, double right);

    struct CallCacheEntry {
        uint64_t generation = 0;
        int32_t arity = -1;  // -1: not filled
        CallTarget target;
    };

    TEngine& engine_;
    std::vector<StraightRun> straightRuns_;
    // The runs' cells from firstOp on, each run ended by a kRunEnd entry; the table is
    // refilled for each code generation.
    std::vector<RunOp> runOps_;
    uint64_t runOpsGeneration_ = ~uint64_t{0};
    StableArray<ClauseHead> clauseHeads_;  // by code address; entries never move
    std::array<TryMemo, kTryMemoSlots> tryMemos_{};
    std::array<ListTry, kListTrySlots> listTries_{};
    std::vector<CallCacheEntry> callCache_;
};

}  // namespace vek::machine
