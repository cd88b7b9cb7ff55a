// Creates the compiler that the engine component drives: TCoding.
#include "compiler/coding_factory.h"

#include "compiler/coding.h"

namespace vek::compiler {

std::unique_ptr<SentenceCompiler> makeCoding(machine::TEngine& engine, machine::SharedState& shared) {
    return std::make_unique<TCoding>(engine, shared);
}

}  // namespace vek::compiler
