// op/3: appends an operator to the operator table that the run-time expression parser
// and the term inspection built-ins consult. Entries are never replaced: an operator
// whose name and number of operands are already in the table keeps its first entry.
#include <cmath>
#include <string>
#include <string_view>

#include "machine/builtins/argument_cells.h"
#include "machine/builtins/operators_builtin.h"

namespace vek::machine {

namespace {

bool isSide(char c) {
    return c == 'x' || c == 'y';
}

}  // namespace

bool ReadOperatorType(std::string_view type, OperatorEntry& entry) {
    if (type.size() == 2 && type[0] == 'f' && isSide(type[1])) {  // fx, fy: prefix
        entry.arity = 1;
        entry.leftType = 0;
        entry.rightType = type[1];
        return true;
    }
    if (type.size() == 2 && isSide(type[0]) && type[1] == 'f') {  // xf, yf: postfix
        entry.arity = 1;
        entry.leftType = type[0];
        entry.rightType = 0;
        return true;
    }
    if (type.size() == 3 && isSide(type[0]) && type[1] == 'f' && isSide(type[2])) {  // xfx, xfy, yfx, yfy
        entry.arity = 2;
        entry.leftType = type[0];
        entry.rightType = type[2];
        return true;
    }
    return false;
}

BuiltinResult op_3(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& precedenceArg = call.arg(1);
    const Cell& typeArg = call.arg(2);
    const Cell& nameArg = call.arg(3);
    if (!precedenceArg.is(Tag::Number) || !typeArg.is(Tag::Atom) || !nameArg.is(Tag::Atom))
        return BuiltinResult::Failed;

    const double precedence = numberValue(engine, precedenceArg);
    const double whole = std::floor(precedence);
    int32_t p = 0;
    if (whole >= kMinPrecedence && whole <= kMaxPrecedence && whole == precedence) {
        p = static_cast<int32_t>(whole);
    } else {
        // The run ends with the message, but the entry is still added, clamped into range.
        engine.ErrorMessage = std::string(kPrecedenceOutOfRange);
        engine.RaiseError();
        if (whole > kMaxPrecedence)
            p = kMaxPrecedence;
        else if (whole >= kMinPrecedence)
            p = static_cast<int32_t>(whole);
        else
            p = kMinPrecedence;  // also for a precedence that is not a number at all
    }

    OperatorEntry entry;
    if (!ReadOperatorType(engine.atoms.AtomName(typeArg.value), entry)) {
        engine.runtimeError(kSpecifierWrong);
        return BuiltinResult::Failed;
    }
    entry.kind = OperatorClass::Operator;
    entry.name = store::Name(engine.atoms.AtomName(nameArg.value));
    entry.precedence = p;
    return resultOf(engine.operators.AddOperator(entry) != 0);
}

}  // namespace vek::machine
