// The seam between the built-in dispatcher (TEngine::RunBuiltin) and the bodies of the
// built-in predicates: what a body is given and what it answers. Every body named in the
// built-in table (builtins.def) is declared here from that table.
#pragma once

#include <array>
#include <cstdint>

#include "machine/engine.h"

namespace vek::machine {

// functor, arg and =.. run twice: once when called (First) and once more when
// backtracking reaches the choice point that the first run left (Second).
enum class SolutionMode { Only, First, Second };

enum class BuiltinResult {
    Succeeded,    // the dispatcher pops its frame, writes the arguments back, advances
    Failed,       // the dispatcher pops its frame, writes the arguments back, backtracks
    Transferred,  // the body has set P itself (call, revar, factstolist); nothing more
};

// The highest argument slot a body reads whatever the arity of the call.
inline constexpr int32_t kReadableArgs = 4;

struct BuiltinCall {
    TEngine& engine;
    int32_t code = 0;
    int32_t arity = 0;
    int32_t callAddress = 0;  // the builtin or call cell being run
    SolutionMode mode = SolutionMode::Only;
    // The argument copy, args[1..arity]: A1..An with references dereferenced to the
    // cell they finally point at. Written back to A1..An when the body returns. Slots 0
    // and arity+1..kReadableArgs read as empty cells; bodies read no slot beyond those.
    Cell* args = nullptr;

    Cell& arg(int32_t i) { return args[static_cast<std::size_t>(i)]; }
};

using BuiltinBody = BuiltinResult (*)(BuiltinCall& call);

#define VEK_BUILTIN(name, minArity, maxArity, code, match, body) BuiltinResult body(BuiltinCall& call);
#include "machine/builtins/builtins.def"
#undef VEK_BUILTIN

}  // namespace vek::machine
