// The interactive toplevel of vek, on a terminal.
#pragma once

#include "common/session.h"

namespace vek::tools {

// Reads sentences from the terminal on standard input, with line editing and a history in
// ~/.vek_history, and runs each as a query until end of input, halt (or exit) or SIGTERM.
// consult(File), [File] and [F1, F2] load source files instead, and a clause is answered
// with how to add it (toplevel_commands.h).
// Shows each answer as its bindings (or true), then waits for ';' (next answer) or
// Enter (stop) while more answers may follow; false when there is none. SIGINT stops the
// running query and returns to the prompt. Returns the exit status of the last query:
// 0 yes, 1 no, 2 error.
int runToplevel(Session& session);

}  // namespace vek::tools
