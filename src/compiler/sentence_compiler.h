// The narrow interface through which the engine component drives the compiler: one
// sentence at a time, with the compiler's error and stop flags. TCoding implements it;
// tests of the component substitute a scripted compiler.
#pragma once

#include "compiler/goal_observer.h"
#include "machine/compiler_link.h"

namespace vek::compiler {

// The source a sentence is read from: the component's pieces, or, for the machine's
// built-ins, the consult list and the clause-text queue.
using machine::SentenceSource;

class SentenceCompiler {
  public:
    virtual ~SentenceCompiler() = default;
    // Compile one sentence from the source; a directive or query is run at once.
    // Success or failure shows in errorReported() and in the shared RunState.
    virtual void CompileSentence(SentenceSource source) = 0;
    // Clear the error-reported flag (a run starts).
    virtual void clearErrorFlags() = 0;
    // Not inside a comment or a quote, empty quoted-text accumulator (a run starts).
    virtual void resetLexicalState() = 0;
    // The error-reported flag: the current sentence reported an error.
    virtual bool errorReported() const = 0;
    // The stop flag, set by the built-ins that end the program and by Shutdown.
    virtual bool stopRequested() const = 0;
    virtual void setStop(bool stop) = 0;
    // Clear the per-run state when a run ends.
    virtual void ResetCoding() = 0;
    // Every head and goal compiled from now on is shown to the observer (nullptr: none).
    // A compiler that has nothing to show may ignore it.
    virtual void setGoalObserver(GoalObserver* /*observer*/) {}
};

}  // namespace vek::compiler
