// TPcom: the engine component through which a host drives the interpreter. It owns the
// compiler, the machine and the shared engine state, loads Cap images, splits program
// texts into pieces, runs them sentence by sentence and relays answers as events.
//
// Answer event protocol:
//   - before each sentence AnswerCount := 0; the machine counts every answer and calls
//     ReportAnswer (y1n2e3 Yes or No, serialOrder = the new AnswerCount, ResultString =
//     binding lines each followed by CR LF, printoutStr = text printed since the last
//     answer), which raises OnAnswersReady;
//   - after a sentence with AnswerCount > 0, OnOneAnswerReady(AnswerCount);
//   - a failed load, split, compile or run raises OnAnswersReady(Error, 0, "", "") with
//     the message in LastError.
// Events are raised synchronously. A handler may call LoadCap, RunText or Stop of the
// same component: a nested run shares the state, runs to its end and resets the
// compiler and the machine; the outer run then ends after its current sentence because
// RunState is no longer RunningPieces. A handler must not destroy the component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "compiler/coding_factory.h"
#include "compiler/sentence_compiler.h"
#include "machine/engine.h"
#include "machine/shared_state.h"

namespace vek::component {

class ImageCache;

inline constexpr std::string_view kCapNotLoaded = "Error: Cap file is not loaded";

// The component is the machine's link to the compiler: halt and exit stop the compiler
// (and raise OnHalt), and the built-ins that compile text go through it.
class TPcom : public machine::AnswerSink, private machine::CompilerLink {
  public:
    using TMyNotifyEvent =
        std::function<void(TPcom& sender, machine::AnswerKind y1n2e3, int32_t serialOrder,
                           const std::string& resultString, const std::string& printoutStr)>;
    using TOneAnswerNotifyEvent = std::function<void(TPcom& sender, int32_t answerTotal)>;
    using THaltNotifyEvent = std::function<void(TPcom& sender)>;
    using CompilerFactory =
        std::function<std::unique_ptr<compiler::SentenceCompiler>(machine::TEngine&, machine::SharedState&)>;

    // Creates the machine and the compiler (through the factory) and runs Init, so the
    // component is usable at once; a host's own Init call is harmless.
    explicit TPcom(CompilerFactory compilerFactory = compiler::makeCoding, machine::Limits limits = {});
    // Shutdown. Not allowed from inside one of the component's own events.
    ~TPcom() override;
    TPcom(const TPcom&) = delete;
    TPcom& operator=(const TPcom&) = delete;

    // Loaded := 0; create the compiler and the machine if they do not exist; ResetShared.
    void Init();
    // Load a Cap image into the machine: 1 on success, 0 after an error event. A failed
    // load leaves Loaded as it was. An I/O error reading an existing file throws
    // platform::FileError. LoadProblem tells why a load failed.
    int32_t LoadCap(std::string fileName);
    // Split the text and run its sentences; results only through events. The text is
    // taken by value: a handler may pass text that the run itself clears. A run that
    // exhausts the memory budget's backstop ends with the machine's memory error.
    void RunText(std::string text);
    // Stop the current run: its output ends at once, the running query ends before its
    // next cell and the run loop after the current sentence (the machine's RequestStop).
    // Called outside a run, it silences output until the next run starts.
    void Stop();

    // Called by the machine for every answer: append printoutStr to PrintoutLog and
    // raise OnAnswersReady with the same values.
    void ReportAnswer(machine::AnswerKind y1n2e3, int32_t serialOrder, const std::string& resultString,
                      const std::string& printoutStr) override;

    machine::TEngine& engine() { return *engine_; }
    machine::SharedState& shared() { return shared_; }
    compiler::SentenceCompiler& compiler() { return *compiler_; }

    // Events; an unassigned event is not raised.
    TMyNotifyEvent OnAnswersReady;
    TOneAnswerNotifyEvent OnOneAnswerReady;
    // Raised when halt or exit runs, once the compiler is told to read no further
    // sentence of the program text; the query itself goes on.
    THaltNotifyEvent OnHalt;

    // Where LoadCap takes its images from when set: the images a long-lived host keeps
    // (owned by the host, outliving the component); unset, every load reads the file.
    ImageCache* imageCache = nullptr;

    int32_t Loaded = 0;       // 1 after a successful LoadCap, 0 after Init
    std::string LastError;    // the text of the last error answer; cleared when a run starts
    std::string PrintoutLog;  // every printoutStr of the current run, in order
    // Why the last LoadCap failed, in words for an operator: "missing", "damaged: " and
    // the loader's check, or "too large for the memory limit of N MB".
    // Empty after a load that succeeded.
    std::string LoadProblem;

  private:
    // machine::CompilerLink.
    void halt() override;
    bool compileSentence(machine::SentenceSource source) override;
    bool stopped() const override;

    void ResetShared();
    void RunPieces();
    void ReportError();
    void Shutdown();
    void raiseAnswersReady(machine::AnswerKind y1n2e3, int32_t serialOrder, const std::string& resultString,
                           const std::string& printoutStr);
    void raiseOneAnswerReady(int32_t answerTotal);

    CompilerFactory compilerFactory_;
    machine::Limits limits_;
    machine::SharedState shared_;
    // Declared after shared_, which they refer to; Shutdown destroys the compiler first.
    std::unique_ptr<machine::TEngine> engine_;
    std::unique_ptr<compiler::SentenceCompiler> compiler_;
};

}  // namespace vek::component
