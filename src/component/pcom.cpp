// The engine component: image loading, the run loop over the pieces of a program text,
// and the answer and error events.
#include "component/pcom.h"

#include <new>
#include <utility>

#include "component/cap_image.h"
#include "component/image_cache.h"
#include "component/split_text.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "platform/stop_flag.h"

namespace vek::component {

namespace {

// Empties a text, giving its memory back when a run made it large.
void releaseText(std::string& text) {
    constexpr std::size_t kKeptBytes = 1u << 16;
    if (text.capacity() > kKeptBytes)
        std::string().swap(text);
    else
        text.clear();
}

}  // namespace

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
    engine_->compilerLink = this;
    ResetShared();
}

void TPcom::halt() {
    compiler_->setStop(true);  // halt and exit end the program text
    if (!OnHalt) return;
    const THaltNotifyEvent handler = OnHalt;
    handler(*this);
}

// Built-ins that compile text from inside a running query (assert, retract, markup
// loading) reach the compiler through the machine.
bool TPcom::compileSentence(machine::SentenceSource source) {
    if (!compiler_) return false;
    compiler_->CompileSentence(source);
    return !compiler_->errorReported();
}

// Markup loading compiles sentence after sentence until the compiler is stopped.
bool TPcom::stopped() const {
    return compiler_ && compiler_->stopRequested();
}

void TPcom::ResetShared() {
    shared_.reset(this);
}

int32_t TPcom::LoadCap(std::string fileName) {
    LoadProblem.clear();
    if (!platform::fileExists(fileName)) {
        LoadProblem = "missing";
        shared_.RunState = machine::RunStatus::Stopped;
        shared_.ErrorText = "Error: Cap file \"" + fileName + "\" does not exit";
        ReportError();
        return 0;
    }
    std::string refusal;
    bool loaded = false;
    try {
        if (imageCache == nullptr) {
            loaded = LoadImage(*engine_, fileName, &refusal);
        } else {
            const std::shared_ptr<const CapSections> sections =
                imageCache->sections(fileName, engine_->limits.codeCells, &refusal);
            // A kept image's program is copied from the first machine that installed it.
            if (!sections) {
                loaded = false;
            } else if (const std::shared_ptr<const InstalledProgram> program = imageCache->installed(sections)) {
                loaded = program->copyInto(*engine_, &refusal);
            } else {
                loaded = InstallProgram(*engine_, *sections, &refusal);
                if (loaded) imageCache->keepInstalled(sections, *engine_);
            }
        }
    } catch (const std::bad_alloc&) {
        // The backstop of the memory budget: the image's bytes alone pass it.
        engine_->ResetCodeStore(0);
        refusal = "the memory limit leaves no room for its program";
    }
    if (!loaded) {
        LoadProblem = "damaged: " + refusal;
        if (platform::memoryLimitReached())
            LoadProblem =
                "too large for the memory limit of " + std::to_string(platform::memoryBudget() >> 20) + " MB";
        shared_.RunState = machine::RunStatus::Stopped;
        shared_.ErrorText = "Error: \"" + fileName + "\" might be corrupted";
        ReportError();
        return 0;
    }
    Loaded = 1;
    return 1;
}

void TPcom::RunText(std::string text) {
    if (Loaded != 1) {
        shared_.RunState = machine::RunStatus::Stopped;
        shared_.ErrorText = std::string(kCapNotLoaded);
        ReportError();
        return;
    }
    PrintoutLog.clear();
    shared_.PieceList.clear();
    if (!SplitText(text, shared_.PieceList, shared_.ErrorText)) {
        shared_.RunState = machine::RunStatus::Stopped;
        ReportError();
        return;
    }
    shared_.RunState = machine::RunStatus::RunningPieces;
    try {
        RunPieces();
    } catch (const std::bad_alloc&) {
        // The backstop of the memory budget threw from inside a sentence: the machine and
        // the compiler are abandoned where they were, and the run ends with the memory
        // error, as when the machine raises it.
        compiler_->ResetCoding();
        engine_->AbandonRun();
        shared_.RunState = machine::RunStatus::Stopped;
        shared_.ErrorText = std::string(machine::kMemoryOverflow);
        ReportError();
    }
}

// One sentence per step. Nothing here holds a reference into the shared lists across
// CompileSentence: a handler inside it may start a nested run that replaces them.
void TPcom::RunPieces() {
    compiler_->clearErrorFlags();
    // halt and exit end the program text that ran them, not every later one.
    compiler_->setStop(false);
    engine_->ErrorRaised = false;
    // A Stop outside a run (for example from the error event of a failed load) leaves
    // AbortOutput set and its request pending; the new run must not start with its
    // output suppressed, nor stop after its first cell.
    engine_->AbortOutput = false;
    engine_->ClearStopRequest();
    // A stop request ends one run; a termination signal or the time limit ends every
    // later run too.
    if (!platform::terminationRequested() && !platform::timeLimitReached()) platform::clearStop();
    shared_.AnswerLines.clear();
    shared_.ErrorText.clear();
    // The texts of the run before, which a host may still have read after it ended.
    releaseText(shared_.PrintoutText);
    releaseText(engine_->PendingLine);
    releaseText(engine_->CaptureText);
    LastError.clear();
    compiler_->resetLexicalState();
    shared_.PieceIndex = 0;

    while (!compiler_->stopRequested() && shared_.RunState == machine::RunStatus::RunningPieces) {
        shared_.AnswerCount = 0;
        compiler_->CompileSentence(machine::SentenceSource::Pieces);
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
    raiseAnswersReady(machine::AnswerKind::Error, 0, std::string(), std::string());
}

// The handler is copied before the call, so a handler may reassign its own event.
void TPcom::raiseAnswersReady(machine::AnswerKind y1n2e3, int32_t serialOrder,
                              const std::string& resultString, const std::string& printoutStr) {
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
    engine_->RequestStop();
}

void TPcom::ReportAnswer(machine::AnswerKind y1n2e3, int32_t serialOrder, const std::string& resultString,
                         const std::string& printoutStr) {
    // The caller may pass the shared AnswerLines text or PrintoutText itself; a nested
    // run started by the handler clears those, so the handler gets its own copies.
    const std::string result = resultString;
    const std::string printout = printoutStr;
    PrintoutLog += printout;
    raiseAnswersReady(y1n2e3, serialOrder, result, printout);
}

void TPcom::Shutdown() {
    shared_.RunState = machine::RunStatus::Stopped;
    compiler_->setStop(true);
    compiler_.reset();  // it refers to the machine
    engine_.reset();
    shared_.PieceList = {};
    shared_.ConsultList = {};
    shared_.ConsultIndex = 0;
    shared_.AnswerLines = {};
}

}  // namespace vek::component
