// Type tests: var, novar, atom, atomic, integer, number. They look at the dereferenced
// first argument and fail for the wrong kind; they never raise an error. A signed number
// written with a separate sign (- 5, an operator sequence of the sign and the number)
// counts as a number.
#include <cmath>

#include "machine/arithmetic.h"
#include "machine/builtins/builtin_call.h"

namespace vek::machine {

namespace {

BuiltinResult succeedsIf(bool condition) {
    return condition ? BuiltinResult::Succeeded : BuiltinResult::Failed;
}

// The value of a number cell or a signed number sequence.
bool numericValue(BuiltinCall& call, const Cell& cell, double& value) {
    if (cell.is(Tag::Number)) {
        value = call.engine.numbers.NumberValue(cell.value);
        return true;
    }
    return SignedNumber(call.engine, cell, value);
}

}  // namespace

BuiltinResult var_1(BuiltinCall& call) {
    return succeedsIf(call.arg(1).is(Tag::Ref));
}

BuiltinResult novar_1(BuiltinCall& call) {
    return succeedsIf(!call.arg(1).is(Tag::Ref));
}

BuiltinResult atom_1(BuiltinCall& call) {
    return succeedsIf(call.arg(1).is(Tag::Atom));
}

BuiltinResult atomic_1(BuiltinCall& call) {
    double value = 0;
    return succeedsIf(call.arg(1).is(Tag::Atom) || numericValue(call, call.arg(1), value));
}

BuiltinResult integer_1(BuiltinCall& call) {
    double value = 0;
    return succeedsIf(numericValue(call, call.arg(1), value) && std::fabs(value) <= 2147483647.0 &&
                      std::floor(value) == value);
}

BuiltinResult number_1(BuiltinCall& call) {
    double value = 0;
    return succeedsIf(numericValue(call, call.arg(1), value));
}

}  // namespace vek::machine
