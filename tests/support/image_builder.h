// Builds Cap images from Prolog source in tests, the way the image compiler does: the
// source is run through a fresh component on an empty program, and the program it
// leaves is written as an image.
#pragma once

#include <stdexcept>
#include <string>

#include "component/cap_image.h"
#include "component/pcom.h"

namespace vek::testing {

inline std::string compileImage(const std::string& source) {
    component::TPcom pcom;
    pcom.Loaded = 1;  // an empty program is loaded
    std::string error;
    pcom.OnAnswersReady = [&](component::TPcom& sender, machine::AnswerKind kind, int32_t, const std::string&,
                              const std::string&) {
        if (kind == machine::AnswerKind::Error) error = sender.shared().ErrorText;
    };
    pcom.RunText(source);
    if (!error.empty() || !pcom.LastError.empty())
        throw std::runtime_error("image source does not compile: " + error + pcom.LastError);
    return component::WriteImage(component::SnapshotProgram(pcom.engine()));
}

}  // namespace vek::testing
