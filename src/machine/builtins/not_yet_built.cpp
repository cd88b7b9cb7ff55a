// Built-ins whose bodies are not written yet. Calling one stops the run with a run-time
// error naming it, so that a program that needs it fails visibly instead of going on
// with a wrong result. A body leaves this file when it is written.
#include <string>

#include "machine/builtins/builtin_call.h"
#include "machine/builtins/builtin_table.h"

namespace vek::machine {

namespace {

BuiltinResult notAvailable(BuiltinCall& call) {
    call.engine.runtimeError("-- Runtime Error : built-in predicate " + std::string(BuiltinName(call.code)) +
                             "/" + std::to_string(call.arity) + " is not available --");
    return BuiltinResult::Failed;
}

}  // namespace

#define VEK_NOT_YET_BUILT(body)             \
    BuiltinResult body(BuiltinCall& call) { \
        return notAvailable(call);          \
    }

// Term inspection (codes 10..12, 109).
VEK_NOT_YET_BUILT(functor_3)
VEK_NOT_YET_BUILT(arg_3)
VEK_NOT_YET_BUILT(name_2)
VEK_NOT_YET_BUILT(univ_2)

#undef VEK_NOT_YET_BUILT

}  // namespace vek::machine
