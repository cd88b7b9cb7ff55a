// What the compiler tells an observer about each clause head and goal it has compiled.
// A program check (vekc's warnings) sees the parts as the compiler read them: infix
// goals already in prefix form, negations and parenthesised groups already opened into
// their goals. Observing changes nothing the compiler writes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "compiler/token.h"
#include "machine/compiler_link.h"

namespace vek::compiler {

enum class GoalRole : uint8_t {
    Head,         // the head of a clause (its clause is stored)
    DroppedHead,  // a head that names a built-in: the clause is dropped, as built-ins cannot be redefined
    Goal,         // a goal of a clause body, a directive or a query that calls a predicate or built-in
};

struct CompiledGoal {
    GoalRole role = GoalRole::Goal;
    // A goal of a directive or query, which runs as soon as its sentence is read.
    bool inQuery = false;
    machine::SentenceSource source = machine::SentenceSource::Pieces;
    std::string_view name;  // the predicate's name as written (at most 32 bytes)
    int32_t arity = 0;
    // The part's tokens, the name first and the separator last. An infix goal reads in
    // prefix form (X = Y as = ( X , Y )); a symbol name before "(" inside the arguments
    // is followed by an empty token (kind tkNone), as it is an operator, not a functor.
    std::span<const Token> tokens;
};

class GoalObserver {
  public:
    virtual ~GoalObserver() = default;
    virtual void onCompiled(const CompiledGoal& part) = 0;
};

}  // namespace vek::compiler
