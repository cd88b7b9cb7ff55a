// Well-known predicates of other Prologs that Vek does not have, with what a Vek program
// uses instead. vekc's warnings name them when a program calls one that no source
// defines.
#pragma once

#include <span>
#include <string_view>

namespace vek::compiler {

struct OtherPrologName {
    std::string_view name;
    int minArity;
    int maxArity;
    // What to use in Vek, as the rest of the sentence "NAME/N is not a Vek built-in; ...".
    std::string_view advice;
    // The library source that defines this very name and arity, when there is one.
    std::string_view library = {};
    // A predicate that loads source text: a program that calls it counts on predicates
    // that the compiler does not see.
    bool loadsCode = false;
};

// The row for name/arity (names compared without regard to case), or nullptr.
const OtherPrologName* findOtherPrologName(std::string_view name, int arity);

// Every row, for tests.
std::span<const OtherPrologName> otherPrologNames();

}  // namespace vek::compiler
