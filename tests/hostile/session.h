// A whole interpreter in the test process: the engine component with the real compiler
// and machine (optionally with small limits), on an empty loaded program, recording
// every answer and the error text of a failed run.
#pragma once

#include <string>
#include <vector>

#include "compiler/coding_factory.h"
#include "component/pcom.h"
#include "machine/engine.h"

namespace vek::hostile {

struct Outcome {
    // One line per answer: "yes ", "no " or "error ", then the binding lines.
    std::vector<std::string> answers;
    std::string printout;  // all text printed by the run
    std::string error;     // the component's LastError after an error answer

    bool hasError() const { return !error.empty(); }
};

class Session {
  public:
    explicit Session(machine::Limits limits = {}) : pcom_(compiler::makeCoding, limits) {
        pcom_.Loaded = 1;  // an empty program is loaded
        pcom_.OnAnswersReady = [this](component::TPcom& sender, machine::AnswerKind kind, int32_t,
                                      const std::string& result, const std::string& printout) {
            const char* name = kind == machine::AnswerKind::Yes  ? "yes "
                               : kind == machine::AnswerKind::No ? "no "
                                                                 : "error ";
            current_.answers.push_back(name + result);
            current_.printout += printout;
            if (kind == machine::AnswerKind::Error) current_.error = sender.LastError;
        };
    }

    Outcome run(std::string text) {
        current_ = Outcome{};
        pcom_.RunText(std::move(text));
        return current_;
    }

    component::TPcom& pcom() { return pcom_; }
    machine::TEngine& engine() { return pcom_.engine(); }

  private:
    component::TPcom pcom_;
    Outcome current_;
};

}  // namespace vek::hostile
