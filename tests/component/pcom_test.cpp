// Tests of the engine component TPcom: loading, the run loop and its events, errors,
// Stop and nested runs from inside events, and shutdown. A scripted compiler stands in
// for TCoding: it takes one sentence per call from PieceList and plays back what the
// sentence names, reporting answers the way the machine does.
#include "component/pcom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/cap_image.h"
#include "component/split_text.h"
#include "platform/files.h"
#include "platform/memory_budget.h"

namespace vek::component {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Strips every byte up to 32 at both ends, so CR, LF and tabs go as well as spaces. The cast
// matters where char is signed: a UTF-8 byte above 127 would otherwise compare as negative and be
// cut off.
std::string trimmed(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    // Stops at first, so a text of blanks only gives an empty string instead of running below the
    // start.
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

// Sentences it understands:
//   yes(N).     a query with N solutions: answer k has ResultString "X = k" CR LF and
//               printoutStr "yes(N)/k"
//   no.         a query without solutions
//   syntax.     a compile error "Syntax Error: scripted"
//   overflow.   a run-time error "-- Heap-Stack Overflow --"
//   halt.       halts as the built-in does, through the machine's link to the compiler
//   anything else is a clause: no answers.
// A sentence that the machine compiles from its clause-text queue is played the same way.
// The journal records every call, and the destruction.
class ScriptedCompiler final : public compiler::SentenceCompiler {
  public:
    // Keeps references only: the engine, the shared state and the journal must all outlive this
    // object, because the destructor still reads the first two and writes to the third.
    ScriptedCompiler(machine::TEngine& engine, machine::SharedState& shared,
                     std::vector<std::string>& journal)
        : engine_(engine), shared_(shared), journal_(journal) {}

    ~ScriptedCompiler() override {
        // Touches the machine: it must still exist when the compiler goes.
        journal_.push_back("destroyed stop=" + std::to_string(stop_) +
                           " RunState=" + std::to_string(static_cast<int32_t>(shared_.RunState)) +
                           " P=" + std::to_string(engine_.P));
    }

    void CompileSentence(machine::SentenceSource source) override {
        errorReported_ = false;
        if (source == machine::SentenceSource::ClauseQueue) {
            const std::string sentence = engine_.PopLine();
            journal_.push_back("queued " + sentence);
            play(sentence);
            return;
        }
        EXPECT_EQ(source, machine::SentenceSource::Pieces);
        std::string sentence;
        for (;;) {
            const auto index = static_cast<std::size_t>(shared_.PieceIndex);
            if (shared_.RunState != machine::RunStatus::RunningPieces || index >= shared_.PieceList.size()) {
                shared_.RunState = machine::RunStatus::Stopped;  // the pieces are used up
                return;
            }
            const std::string piece = trimmed(shared_.PieceList[index]);  // a copy, not a reference
            ++shared_.PieceIndex;
            if (piece.empty()) continue;
            sentence += piece;
            if (sentence.back() == '.') break;
        }
        journal_.push_back("compile " + sentence + (engine_.AbortOutput ? " (output aborted)" : ""));
        play(sentence);
    }

    // Clears the same flag as ResetCoding but leaves a different journal entry, so a test can tell
    // the call before a run from the one after it.
    void clearErrorFlags() override {
        journal_.push_back("clearErrorFlags");
        errorReported_ = false;
    }
    void resetLexicalState() override { journal_.push_back("resetLexicalState"); }
    bool errorReported() const override { return errorReported_; }
    bool stopRequested() const override { return stop_; }
    // Apart from the halt. sentence, this is the only place that changes stop_; once set, the flag
    // stays set until the component clears it here.
    void setStop(bool stop) override { stop_ = stop; }
    void ResetCoding() override {
        journal_.push_back("ResetCoding");
        errorReported_ = false;
    }

  private:
    void play(std::string sentence) {
        if (sentence.rfind("?-", 0) == 0) sentence = trimmed(sentence.substr(2));
        if (sentence == "syntax.") {
            shared_.ErrorText = "Syntax Error: scripted";
            shared_.RunState = machine::RunStatus::Stopped;
            errorReported_ = true;
        } else if (sentence == "overflow.") {
            engine_.P = 1;
            engine_.runtimeError(machine::kHeapOverflow);
        } else if (sentence == "halt.") {
            engine_.compilerLink->halt();
        } else if (sentence == "no.") {
            engine_.P = 1;
            answer(machine::AnswerKind::No);
            engine_.ResetAfterRun();
        } else if (sentence.rfind("yes(", 0) == 0) {
            const int solutions = std::stoi(sentence.substr(4));
            engine_.P = 1;
            for (int k = 1; k <= solutions; ++k) {
                // The machine's loop ends at a stop request, and when a nested run has
                // reset the machine (P := 0).
                if (engine_.P <= 0 || engine_.StopRequested() || engine_.ErrorRaised) break;
                shared_.AnswerLines = {"X = " + std::to_string(k)};
                shared_.PrintoutText = sentence.substr(0, sentence.size() - 1) + "/" + std::to_string(k);
                answer(machine::AnswerKind::Yes);
            }
            engine_.ResetAfterRun();
        }
    }

    // As the machine's answer step: count, report with the shared texts, clear them.
    void answer(machine::AnswerKind kind) {
        ++shared_.AnswerCount;
        std::string result;
        for (const std::string& line : shared_.AnswerLines)
            result += line + "\r\n";
        shared_.CurrentPcom->ReportAnswer(kind, shared_.AnswerCount, result, shared_.PrintoutText);
        shared_.AnswerLines.clear();
        shared_.PrintoutText.clear();
    }

    machine::TEngine& engine_;
    machine::SharedState& shared_;
    std::vector<std::string>& journal_;
    bool errorReported_ = false;
    bool stop_ = false;
};

// The returned factory captures the journal by reference, so the journal must be declared before
// the TPcom that uses it and thereby be destroyed after it.
TPcom::CompilerFactory scriptedFactory(std::vector<std::string>& journal) {
    return [&journal](machine::TEngine& engine, machine::SharedState& shared) {
        return std::make_unique<ScriptedCompiler>(engine, shared, journal);
    };
}

class PcomTest : public ::testing::Test {
  protected:
    PcomTest() : pcom_(scriptedFactory(journal_)) {
        pcom_.OnAnswersReady = [this](TPcom& sender, machine::AnswerKind y1n2e3, int32_t serialOrder,
                                      const std::string& resultString, const std::string& printoutStr) {
            EXPECT_EQ(&sender, &pcom_);
            events_.push_back(std::to_string(static_cast<int32_t>(y1n2e3)) + "," +
                              std::to_string(serialOrder) + "," + resultString + "," + printoutStr);
            if (onAnswer_) onAnswer_(y1n2e3, printoutStr);
        };
        pcom_.OnOneAnswerReady = [this](TPcom& sender, int32_t answerTotal) {
            EXPECT_EQ(&sender, &pcom_);
            events_.push_back("total " + std::to_string(answerTotal));
        };
    }

    void SetUp() override {
        // The process id and test name keep tests that run in parallel processes from sharing, or
        // removing, each other's images.
        dir_ = std::filesystem::temp_directory_path() /
               ("vek_pcom_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        goodImage_ = (dir_ / "good.VekRun").string();
        badImage_ = (dir_ / "bad.VekRun").string();
        missingImage_ = (dir_ / "missing.VekRun").string();
        platform::writeWholeFile(goodImage_, WriteImage(CapSections{}));
        // The hex escape ends at 'j' because that is not a hex digit. Text starting with a to f or
        // a digit would be absorbed into the \x03 escape.
        platform::writeWholeFile(badImage_, "\x01\x02\x03junk");
    }

    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A failed ASSERT leaves only this helper, not the calling test, which carries on without an
    // image.
    void load() { ASSERT_EQ(pcom_.LoadCap(goodImage_), 1); }

    // The compile calls of the journal, in order.
    std::vector<std::string> compiled() const {
        std::vector<std::string> out;
        // Drops the 8 characters of "compile " but keeps a trailing " (output aborted)", so
        // comparing with the plain sentence also checks that output was not aborted.
        for (const std::string& entry : journal_)
            if (entry.rfind("compile ", 0) == 0) out.push_back(entry.substr(8));
        return out;
    }

    std::vector<std::string> journal_;
    std::vector<std::string> events_;
    std::function<void(machine::AnswerKind y1n2e3, const std::string& printoutStr)> onAnswer_;
    TPcom pcom_;
    std::filesystem::path dir_;
    std::string goodImage_, badImage_, missingImage_;
};

// Kind 3, serial 0 and two empty texts: the event carries no message, so tests read that from
// LastError.
const std::string kErrorEvent = "3,0,,";

// ---- Answers and the run loop -----------------------------------------------------------

TEST_F(PcomTest, ThreeSolutionsThenTheirTotal) {
    load();
    pcom_.RunText("p(1).\r\n?- yes(3).");
    EXPECT_THAT(events_, ElementsAre("1,1,X = 1\r\n,yes(3)/1", "1,2,X = 2\r\n,yes(3)/2",
                                     "1,3,X = 3\r\n,yes(3)/3", "total 3"));
    EXPECT_EQ(pcom_.PrintoutLog, "yes(3)/1yes(3)/2yes(3)/3");
    EXPECT_THAT(compiled(), ElementsAre("p(1).", "?- yes(3)."));
    EXPECT_EQ(pcom_.shared().RunState, machine::RunStatus::Stopped);
    EXPECT_THAT(pcom_.LastError, IsEmpty());
}

TEST_F(PcomTest, NoAnswerCountsAsOne) {
    load();
    pcom_.RunText("no.");
    // A failed query still raises AnswerCount to 1, hence a total of 1 rather than 0.
    EXPECT_THAT(events_, ElementsAre("2,1,,", "total 1"));
}

TEST_F(PcomTest, ClauseRaisesNoEvent) {
    load();
    pcom_.RunText("p(1). p(2) :- q.");
    // The answer count stays 0 for a clause, so there is no total event either.
    EXPECT_THAT(events_, IsEmpty());
    EXPECT_THAT(compiled(), ElementsAre("p(1).", "p(2) :- q."));
}

TEST_F(PcomTest, CountsRestartForEverySentence) {
    load();
    pcom_.RunText("yes(2). p. yes(1). no.");
    EXPECT_THAT(events_, ElementsAre("1,1,X = 1\r\n,yes(2)/1", "1,2,X = 2\r\n,yes(2)/2", "total 2",
                                     "1,1,X = 1\r\n,yes(1)/1", "total 1", "2,1,,", "total 1"));
}

TEST_F(PcomTest, UnassignedEventsAreNotRaised) {
    load();
    // Calling an empty std::function throws, so the component has to test each event first. The
    // log and LastError must still be filled without handlers.
    pcom_.OnAnswersReady = nullptr;
    pcom_.OnOneAnswerReady = nullptr;
    pcom_.RunText("yes(2). syntax.");
    EXPECT_THAT(compiled(), ElementsAre("yes(2).", "syntax."));
    EXPECT_EQ(pcom_.PrintoutLog, "yes(2)/1yes(2)/2");
    EXPECT_EQ(pcom_.LastError, "Syntax Error: scripted");
}

TEST_F(PcomTest, RunStartsCleanAndEndsWithResets) {
    load();
    pcom_.engine().AbortOutput = true;  // left by a Stop outside a run
    pcom_.RunText("p.");
    // Compares the complete journal, so an added, missing or reordered call fails. The missing
    // "(output aborted)" shows that the flag was cleared before the first sentence.
    EXPECT_THAT(journal_, ElementsAre("clearErrorFlags", "resetLexicalState", "compile p.", "ResetCoding"));
    // One piece was taken. A call that finds the list used up returns before the increment, so the
    // index never passes the list's size.
    EXPECT_EQ(pcom_.shared().PieceIndex, 1);
}

TEST_F(PcomTest, HaltEndsOnlyItsOwnText) {
    load();
    int halts = 0;
    pcom_.OnHalt = [&](TPcom& sender) {
        EXPECT_EQ(&sender, &pcom_);
        ++halts;
    };
    machine::CompilerLink* link = pcom_.engine().compilerLink;
    ASSERT_NE(link, nullptr);
    pcom_.RunText("yes(1). halt. yes(2).");
    EXPECT_THAT(compiled(), ElementsAre("yes(1).", "halt."));
    EXPECT_THAT(events_, ElementsAre("1,1,X = 1\r\n,yes(1)/1", "total 1"));
    EXPECT_EQ(halts, 1);
    EXPECT_TRUE(link->stopped());
    events_.clear();
    pcom_.RunText("no.");
    EXPECT_THAT(events_, ElementsAre("2,1,,", "total 1"));
    EXPECT_FALSE(link->stopped());
    EXPECT_EQ(halts, 1);
}

// assert and retract compile the text they queue through the component, and learn
// whether it compiled.
TEST_F(PcomTest, MachineCompilesQueuedTextThroughTheComponent) {
    load();
    machine::TEngine& engine = pcom_.engine();
    ASSERT_NE(engine.compilerLink, nullptr);
    engine.clauseLines = {"p."};
    EXPECT_TRUE(engine.compilerLink->compileSentence(machine::SentenceSource::ClauseQueue));
    engine.clauseLines = {"syntax."};
    EXPECT_FALSE(engine.compilerLink->compileSentence(machine::SentenceSource::ClauseQueue));
    EXPECT_THAT(journal_, ElementsAre("queued p.", "queued syntax."));
}

// ---- Errors -----------------------------------------------------------------------------

TEST_F(PcomTest, RunTextBeforeAnyLoad) {
    pcom_.RunText("yes(1).");
    EXPECT_THAT(events_, ElementsAre(kErrorEvent));
    EXPECT_EQ(pcom_.LastError, "Error: Cap file is not loaded");
    EXPECT_THAT(compiled(), IsEmpty());
    EXPECT_EQ(pcom_.shared().RunState, machine::RunStatus::Stopped);
}

TEST_F(PcomTest, LoadCapOutcomes) {
    EXPECT_EQ(pcom_.LoadCap(missingImage_), 0);
    EXPECT_EQ(pcom_.LastError, "Error: Cap file \"" + missingImage_ + "\" does not exit");
    EXPECT_EQ(pcom_.LoadProblem, "missing");
    EXPECT_EQ(pcom_.Loaded, 0);

    EXPECT_EQ(pcom_.LoadCap(badImage_), 0);
    EXPECT_EQ(pcom_.LastError, "Error: \"" + badImage_ + "\" might be corrupted");
    EXPECT_EQ(pcom_.LoadProblem, "damaged: the file is shorter than its header");
    EXPECT_EQ(pcom_.Loaded, 0);
    EXPECT_THAT(events_, ElementsAre(kErrorEvent, kErrorEvent));

    events_.clear();
    EXPECT_EQ(pcom_.LoadCap(goodImage_), 1);
    EXPECT_EQ(pcom_.LoadProblem, "");
    EXPECT_EQ(pcom_.Loaded, 1);
    EXPECT_THAT(events_, IsEmpty());

    // A failed load keeps the earlier image's Loaded.
    EXPECT_EQ(pcom_.LoadCap(badImage_), 0);
    EXPECT_EQ(pcom_.LoadCap(missingImage_), 0);
    EXPECT_EQ(pcom_.Loaded, 1);
    EXPECT_THAT(events_, ElementsAre(kErrorEvent, kErrorEvent));
    EXPECT_EQ(pcom_.shared().RunState, machine::RunStatus::Stopped);

    pcom_.Init();
    EXPECT_EQ(pcom_.Loaded, 0);
}

// A sound image whose program does not fit the memory budget is refused as too large,
// whether a store refuses it or the budget's backstop ends the load; with room it loads.
TEST_F(PcomTest, LoadCapOfAProgramTooLargeForTheMemoryBudget) {
    CapSections large;
    large.code.assign(std::size_t{1} << 20, machine::CodeCell{});
    const std::string image = (dir_ / "large.VekRun").string();
    platform::writeWholeFile(image, WriteImage(large));
    for (std::size_t room : {std::size_t{512} << 10, std::size_t{6} << 20}) {
        platform::setMemoryBudget(platform::memoryInUse() + room);
        EXPECT_EQ(pcom_.LoadCap(image), 0) << room;
        EXPECT_EQ(pcom_.LoadProblem, "too large for the memory limit of " +
                                         std::to_string(platform::memoryBudget() >> 20) + " MB");
        EXPECT_EQ(pcom_.engine().CodeTopOf(), 0);  // no half-loaded program is left behind
    }
    platform::setMemoryBudget(0);
    EXPECT_EQ(pcom_.LoadCap(image), 1);
    EXPECT_EQ(pcom_.engine().CodeTopOf(), 1 << 20);
}

TEST_F(PcomTest, LoadCapOfDirectoryIsMissingFile) {
    // The path exists, so a check for existence alone would not give this outcome.
    EXPECT_EQ(pcom_.LoadCap(dir_.string()), 0);
    EXPECT_EQ(pcom_.LastError, "Error: Cap file \"" + dir_.string() + "\" does not exit");
}

TEST_F(PcomTest, CompileErrorEndsTheLoop) {
    load();
    pcom_.RunText("yes(1). syntax. yes(2).");
    EXPECT_THAT(events_, ElementsAre("1,1,X = 1\r\n,yes(1)/1", "total 1", kErrorEvent));
    EXPECT_EQ(pcom_.LastError, "Syntax Error: scripted");
    EXPECT_THAT(compiled(), ElementsAre("yes(1).", "syntax."));
    EXPECT_EQ(journal_.back(), "ResetCoding");
    EXPECT_EQ(pcom_.shared().RunState, machine::RunStatus::Stopped);
    EXPECT_EQ(pcom_.Loaded, 1);
}

TEST_F(PcomTest, RunTimeErrorEndsTheLoop) {
    load();
    pcom_.RunText("overflow. yes(1).");
    EXPECT_THAT(events_, ElementsAre(kErrorEvent));
    EXPECT_EQ(pcom_.LastError, machine::kHeapOverflow);
    EXPECT_THAT(compiled(), ElementsAre("overflow."));
    EXPECT_FALSE(pcom_.engine().ErrorRaised);  // reset for the next run

    // The next run starts with cleared flags and LastError.
    events_.clear();
    pcom_.RunText("p.");
    EXPECT_THAT(events_, IsEmpty());
    EXPECT_THAT(pcom_.LastError, IsEmpty());
}

TEST_F(PcomTest, SplitErrorRunsNothing) {
    load();
    pcom_.RunText("yes(1). p(a.");
    EXPECT_THAT(events_, ElementsAre(kErrorEvent));
    EXPECT_EQ(pcom_.LastError, kParenthesesNotPaired);
    EXPECT_THAT(compiled(), IsEmpty());
    EXPECT_THAT(pcom_.shared().PieceList, ElementsAre("yes(1)."));
    EXPECT_EQ(pcom_.shared().RunState, machine::RunStatus::Stopped);
}

// ---- Stop and nested runs ---------------------------------------------------------------

TEST_F(PcomTest, StopInsideEventEndsRunAfterCurrentSentence) {
    load();
    onAnswer_ = [this](machine::AnswerKind, const std::string&) {
        pcom_.Stop();
        EXPECT_TRUE(pcom_.engine().StopRequested());
        EXPECT_TRUE(pcom_.engine().AbortOutput);
        EXPECT_EQ(pcom_.shared().RunState, machine::RunStatus::Stopped);
    };
    pcom_.RunText("yes(3). yes(1).");
    EXPECT_THAT(events_, ElementsAre("1,1,X = 1\r\n,yes(3)/1", "total 1"));
    EXPECT_THAT(compiled(), ElementsAre("yes(3)."));
    // The machine reset after the run.
    EXPECT_FALSE(pcom_.engine().AbortOutput);
    EXPECT_FALSE(pcom_.engine().StopRequested());
}

TEST_F(PcomTest, StopAfterFailedLoadDoesNotSilenceNextRun) {
    onAnswer_ = [this](machine::AnswerKind y1n2e3, const std::string&) {
        if (y1n2e3 == machine::AnswerKind::Error) pcom_.Stop();  // as the web host does on an error answer
    };
    EXPECT_EQ(pcom_.LoadCap(missingImage_), 0);
    EXPECT_TRUE(pcom_.engine().StopRequested());
    load();
    pcom_.RunText("yes(1).");
    EXPECT_THAT(compiled(), ElementsAre("yes(1)."));  // not "(output aborted)"
    // Nor does the request outlive the run it was made before.
    EXPECT_THAT(events_, ElementsAre(kErrorEvent, "1,1,X = 1\r\n,yes(1)/1", "total 1"));
}

TEST_F(PcomTest, NestedRunFromInsideAnswerEvent) {
    load();
    bool nested = false;
    onAnswer_ = [&](machine::AnswerKind y1n2e3, const std::string& printoutStr) {
        if (y1n2e3 != machine::AnswerKind::Yes || nested) return;
        nested = true;
        // As the web host: load the main image and run the main text.
        ASSERT_EQ(pcom_.LoadCap(goodImage_), 1);
        pcom_.RunText("yes(2). no.");
        EXPECT_EQ(printoutStr, "yes(1)/1");  // the handler's text survives the inner run
    };
    pcom_.RunText("yes(1). yes(3).");
    // The inner run ends with the step that finds no piece left (count 0), so the outer
    // loop, which ends because RunState is no longer RunningPieces, raises no total of
    // its own.
    EXPECT_THAT(events_, ElementsAre("1,1,X = 1\r\n,yes(1)/1",                                       // outer
                                     "1,1,X = 1\r\n,yes(2)/1", "1,2,X = 2\r\n,yes(2)/2", "total 2",  // inner
                                     "2,1,,", "total 1"));                                           // inner
    EXPECT_THAT(compiled(), ElementsAre("yes(1).", "yes(2).", "no."));
    EXPECT_EQ(pcom_.PrintoutLog, "yes(2)/1yes(2)/2");  // the inner RunText cleared the outer's
    EXPECT_EQ(pcom_.shared().RunState, machine::RunStatus::Stopped);
}

TEST_F(PcomTest, NestedRunWithErrorEndsBothRuns) {
    load();
    bool nested = false;
    onAnswer_ = [&](machine::AnswerKind y1n2e3, const std::string&) {
        if (y1n2e3 == machine::AnswerKind::Error) pcom_.Stop();
        if (y1n2e3 != machine::AnswerKind::Yes || nested) return;
        nested = true;
        pcom_.RunText("syntax.");
    };
    pcom_.RunText("yes(1). yes(1).");
    EXPECT_THAT(events_, ElementsAre("1,1,X = 1\r\n,yes(1)/1", kErrorEvent));
    EXPECT_EQ(pcom_.LastError, "Syntax Error: scripted");
    EXPECT_THAT(compiled(), ElementsAre("yes(1).", "syntax."));
}

TEST_F(PcomTest, HandlerMayReassignItsOwnEvent) {
    load();
    // The handler owns heap data and uses it after dropping itself from the event.
    pcom_.OnAnswersReady = [this, tag = std::string(64, 'h')](TPcom&, machine::AnswerKind,
                                                              int32_t serialOrder, const std::string&,
                                                              const std::string&) {
        pcom_.OnAnswersReady = nullptr;
        events_.push_back(tag.substr(0, 1) + std::to_string(serialOrder));
    };
    pcom_.RunText("yes(2).");
    EXPECT_THAT(events_, ElementsAre("h1", "total 2"));
}

// ---- Shutdown ---------------------------------------------------------------------------

TEST(PcomShutdown, DestructorStopsAndDestroysCompilerBeforeMachine) {
    std::vector<std::string> journal;
    {
        TPcom pcom(scriptedFactory(journal));
        pcom.shared().RunState = machine::RunStatus::RunningPieces;
        pcom.shared().PieceList = {"yes(1).", "p."};
        pcom.shared().ConsultList = {"q."};
        pcom.shared().ConsultIndex = 1;
        pcom.shared().AnswerLines = {"X = 1"};
        pcom.engine().P = 7;
    }
    EXPECT_THAT(journal, ElementsAre("destroyed stop=1 RunState=0 P=7"));
}

TEST(PcomShutdown, ConstructorInitialises) {
    std::vector<std::string> journal;
    TPcom pcom(scriptedFactory(journal));
    EXPECT_EQ(pcom.Loaded, 0);
    EXPECT_EQ(pcom.shared().CurrentPcom, &pcom);
    EXPECT_EQ(pcom.shared().RunState, machine::RunStatus::Stopped);
}

}  // namespace
}  // namespace vek::component
