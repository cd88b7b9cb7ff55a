// The interactive toplevel of vek.
#pragma once

#include "common/session.h"

namespace vek::tools {

// Reads queries from standard input until end of input or "halt."; prints each answer as
// its binding lines followed by yes, or no. Returns the exit status of the last query.
int runToplevel(Session& session);

}  // namespace vek::tools
