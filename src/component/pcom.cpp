// The engine component: image loading, the run loop over the pieces of a program text,
// and the answer and error events.
#include "component/pcom.h"

#include <utility>

#include "component/cap_image.h"
#include "component/split_text.h"
#include "platform/files.h"
#include "platform/stop_flag.h"

namespace vek::component {

TPcom::TPcom(CompilerFactory compilerFactory, machine::Limits limits)
    : compilerFactory_(std::move(compilerFactory)), limits_(limits) {
    Init();
}

TPcom::~TPcom() {
    if (compiler_) Shutdown();
}

void TPcom::Init() {
    Loaded = 0;
    if (!engine_) engine_ = std::make_unique<machine::TEngine>(shared_, limits_);
    if (!compiler_) compiler_ = compilerFactory_(*engine_, shared_);
    engine_->onHalt = [this] { compiler_->setStop(true); };  // halt and exit end the program text
    // Built-ins that compile clause text from inside a running query (assert, retract)
    // reach the compiler through the machine.
    engine_->compileSentence = [this](int32_t mode) {
        if (!compiler_ || mode < 1 || mode > 3) return false;
        compiler_->CompileSentence(static_cast<compiler::SourceMode>(mode));
        return !compiler_->errorReported();
    };
    // Markup loading compiles sentence after sentence until the compiler is stopped.
    engine_->compilerStopped = [this] { return compiler_ && compiler_->stopRequested(); };
    ResetShared();
}

void TPcom::ResetShared() {
    shared_.reset(this);
}

int32_t TPcom::LoadCap(std::string fileName) {
    if (!platform::fileExists(fileName)) {
        shared_.RunState = machine::kStopped;
        shared_.ErrorText = "Error: Cap file \"" + fileName + "\" does not exit";
        ReportError();
        return 0;
    }
    if (!LoadImage(*engine_, fileName)) {
        shared_.RunState = machine::kStopped;
        shared_.ErrorText = "Error: \"" + fileName + "\" might be corrupted";
        ReportError();
        return 0;
    }
    Loaded = 1;
    return 1;
}

void TPcom::RunText(std::string text) {
    if (Loaded != 1) {
        shared_.RunState = machine::kStopped;
        shared_.ErrorText = std::string(kCapNotLoaded);
        ReportError();
        return;
    }
    PrintoutLog.clear();
    shared_.PieceList.clear();
    if (!SplitText(text, shared_.PieceList, shared_.ErrorText)) {
        shared_.RunState = machine::kStopped;
        ReportError();
        return;
    }
    shared_.RunState = machine::kRunningPieces;
    RunPieces();
}

// One sentence per step. Nothing here holds a reference into the shared lists across
// CompileSentence: a handler inside it may start a nested run that replaces them.
void TPcom::RunPieces() {
    compiler_->clearErrorFlags();
    // halt and exit end the program text that ran them, not every later one.
    compiler_->setStop(false);
    engine_->ErrorRaised = false;
    // A Stop outside a run (for example from the error event of a failed load) leaves
    // AbortOutput set; the new run must not start with its output suppressed.
    engine_->AbortOutput = false;
    // A stop request ends one run; a termination signal ends every later run too.
    if (!platform::terminationRequested()) platform::clearStop();
    shared_.AnswerLines.clear();
    shared_.ErrorText.clear();
    shared_.PrintoutText.clear();
    LastError.clear();
    compiler_->resetLexicalState();
    shared_.PieceIndex = 0;

    while (!compiler_->stopRequested() && shared_.RunState == machine::kRunningPieces) {
        shared_.AnswerCount = 0;
        compiler_->CompileSentence(compiler::SourceMode::Pieces);
        if (compiler_->errorReported() || engine_->ErrorRaised) {
            ReportError();
            break;
        }
        if (shared_.AnswerCount > 0) raiseOneAnswerReady(shared_.AnswerCount);
    }

    compiler_->ResetCoding();
    engine_->ResetAfterRun();
}

void TPcom::ReportError() {
    LastError = shared_.ErrorText;
    raiseAnswersReady(3, 0, std::string(), std::string());
}

// The handler is copied before the call, so a handler may reassign its own event.
void TPcom::raiseAnswersReady(int32_t y1n2e3, int32_t serialOrder, const std::string& resultString,
                              const std::string& printoutStr) {
    if (!OnAnswersReady) return;
    const TMyNotifyEvent handler = OnAnswersReady;
    handler(*this, y1n2e3, serialOrder, resultString, printoutStr);
}

void TPcom::raiseOneAnswerReady(int32_t answerTotal) {
    if (!OnOneAnswerReady) return;
    const TOneAnswerNotifyEvent handler = OnOneAnswerReady;
    handler(*this, answerTotal);
}

void TPcom::Stop() {
    engine_->P = 0;
    shared_.RunState = machine::kStopped;
    engine_->AbortOutput = true;
}

void TPcom::ReportAnswer(int32_t y1n2e3, int32_t serialOrder, const std::string& resultString,
                         const std::string& printoutStr) {
    // The caller may pass the shared AnswerLines text or PrintoutText itself; a nested
    // run started by the handler clears those, so the handler gets its own copies.
    const std::string result = resultString;
    const std::string printout = printoutStr;
    PrintoutLog += printout;
    raiseAnswersReady(y1n2e3, serialOrder, result, printout);
}

void TPcom::Shutdown() {
    shared_.RunState = machine::kStopped;
    compiler_->setStop(true);
    compiler_.reset();  // it refers to the machine
    engine_.reset();
    shared_.PieceList = {};
    shared_.ConsultList = {};
    shared_.ConsultIndex = 0;
    shared_.AnswerLines = {};
}

}  // namespace vek::component
