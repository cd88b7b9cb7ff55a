// Creates the compiler that the engine component drives.
#pragma once

#include <memory>

#include "compiler/sentence_compiler.h"
#include "machine/engine.h"
#include "machine/shared_state.h"

namespace vek::compiler {

std::unique_ptr<SentenceCompiler> makeCoding(machine::TEngine& engine, machine::SharedState& shared);

}  // namespace vek::compiler
