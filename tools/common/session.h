// What the image compiler and the runner share: a component on an empty program, and
// running a program text with its errors mapped back to the source file and line.
#pragma once

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "compiler/call_check.h"
#include "component/pcom.h"
#include "machine/run_observer.h"
#include "machine/tracer.h"

namespace vek::tools {

// The outcome of the last answer of a run.
enum class Outcome { None, Yes, No, Error };

struct TextRun {
    Outcome last = Outcome::None;
    std::string error;  // "FILE:LINE: message" for an error
};

class Session {
public:
    Session();
    ~Session();
    // Loads an image over the current program; the error text when it fails.
    bool loadImage(const std::string& path, std::string& error);
    // Runs a program text; every printed text goes to onPrinted and every answer to
    // onAnswer (kind Yes or No) as the component reports them.
    TextRun run(const std::string& text, const std::string& sourceName);

    std::function<void(const std::string& printed)> onPrinted;
    std::function<void(machine::AnswerKind kind, const std::string& bindings)> onAnswer;

    // The time limit of the runs that startTimeLimit covers, in seconds; 0: none.
    double timeLimitSeconds = 0;
    // Arms the time limit, and the last resort that ends the process half a second after
    // it when a single long step keeps a run from stopping there.
    void startTimeLimit() const;
    // "time limit of N s reached"
    std::string timeLimitText() const;
    // " (memory limit of N MB reached)" after a run that reached the memory budget, else
    // empty: it tells an overflow at the budget from one at the machine's own limits.
    static std::string memoryNote();

    // From now on every head and goal compiled from the texts that run runs is noted in
    // check, with the file and line it stands at; nullptr stops it.
    void checkCalls(compiler::CallCheck* check);

    // From now on each unknown predicate that a run calls is reported on out, once:
    // "warning: unknown predicate foo/2" (the call fails, as always).
    void reportUnknownCalls(std::ostream& out);
    // Trace the runs' calls to out (call, exit, redo and fail of each goal); nullptr
    // stops tracing.
    void trace(std::ostream* out);
    bool tracing() const { return tracer_ != nullptr; }

    component::TPcom& pcom() { return pcom_; }

private:
    // Hands the compiler's parts to the call check with their place in the source.
    class GoalRelay final : public compiler::GoalObserver {
    public:
        explicit GoalRelay(Session& session) : session_(session) {}
        void onCompiled(const compiler::CompiledGoal& part) override;

        compiler::CallCheck* check = nullptr;
        const std::string* text = nullptr;        // the text being run
        const std::string* sourceName = nullptr;  // its file
        std::vector<int> pieceLines;              // the line of each piece, once asked for

    private:
        Session& session_;
    };

    // Prints each unknown predicate the first time a run calls it.
    class UnknownReport final : public machine::UnknownPredicates {
    public:
        explicit UnknownReport(std::ostream& out) : out_(out) {}
        void unknownPredicate(std::string_view name, int32_t arity) override;

    private:
        std::ostream& out_;
    };

    component::TPcom pcom_;
    std::unique_ptr<GoalRelay> relay_;
    std::unique_ptr<UnknownReport> unknown_;
    std::unique_ptr<machine::Tracer> tracer_;
};

}  // namespace vek::tools
