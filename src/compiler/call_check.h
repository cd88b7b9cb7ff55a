// The call check behind vekc's warnings: which predicates a program defines and which
// it calls, gathered from the heads and goals the compiler compiles (goal_observer.h),
// and the calls that nothing defines.
//
// A predicate is defined by a clause of the program's text, or by an assert whose head
// is written out (assertz(shown(Page)) defines shown/1), wherever that assert stands.
// Names compare without regard to case, as calls find their predicates. Warned of:
//
//   - a call of a predicate that nothing defines and that is not a built-in, with the
//     defined predicates (and built-ins) of the same name and another arity, or of the
//     same arity and a name one or two edits away, as "did you mean ...?";
//   - a call of a well-known predicate of other Prologs that Vek lacks, with what to use
//     instead (other_prologs.h), unless the program defines it;
//   - a directive or query that calls a predicate whose first clause comes later: it
//     runs as soon as it is read, when the predicate has no clauses yet;
//   - a clause whose head names a built-in (it is dropped: built-ins cannot be
//     redefined);
//   - an assert whose head is in parentheses (assertz((H :- B)) fails in Vek), and a
//     retractall, retracta, retractz, retracti, abolish or factstolist given a term
//     where it takes Name/Arity.
//
// Calls are read where the compiler sees them: goals of clause bodies, directives and
// queries (inside negations and groups too), a written-out goal given to call/1, and
// the goals given to an assert after the head. A goal built at run time (call(G), a
// term made with =..) is not seen; it defines nothing either, so it adds no warning.
//
// A program that can gain predicates the check does not see is open: it asserts a
// clause whose head is not written out (assertz(Clause)), or it calls one of the loading
// predicates of other Prologs (consult/1, ensure_loaded/1, use_module/1, ...), which
// shows it counts on code from elsewhere. In an open program calls of undefined
// predicates and calls before the first clause are not reported; everything else is.
// Markup loaded by loadXML2Prolog/3 defines facts under generated names, which a program
// reaches only by a name it holds at run time, so loading markup leaves a program closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/goal_observer.h"

namespace vek::compiler {

struct Warning {
    std::string file;
    int line = 0;
    std::string message;
    // "FILE:LINE: warning: MESSAGE"
    std::string text() const;
};

class CallCheck {
  public:
    // A part the compiler compiled from the program text of file, standing at line. Parts
    // compiled from other sources (asserted clause text, loaded markup) are not the
    // program's text and are passed over.
    void note(const CompiledGoal& part, std::string_view file, int line);
    // The warnings, in the order of the places they name.
    std::vector<Warning> warnings() const;

  private:
    struct Place {
        int32_t file = 0;  // index into files_
        int line = 0;
        std::size_t order = 0;  // when the part was seen: the program's order
    };
    struct Definition {
        std::string name;  // as first written
        int32_t arity = 0;
        Place place;
        bool byClause = false;  // a clause of the text, not an assert
    };
    struct Call {
        std::string name;
        int32_t arity = 0;
        Place place;
        bool runsNow = false;        // a goal of a directive or query itself
        bool definedBefore = false;  // a definition had been seen when the call was
    };
    // Tokens [begin, end) of a part that hold one goal, or goals joined by separators.
    struct Range {
        int32_t begin = 0;
        int32_t end = 0;
        bool runsNow = false;
    };

    void define(std::string_view name, int32_t arity, const Place& place, bool byClause);
    void noteGoals(std::span<const Token> tokens, std::vector<Range> pending, const Place& place);
    void noteGoal(std::span<const Token> tokens, std::string_view name, int32_t arity, int32_t open,
                  bool runsNow, const Place& place, std::vector<Range>& pending);
    void noteAssertedHead(std::span<const Token> tokens, std::string_view assertName, int32_t arity,
                          Range head, const Place& place);
    void checkIndicator(std::span<const Token> tokens, std::string_view builtinName, int32_t arity,
                        Range argument, const Place& place);
    void warnAt(const Place& place, std::string message);
    std::string suggestions(const Call& call) const;
    Warning warningAt(const Place& place, std::string message) const;

    std::vector<std::string> files_;
    std::size_t order_ = 0;
    std::map<std::string, Definition> defined_;  // by predicate key (upper-cased name/arity)
    std::vector<Call> calls_;
    std::vector<std::pair<std::size_t, Warning>> found_;  // warnings known when their part was seen
    std::set<std::string> droppedShown_;                  // built-ins whose dropped clause was reported
    bool assertsUnseenHeads_ = false;
};

}  // namespace vek::compiler
