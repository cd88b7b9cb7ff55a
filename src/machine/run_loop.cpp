// The run loop. (Dispatch of the cells is being built; until then a run executes
// nothing and only resets the machine.)
#include "machine/engine.h"

namespace vek::machine {

void TEngine::Run() {
    S = 0;
    P = QueryStart;
    SavedCodeTop = CodeTopOf();
    ResetAfterRun();
}

}  // namespace vek::machine
