// is/2 and the comparisons =, ==, \=, \==, <, =<, >, >=. Both arguments are evaluated
// (arithmetic.h) before they are compared, so X = 1 + 2 binds X to 3 and a = a holds
// because an atom evaluates to itself.
#include <unordered_set>
#include <utility>
#include <vector>

#include "machine/arithmetic.h"
#include "machine/builtins/builtin_call.h"

namespace vek::machine {

namespace {

BuiltinResult succeedsIf(bool condition) {
    return condition ? BuiltinResult::Succeeded : BuiltinResult::Failed;
}

struct Evaluated {
    Cell left;
    Cell right;
};

// The value of the term at a heap address: a term that is neither compound nor an atom
// (which may be an operator) is its own value, as EvaluateTerm finds first; anything
// else goes through EvaluateTerm.
Cell evaluateArgument(TEngine& engine, int32_t address) {
    Cell term = engine.heapAt(address);
    engine.DerefCell(term);
    if (term.is(Tag::OpSeq) || term.is(Tag::Group) || term.is(Tag::Struct) || term.is(Tag::Atom))
        return EvaluateTerm(engine, address);
    return term;
}

// Both arguments pushed on the heap and evaluated; the results dereferenced.
Evaluated evaluateBoth(BuiltinCall& call) {
    TEngine& engine = call.engine;
    engine.PushCell(call.arg(1));
    const int32_t first = engine.H;
    engine.PushCell(call.arg(2));
    const int32_t second = engine.H;
    Evaluated result{evaluateArgument(engine, first), Cell{}};
    result.right = evaluateArgument(engine, second);
    engine.DerefCell(result.left);
    engine.DerefCell(result.right);
    return result;
}

bool unifyCells(TEngine& engine, const Cell& left, const Cell& right) {
    engine.PushCell(left);
    const int32_t first = engine.H;
    engine.PushCell(right);
    return engine.Unify(first, engine.H);
}

// Identity without binding: the same kind and, inside compound terms, identical parts;
// numbers by value, strings of the same kind by their text with case, variables by their
// address, any two empty lists. Nesting is walked with an explicit stack; a pair of
// compound terms met again (a cyclic term) counts as identical.
bool identical(TEngine& engine, const Cell& left, const Cell& right) {
    // Two cells that are not compound terms compare alone, without the walk's stores.
    {
        Cell a = left, b = right;
        engine.DerefCell(a);
        engine.DerefCell(b);
        if (a.tag != b.tag) return false;
        switch (a.kind()) {
            case Tag::Number:
                return engine.numbers.NumberValue(a.value) == engine.numbers.NumberValue(b.value);
            case Tag::DqString:
            case Tag::SqString:
                return engine.quoted.CompareQuoted(a.value, b.value, true) == 0;
            case Tag::Nil:
                return true;
            case Tag::Struct:
            case Tag::ListPair:
            case Tag::OpSeq:
            case Tag::Group:
                break;
            default:
                return a.value == b.value;
        }
    }
    std::vector<std::pair<Cell, Cell>> pending{{left, right}};
    std::unordered_set<uint64_t> compared;
    auto pushItems = [&](int32_t first, int32_t second) {
        int32_t count = 0;
        while (!engine.heapAt(first + count).is(Tag::EndMark))
            ++count;
        for (int32_t i = 0; i < count; ++i) {
            if (engine.heapAt(second + i).is(Tag::EndMark)) return false;
            pending.emplace_back(engine.heapAt(first + i), engine.heapAt(second + i));
        }
        return engine.heapAt(second + count).is(Tag::EndMark);
    };
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        engine.DerefCell(a);
        engine.DerefCell(b);
        if (a.tag != b.tag) return false;
        switch (a.kind()) {
            case Tag::Number:
                if (engine.numbers.NumberValue(a.value) != engine.numbers.NumberValue(b.value)) return false;
                break;
            case Tag::DqString:
            case Tag::SqString:
                if (engine.quoted.CompareQuoted(a.value, b.value, true) != 0) return false;
                break;
            case Tag::Nil:
                break;
            case Tag::Struct:
            case Tag::ListPair:
            case Tag::OpSeq:
            case Tag::Group: {
                if (a.value == b.value) break;
                const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(a.value)) << 32) |
                                     static_cast<uint32_t>(b.value);
                if (!compared.insert(key).second) break;
                if (a.is(Tag::Struct)) {
                    const Cell functor = engine.heapAt(a.value);
                    if (functor != engine.heapAt(b.value)) return false;
                    for (int32_t i = functor.value; i >= 1; --i)
                        pending.emplace_back(engine.heapAt(a.value + i), engine.heapAt(b.value + i));
                } else if (a.is(Tag::ListPair)) {
                    pending.emplace_back(engine.heapAt(a.value + 1), engine.heapAt(b.value + 1));
                    pending.emplace_back(engine.heapAt(a.value), engine.heapAt(b.value));
                } else if (!pushItems(a.value, b.value)) {
                    return false;
                }
                break;
            }
            default:
                if (a.value != b.value) return false;
                break;
        }
    }
    return true;
}

// <, =<, >, >=: both values must be numbers.
template <typename Compare>
BuiltinResult compareNumbers(BuiltinCall& call, Compare compare) {
    const Evaluated values = evaluateBoth(call);
    if (call.engine.ErrorRaised) return BuiltinResult::Failed;
    if (!values.left.is(Tag::Number) || !values.right.is(Tag::Number)) return BuiltinResult::Failed;
    const store::NumberTable& numbers = call.engine.numbers;
    return succeedsIf(
        compare(numbers.NumberValue(values.left.value), numbers.NumberValue(values.right.value)));
}

}  // namespace

// X is Expr: an unbound X is bound to the value directly; otherwise X's own value must
// unify with it.
BuiltinResult is_2(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Evaluated values = evaluateBoth(call);
    if (engine.ErrorRaised) return BuiltinResult::Failed;
    if (call.arg(1).is(Tag::Ref)) {
        if (values.right.is(Tag::EndMark)) return BuiltinResult::Failed;
        const int32_t variable = call.arg(1).value;
        engine.WriteCell(variable, values.right);
        engine.TrailCheck(variable);
        return BuiltinResult::Succeeded;
    }
    return succeedsIf(unifyCells(engine, values.left, values.right));
}

BuiltinResult unify_2(BuiltinCall& call) {
    const Evaluated values = evaluateBoth(call);
    if (call.engine.ErrorRaised) return BuiltinResult::Failed;
    return succeedsIf(unifyCells(call.engine, values.left, values.right));
}

BuiltinResult identical_2(BuiltinCall& call) {
    const Evaluated values = evaluateBoth(call);
    if (call.engine.ErrorRaised) return BuiltinResult::Failed;
    return succeedsIf(identical(call.engine, values.left, values.right));
}

// The bindings that the failed trial unification made before its mismatch stay until
// backtracking undoes them.
BuiltinResult not_unifiable_2(BuiltinCall& call) {
    const Evaluated values = evaluateBoth(call);
    if (call.engine.ErrorRaised) return BuiltinResult::Failed;
    return succeedsIf(!unifyCells(call.engine, values.left, values.right));
}

BuiltinResult not_identical_2(BuiltinCall& call) {
    const Evaluated values = evaluateBoth(call);
    if (call.engine.ErrorRaised) return BuiltinResult::Failed;
    return succeedsIf(!identical(call.engine, values.left, values.right));
}

BuiltinResult less_2(BuiltinCall& call) {
    return compareNumbers(call, [](double a, double b) { return a < b; });
}
BuiltinResult less_equal_2(BuiltinCall& call) {
    return compareNumbers(call, [](double a, double b) { return a <= b; });
}
BuiltinResult greater_2(BuiltinCall& call) {
    return compareNumbers(call, [](double a, double b) { return a > b; });
}
BuiltinResult greater_equal_2(BuiltinCall& call) {
    return compareNumbers(call, [](double a, double b) { return a >= b; });
}

}  // namespace vek::machine
