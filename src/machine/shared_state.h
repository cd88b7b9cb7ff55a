// The process-wide engine state shared by the component, the compiler, the machine and
// the built-ins. The component owns one instance and hands it to the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::machine {

// The kind of an answer, as the component's events number it (y1n2e3).
enum class AnswerKind : int32_t {
    Yes = 1,
    No = 2,
    Error = 3,  // raised by the component; the machine reports yes and no
};

// Receiver of the machine's answers: the engine component.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    // serialOrder: the answer's number within its sentence.
    virtual void ReportAnswer(AnswerKind y1n2e3, int32_t serialOrder, const std::string& resultString,
                              const std::string& printoutStr) = 0;
};

// What the current run is reading sentences from; any error or stop ends it.
enum class RunStatus : int32_t {
    Stopped = 0,
    RunningPieces = 1,   // the compiler reads PieceList
    RunningConsult = 2,  // the compiler reads ConsultList (markup loading)
};

struct SharedState {
    RunStatus RunState = RunStatus::Stopped;
    std::vector<std::string> PieceList;  // pieces of the current program text
    int32_t PieceIndex = 0;              // next piece to read, from 0
    std::vector<std::string> ConsultList;
    int32_t ConsultIndex = 0;
    std::vector<std::string> AnswerLines;  // binding lines of the answer being reported
    std::string PrintoutText;              // printed since the last answer
    std::string ErrorText;                 // the current error
    int32_t AnswerCount = 0;               // answers reported for the current sentence
    AnswerSink* CurrentPcom = nullptr;

    // Empty lists and texts, counts to 0, and the given component as the receiver.
    void reset(AnswerSink* pcom) {
        PieceList.clear();
        ConsultList.clear();
        ConsultIndex = 0;
        AnswerLines.clear();
        ErrorText.clear();
        PrintoutText.clear();
        AnswerCount = 0;
        CurrentPcom = pcom;
    }
};

}  // namespace vek::machine
