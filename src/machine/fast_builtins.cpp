// Built-ins without a frame: the built-ins that only read their arguments and the heap
// leave what pushing and popping their frame would leave, and a few two-argument ones
// (is and the numeric comparisons on plain numbers, =, == and \== on terms that evaluate
// to themselves) run whole, without the dispatcher. Also the call cache.
#include <algorithm>

#include "machine/builtins/builtin_table.h"
#include "machine/fast_paths.h"

namespace vek::machine {

namespace {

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

// ---- Frames ----------------------------------------------------------------------------------

// ---- Two-argument built-ins --------------------------------------------------------------

bool FastPaths::isNumericComparison(int32_t code) {
    static_assert(kLessEqualCode == kLessCode + 1 && kGreaterCode == kLessCode + 2 &&
                  kGreaterEqualCode == kLessCode + 3);
    return code >= kLessCode && code <= kGreaterEqualCode;
}

bool FastPaths::numericComparisonHolds(int32_t code, double left, double right) {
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

bool FastPaths::twoArgumentCall(int32_t code) {
    // The dispatcher's cell is counted.
    if (numericCode(code)) return numericCall<false>(code);
    if (plainComparisonCode(code)) return plainComparisonCall<false>(code);
    return false;
}

template <bool Counted>
void FastPaths::commitTwoArgumentCall() {
    // The chain counts the call cell once a fast path takes it; ArgCount as the
    // dispatcher sets it.
    if constexpr (Counted) {
        ++engine_.cellsRun_;
        engine_.ArgCount = 2;
    }
}

void FastPaths::finishTwoArgumentCall(const Cell& first, const Cell& second, bool succeeded) {
    // As the dispatcher ends a call: the dereferenced arguments written back, then on to
    // the next cell or backtrack.
    TEngine& engine = engine_;
    engine.A(1) = first;
    engine.A(2) = second;
    if (succeeded)
        engine.Advance(1);
    else
        engine.Backtrack();
}

template <bool Counted>
bool FastPaths::plainComparisonCall(int32_t code) {
    TEngine& engine = engine_;
    Cell first = engine.A(1), second = engine.A(2);
    engine.DerefCell(first);
    engine.DerefCell(second);
    // What the dispatcher and the body do: no frame, both arguments pushed for the
    // evaluation (which gives them back as they are), for = both values pushed again
    // and unified, the arguments written back dereferenced.
    if (!plainArgument(engine, first) || !plainArgument(engine, second) || !skipFrameIfFits()) return false;
    commitTwoArgumentCall<Counted>();
    engine.PushCells(first, second);
    if (engine.ErrorRaised) return true;
    bool succeeded = false;
    if (code == kUnifyCode) {
        engine.PushCells(first, second);
        if (engine.ErrorRaised) return true;
        if (first.is(Tag::Ref) || second.is(Tag::Ref)) {
            // What Unify does with the two copies when a side is an unbound variable:
            // two variables, the newer is bound to the older; a variable and a constant,
            // the constant is copied to the top and the variable bound to it.
            if (first.is(Tag::Ref) && second.is(Tag::Ref)) {
                if (first.value != second.value) {
                    const int32_t newer = std::max(first.value, second.value);
                    engine.WriteCell(newer, Cell::make(Tag::Ref, std::min(first.value, second.value)));
                    engine.TrailCheck(newer);
                }
            } else {
                const Cell constant = first.is(Tag::Ref) ? second : first;
                const int32_t variable = first.is(Tag::Ref) ? first.value : second.value;
                engine.PushCell(constant);
                if (engine.ErrorRaised) return true;
                engine.WriteCell(variable, constant);
                engine.TrailCheck(variable);
            }
            succeeded = true;
        } else {
            succeeded = engine.Unify(engine.H - 1, engine.H);
        }
        if (engine.ErrorRaised) return true;
    } else {
        bool same = first.tag == second.tag;
        if (same && first.is(Tag::Number))
            same = engine.numbers.NumberValue(first.value) == engine.numbers.NumberValue(second.value);
        else if (same && (first.is(Tag::DqString) || first.is(Tag::SqString)))
            same = engine.quoted.CompareQuoted(first.value, second.value, true) == 0;
        else if (same && !first.is(Tag::Nil))
            same = first.value == second.value;
        succeeded = same == (code == kIdenticalCode);
    }
    finishTwoArgumentCall(first, second, succeeded);
    return true;
}

template <bool Counted>
bool FastPaths::numericCall(int32_t code) {
    TEngine& engine = engine_;
    Cell first = engine.A(1), second = engine.A(2);
    engine.DerefCell(first);
    engine.DerefCell(second);
    // Decide before anything changes; every other case takes the general way.
    double left = 0, right = 0;
    Cell value = second;     // what is binds its variable to
    bool evaluated = false;  // value is to be the sum, not yet interned
    double sum = 0;
    if (code == kIsCode) {
        if (!first.is(Tag::Ref)) return false;
        if (second.is(Tag::OpSeq)) {
            // The direct case of the evaluation: number, operator, number, and an end
            // mark on the heap (not the top's, which the pushes below would move).
            const int32_t items = second.value;
            if (items + 3 > engine.H) return false;
            Cell a, op, b;
            if (items >= 1 && items + 3 <= engine.heapStored_) {
                // The four cells are the heap's own: read them at once.
                const Cell* cells = engine.heap_.data() + items;
                if (!cells[3].is(Tag::EndMark)) return false;
                a = cells[0];
                op = cells[1];
                b = cells[2];
            } else {
                if (!engine.heapAt(items + 3).is(Tag::EndMark)) return false;
                a = engine.heapAt(items);
                op = engine.heapAt(items + 1);
                b = engine.heapAt(items + 2);
            }
            engine.DerefCell(a);
            engine.DerefCell(op);
            engine.DerefCell(b);
            if (!a.is(Tag::Number) || !op.is(Tag::Atom) || !b.is(Tag::Number)) return false;
            const TEngine::BinaryOperator binary = engine.BinaryOperatorOf(op.value);
            if (binary.index == 0 || binary.sign == 0) return false;
            left = engine.numbers.NumberValue(a.value);
            right = engine.numbers.NumberValue(b.value);
            sum = binary.sign == '+' ? left + right : binary.sign == '-' ? left - right : left * right;
            evaluated = true;
        } else if (!second.is(Tag::Number)) {
            return false;
        }
    } else {
        if (!first.is(Tag::Number) || !second.is(Tag::Number)) return false;
        left = engine.numbers.NumberValue(first.value);
        right = engine.numbers.NumberValue(second.value);
    }
    // What the dispatcher and the body do: no frame, both arguments pushed for the
    // evaluation, the variable bound or the numbers compared, the arguments written back
    // dereferenced.
    if (!skipFrameIfFits()) return false;
    commitTwoArgumentCall<Counted>();
    engine.PushCells(first, second);
    if (engine.ErrorRaised) return true;
    bool succeeded = true;
    if (code == kIsCode) {
        if (evaluated) {
            // The sum enters the number table where the evaluation enters it: after the
            // pushes, which may overflow the heap first.
            value = Cell::make(Tag::Number, engine.numbers.InternNumber(sum));
            if (engine.ErrorRaised) return true;
        }
        engine.WriteCell(first.value, value);
        engine.TrailCheck(first.value);
    } else {
        succeeded = numericComparisonHolds(code, left, right);
    }
    finishTwoArgumentCall(first, second, succeeded);
    return true;
}

// The chain's instances, for takeTwoArgumentCall in the header.
template bool FastPaths::numericCall<true>(int32_t);
template bool FastPaths::plainComparisonCall<true>(int32_t);

// ---- The call cache ----------------------------------------------------------------------------

void FastPaths::rememberCall(int32_t index, int32_t arity, uint64_t generation, const CallTarget& target) {
    if (index < 1 || index > engine_.registry.count()) return;
    const auto slot = static_cast<std::size_t>(index);
    if (slot >= callCache_.size()) callCache_.resize(std::max(slot + 1, callCache_.size() * 2));
    callCache_[slot] = CallCacheEntry{generation, arity, target};
}

}  // namespace vek::machine
