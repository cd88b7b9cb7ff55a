// The built-in dispatcher: the steps common to every built-in call around its body, and
// the re-entry marker list.
#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "machine/builtins/builtin_call.h"
#include "machine/builtins/builtin_table.h"
#include "machine/fast_paths.h"
#include "platform/files.h"

namespace vek::machine {

namespace {

// Body by code, from the built-in table; codes that no row has run no body.
constexpr std::array<BuiltinBody, kBuiltinCodeLimit> kBodies = [] {
    std::array<BuiltinBody, kBuiltinCodeLimit> table{};
#define VEK_BUILTIN(name, minArity, maxArity, code, match, body) table[code] = &body;
#include "machine/builtins/builtins.def"
#undef VEK_BUILTIN
    return table;
}();

// What the dispatcher does around a body, by code.
struct BuiltinTraits {
    bool ownFrame = false;        // call, revar and factstolist manage the environment themselves
    bool frameUnchanged = false;  // type tests, arithmetic, comparison, unification and the
                                  // text and output built-ins below only read their
                                  // arguments and the heap and write the heap, the symbol
                                  // tables and the output: the frame that the others get
                                  // would be pushed and popped unchanged
    bool secondSolution = false;  // functor, arg and =.. give a second solution on backtracking
};

constexpr std::array<BuiltinTraits, kBuiltinCodeLimit> kTraits = [] {
    std::array<BuiltinTraits, kBuiltinCodeLimit> table{};
    for (int code : {builtinCodeOf("call_1"), builtinCodeOf("revar_1"), builtinCodeOf("factstolist_2")})
        table[static_cast<std::size_t>(code)].ownFrame = true;
    for (int code : {builtinCodeOf("true_0"), builtinCodeOf("fail_0"), builtinCodeOf("var_1"),
                     builtinCodeOf("novar_1"), builtinCodeOf("atom_1"), builtinCodeOf("atomic_1"),
                     builtinCodeOf("integer_1"), builtinCodeOf("number_1"), builtinCodeOf("is_2"),
                     builtinCodeOf("unify_2"), builtinCodeOf("identical_2"), builtinCodeOf("not_unifiable_2"),
                     builtinCodeOf("not_identical_2"), builtinCodeOf("less_2"), builtinCodeOf("less_equal_2"),
                     builtinCodeOf("greater_2"), builtinCodeOf("greater_equal_2"), builtinCodeOf("print_n"),
                     builtinCodeOf("nl_0"), builtinCodeOf("ordchr_2"), builtinCodeOf("name_2"),
                     builtinCodeOf("escapeChr_2"), builtinCodeOf("atomic2SQ_2"), builtinCodeOf("compareStr_4")})
        table[static_cast<std::size_t>(code)].frameUnchanged = true;
    for (int code : {builtinCodeOf("functor_3"), builtinCodeOf("arg_3"), builtinCodeOf("univ_2")})
        table[static_cast<std::size_t>(code)].secondSolution = true;
    return table;
}();

}  // namespace

void TEngine::RunBuiltin(int32_t code, int32_t arity) {
    // While a database built-in writes a clause as text, the clause's goals are only
    // written, not run.
    if (CaptureMode) return Advance(1);
    if (arity < 0 || arity >= kArgBase) return runtimeError(kBadRegisterCount);
    ArgCount = arity;
    // As for a call of a predicate (enterPredicate): a built-in's frame takes its cut
    // barrier from B as it is, whatever try came before in the caller's body.
    ViaChoicePoint = false;
    if (FastPaths && arity == 2 && fast_->twoArgumentCall(code)) return;
    const int32_t callAddress = P;
    const BuiltinTraits traits =
        code >= 0 && code < kBuiltinCodeLimit ? kTraits[static_cast<std::size_t>(code)] : BuiltinTraits{};
    const bool framed = !traits.ownFrame;
    // The frame keeps the caller's registers and continuation while the body uses them.
    // A body that leaves them alone gets none: only what pushing and popping the frame
    // would change is changed.
    const bool frameless = framed && FastPaths && traits.frameUnchanged && fast_->skipFrameIfFits();
    if (framed && !frameless) Allocate(VarCount, false);

    SolutionMode mode = SolutionMode::Only;
    if (traits.secondSolution) {
        int32_t marker = 0;
        // A marker left by a first solution whose choice point was cut away (or by a run
        // that ended early) does not make a plain call of the cell a second solution.
        if (!FindMarker(callAddress, marker) || !ResumedByBacktracking()) {
            Try(callAddress, false);
            // The choice point belongs to this call: the next clause entered must not
            // take it for the choice point of its own call.
            ViaChoicePoint = false;
            SetMarker(callAddress, 1);
            mode = SolutionMode::First;
        } else {
            Trust(false);
            RemoveMarker(callAddress);
            mode = SolutionMode::Second;
        }
    }

    // The argument copy lives in a buffer of this call's nesting depth (a body may run
    // a query whose built-ins need their own), so no call clears a whole array.
    const std::size_t depth = builtinDepth_;
    if (depth >= builtinArgs_.size()) builtinArgs_.push_back(std::make_unique<std::array<Cell, kArgBase>>());
    BuiltinCall call{*this, code, arity, callAddress, mode, builtinArgs_[depth]->data()};
    call.arg(0) = Cell{};
    for (int32_t i = 1; i <= arity; ++i) {
        Cell cell = A(i);
        DerefCell(cell);
        call.arg(i) = cell;
    }
    for (int32_t i = arity + 1; i <= kReadableArgs; ++i)
        call.arg(i) = Cell{};

    struct DepthGuard {
        std::size_t& depth;
        explicit DepthGuard(std::size_t& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(builtinDepth_);

    const BuiltinBody body =
        code >= 0 && code < kBuiltinCodeLimit ? kBodies[static_cast<std::size_t>(code)] : nullptr;
    BuiltinResult result = BuiltinResult::Succeeded;
    try {
        if (body != nullptr) result = body(call);
    } catch (const platform::FileError& error) {
        // A file or directory that cannot be used is the built-in's run-time error: the
        // run ends with its message like any other.
        return runtimeError(error.what());
    }
    if (result == BuiltinResult::Transferred || ErrorRaised) return;

    if (framed) {
        if (!frameless) Exit();
        P = callAddress;  // Exit jumped to the frame's continuation; the call goes on here
        for (int32_t i = 1; i <= arity; ++i)
            A(i) = call.arg(i);
    }
    if (result == BuiltinResult::Failed)
        Backtrack();
    else
        Advance(1);
}

bool TEngine::FindMarker(int32_t address, int32_t& value) const {
    const auto found = markers_.find(address);
    if (found == markers_.end()) return false;
    value = found->second;
    return true;
}

void TEngine::SetMarker(int32_t address, int32_t value) {
    // A count that only grows (a cell whose choice points are always cut) stops at the
    // largest value.
    int32_t& count = markers_[address];
    count = static_cast<int32_t>(std::min<int64_t>(int64_t{count} + value, std::numeric_limits<int32_t>::max()));
}

void TEngine::RemoveMarker(int32_t address) {
    const auto found = markers_.find(address);
    if (found != markers_.end() && --found->second <= 0) markers_.erase(found);
}

}  // namespace vek::machine
