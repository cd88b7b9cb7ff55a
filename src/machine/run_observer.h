// RunObserver: what a run tells its tools besides its answers. The runner and the web
// module watch for calls of predicates that do not exist (a typo or a name from another
// Prolog fails silently otherwise). The machine calls it only on paths that are slow in
// any case, so that a run without an observer costs nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vek::machine {

class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // A call of name/arity found neither a clause nor a built-in of that name and arity,
    // and the program has not removed clauses of it in this machine's life (a predicate
    // emptied by retract is a known one without clauses). The call fails, as always; it
    // is reported at every such call.
    virtual void unknownPredicate(std::string_view name, int32_t arity) = 0;
};

// The unknown predicates that runs have called, each once (names compared as the
// registry compares them, without regard to letter case), in the order of their first
// call, as "name/arity". noted tells whether the last call reported was a new one.
class UnknownPredicates : public RunObserver {
  public:
    void unknownPredicate(std::string_view name, int32_t arity) override;
    const std::vector<std::string>& names() const { return names_; }
    bool lastWasNew() const { return lastWasNew_; }
    void clear();
    // The names joined by ", ".
    std::string joined() const;

  private:
    std::vector<std::string> names_;
    std::unordered_set<std::string> keys_;
    bool lastWasNew_ = false;
};

}  // namespace vek::machine
