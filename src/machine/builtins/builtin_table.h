// Lookup in the built-in table (builtins.def): which name and arity denote a built-in
// predicate, and its code. The compiler asks it for goals and clause heads, the machine
// for every predicate call, and the dispatcher switches on the code it gives.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vek::machine {

inline constexpr int kAnyArity = 65535;
inline constexpr int kBuiltinCodeLimit = 128;  // codes are 1..127

enum class NameMatch { AnyCase, Exact };

struct BuiltinRow {
    std::string_view name;
    int minArity;
    int maxArity;
    int code;
    NameMatch match;
    std::string_view body;  // identifier of the body, for listings and diagnostics
};

inline constexpr BuiltinRow kBuiltinRows[] = {
#define VEK_BUILTIN(name, minArity, maxArity, code, match, body) \
    BuiltinRow{name, minArity, maxArity, code, NameMatch::match, #body},
#include "machine/builtins/builtins.def"
#undef VEK_BUILTIN
};

// The code of the row whose body is the given identifier, for code that treats some
// built-ins apart; a name that no row has stops the compilation.
consteval int builtinCodeOf(std::string_view body) {
    for (const BuiltinRow& row : kBuiltinRows)
        if (row.body == body) return row.code;
    throw "no built-in has this body";
}

// The code of the first row whose arity rule holds and whose name matches, or 0. The
// name is cut to 32 bytes before comparing.
int BuiltinCode(std::string_view name, int arity);

// The name of the first row with this code ("" when none), for listings.
std::string_view BuiltinName(int code);

}  // namespace vek::machine
