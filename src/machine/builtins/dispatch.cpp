// The built-in dispatcher: the steps common to every built-in call around its body, and
// the re-entry marker list.
#include <algorithm>
#include <array>
#include <memory>

#include "machine/builtins/builtin_call.h"
#include "machine/builtins/builtin_table.h"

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
    bool frameUnchanged = false;  // type tests, arithmetic, comparison and unification only
                                  // read their arguments and the heap: the frame that the
                                  // others get would be pushed and popped unchanged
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
                     builtinCodeOf("greater_2"), builtinCodeOf("greater_equal_2")})
        table[static_cast<std::size_t>(code)].frameUnchanged = true;
    for (int code : {builtinCodeOf("functor_3"), builtinCodeOf("arg_3"), builtinCodeOf("univ_2")})
        table[static_cast<std::size_t>(code)].secondSolution = true;
    return table;
}();

// The arithmetic built-ins with a fast path for plain numbers.
constexpr int kIsCode = builtinCodeOf("is_2");
constexpr int kLessCode = builtinCodeOf("less_2");
constexpr int kLessEqualCode = builtinCodeOf("less_equal_2");
constexpr int kGreaterCode = builtinCodeOf("greater_2");
constexpr int kGreaterEqualCode = builtinCodeOf("greater_equal_2");
static_assert(kLessEqualCode == kLessCode + 1 && kGreaterCode == kLessCode + 2 && kGreaterEqualCode == kLessCode + 3);
// Unification and identity, with a fast path for terms that evaluate to themselves.
constexpr int kUnifyCode = builtinCodeOf("unify_2");
constexpr int kIdenticalCode = builtinCodeOf("identical_2");
constexpr int kNotIdenticalCode = builtinCodeOf("not_identical_2");

// A dereferenced argument that the evaluation of = and == gives back unchanged and that
// identity compares alone: an unbound variable, a number, [] or a string.
bool plainArgument(const TEngine& engine, const Cell& cell) {
    switch (cell.kind()) {
        case Tag::Ref:
            return cell.value >= 1 && engine.heapAt(cell.value).isUnboundAt(cell.value);
        case Tag::Number:
        case Tag::Nil:
        case Tag::DqString:
        case Tag::SqString:
            return true;
        default:
            return false;
    }
}

}  // namespace

void TEngine::finishTwoArgumentCall(const Cell& first, const Cell& second, bool succeeded) {
    A(1) = first;
    A(2) = second;
    if (succeeded)
        Advance(1);
    else
        Backtrack();
}

namespace {

// The built-ins of each two-argument fast path.
constexpr bool numericCode(int32_t code) {
    return code == kIsCode || (code >= kLessCode && code <= kGreaterEqualCode);
}
constexpr bool plainComparisonCode(int32_t code) {
    return code == kUnifyCode || code == kIdenticalCode || code == kNotIdenticalCode;
}

}  // namespace

bool TEngine::isNumericComparison(int32_t code) {
    return code >= kLessCode && code <= kGreaterEqualCode;
}

bool TEngine::numericComparisonHolds(int32_t code, double left, double right) {
    switch (code) {
        case kLessCode:
            return left < right;
        case kLessEqualCode:
            return left <= right;
        case kGreaterCode:
            return left > right;
        default:
            return left >= right;
    }
}

bool TEngine::hasTwoArgumentFastPath(int32_t code) {
    return numericCode(code) || plainComparisonCode(code);
}

bool TEngine::twoArgumentFastPath(int32_t code) {
    if (numericCode(code)) return numericFastPath(code);
    if (plainComparisonCode(code)) return plainComparisonFastPath(code);
    return false;
}

bool TEngine::plainComparisonFastPath(int32_t code) {
    Cell first = A(1), second = A(2);
    DerefCell(first);
    DerefCell(second);
    if (!plainArgument(*this, first) || !plainArgument(*this, second) || !builtinFrameFits()) return false;
    // What the dispatcher and the body do: no frame, both arguments pushed for the
    // evaluation (which gives them back as they are), for = both values pushed again
    // and unified, the arguments written back dereferenced.
    skipFrame();
    PushCell(first);
    PushCell(second);
    if (ErrorRaised) return true;
    bool succeeded = false;
    if (code == kUnifyCode) {
        PushCell(first);
        PushCell(second);
        if (ErrorRaised) return true;
        if (first.is(Tag::Ref) || second.is(Tag::Ref)) {
            // What Unify does with the two copies when a side is an unbound variable:
            // two variables, the newer is bound to the older; a variable and a constant,
            // the constant is copied to the top and the variable bound to it.
            if (first.is(Tag::Ref) && second.is(Tag::Ref)) {
                if (first.value != second.value) {
                    const int32_t newer = std::max(first.value, second.value);
                    WriteCell(newer, Cell::make(Tag::Ref, std::min(first.value, second.value)));
                    TrailCheck(newer);
                }
            } else {
                const Cell constant = first.is(Tag::Ref) ? second : first;
                const int32_t variable = first.is(Tag::Ref) ? first.value : second.value;
                PushCell(constant);
                if (ErrorRaised) return true;
                WriteCell(variable, constant);
                TrailCheck(variable);
            }
            succeeded = true;
        } else {
            succeeded = Unify(H - 1, H);
        }
        if (ErrorRaised) return true;
    } else {
        bool same = first.tag == second.tag;
        if (same && first.is(Tag::Number))
            same = numbers.NumberValue(first.value) == numbers.NumberValue(second.value);
        else if (same && (first.is(Tag::DqString) || first.is(Tag::SqString)))
            same = quoted.CompareQuoted(first.value, second.value, true) == 0;
        else if (same && !first.is(Tag::Nil))
            same = first.value == second.value;
        succeeded = same == (code == kIdenticalCode);
    }
    finishTwoArgumentCall(first, second, succeeded);
    return true;
}

bool TEngine::numericFastPath(int32_t code) {
    Cell first = A(1), second = A(2);
    DerefCell(first);
    DerefCell(second);
    // Decide before anything changes; every other case takes the general way.
    double left = 0, right = 0;
    Cell value = second;  // what is binds its variable to
    if (code == kIsCode) {
        if (!first.is(Tag::Ref)) return false;
        if (second.is(Tag::OpSeq)) {
            // The direct case of the evaluation: number, operator, number, and an end
            // mark on the heap (not the top's, which the pushes below would move).
            const int32_t items = second.value;
            if (items + 3 > H) return false;
            Cell a, op, b;
            if (items >= 1 && items + 3 <= heapStored_) {
                // The four cells are the heap's own: read them at once.
                const Cell* cells = heap_.data() + items;
                if (!cells[3].is(Tag::EndMark)) return false;
                a = cells[0];
                op = cells[1];
                b = cells[2];
            } else {
                if (!heapAt(items + 3).is(Tag::EndMark)) return false;
                a = heapAt(items);
                op = heapAt(items + 1);
                b = heapAt(items + 2);
            }
            DerefCell(a);
            DerefCell(op);
            DerefCell(b);
            if (!a.is(Tag::Number) || !op.is(Tag::Atom) || !b.is(Tag::Number)) return false;
            const BinaryOperator binary = BinaryOperatorOf(op.value);
            if (binary.index == 0 || binary.sign == 0) return false;
            left = numbers.NumberValue(a.value);
            right = numbers.NumberValue(b.value);
            const double result = binary.sign == '+' ? left + right : binary.sign == '-' ? left - right : left * right;
            value = Cell::make(Tag::Number, numbers.InternNumber(result));
        } else if (!second.is(Tag::Number)) {
            return false;
        }
    } else {
        if (!first.is(Tag::Number) || !second.is(Tag::Number)) return false;
        left = numbers.NumberValue(first.value);
        right = numbers.NumberValue(second.value);
    }
    if (!builtinFrameFits()) return false;
    // What the dispatcher and the body do: no frame, both arguments pushed for the
    // evaluation, the variable bound or the numbers compared, the arguments written back
    // dereferenced.
    skipFrame();
    PushCell(first);
    PushCell(second);
    if (ErrorRaised) return true;
    bool succeeded = true;
    if (code == kIsCode) {
        WriteCell(first.value, value);
        TrailCheck(first.value);
    } else {
        succeeded = numericComparisonHolds(code, left, right);
    }
    finishTwoArgumentCall(first, second, succeeded);
    return true;
}

void TEngine::RunBuiltin(int32_t code, int32_t arity) {
    // While a database built-in writes a clause as text, the clause's goals are only
    // written, not run.
    if (CaptureMode) return Advance(1);
    if (arity < 0 || arity >= kArgBase) return runtimeError(kBadRegisterCount);
    ArgCount = arity;
    if (FastPaths && arity == 2 && twoArgumentFastPath(code)) return;
    const int32_t callAddress = P;
    const BuiltinTraits traits =
        code >= 0 && code < kBuiltinCodeLimit ? kTraits[static_cast<std::size_t>(code)] : BuiltinTraits{};
    const bool framed = !traits.ownFrame;
    // The frame keeps the caller's registers and continuation while the body uses them.
    // A body that leaves them alone gets none: only what pushing and popping the frame
    // would change is changed.
    const bool frameless = framed && FastPaths && traits.frameUnchanged && builtinFrameFits();
    if (frameless)
        skipFrame();
    else if (framed)
        Allocate(VarCount, false);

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
    const BuiltinResult result = body != nullptr ? body(call) : BuiltinResult::Succeeded;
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
    markers_[address] = value;
}

void TEngine::RemoveMarker(int32_t address) {
    markers_.erase(address);
}

}  // namespace vek::machine
