// Until the Prolog compiler is built, the component gets a compiler that refuses every
// sentence with a clear error, so a run ends in an error answer instead of hanging.
#include "compiler/coding_factory.h"

namespace vek::compiler {

namespace {

class UnavailableCompiler final : public SentenceCompiler {
public:
    explicit UnavailableCompiler(machine::SharedState& shared) : shared_(shared) {}
    void CompileSentence(SourceMode) override {
        shared_.ErrorText = "Error: no compiler in this build";
        shared_.RunState = machine::kStopped;
        errorReported_ = true;
    }
    void clearErrorFlags() override { errorReported_ = false; }
    void resetLexicalState() override {}
    bool errorReported() const override { return errorReported_; }
    bool stopRequested() const override { return stop_; }
    void setStop(bool stop) override { stop_ = stop; }
    void ResetCoding() override { errorReported_ = false; }

private:
    machine::SharedState& shared_;
    bool errorReported_ = false;
    bool stop_ = false;
};

}  // namespace

std::unique_ptr<SentenceCompiler> makeCoding(machine::TEngine&, machine::SharedState& shared) {
    return std::make_unique<UnavailableCompiler>(shared);
}

}  // namespace vek::compiler
