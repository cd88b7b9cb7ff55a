// Built-ins for control and output: true, fail, print, nl, and those that succeed
// without effect (traceall, trace, notrace, doit1 .. doit5).
#include "machine/builtins/builtin_call.h"

namespace vek::machine {

BuiltinResult true_0(BuiltinCall&) {
    return BuiltinResult::Succeeded;
}

BuiltinResult fail_0(BuiltinCall&) {
    return BuiltinResult::Failed;
}

// Writes each argument with the term writer; a single-quoted text is written without
// its quotes. The line stays open.
BuiltinResult print_n(BuiltinCall& call) {
    TEngine& engine = call.engine;
    for (int32_t i = 1; i <= call.arity; ++i) {
        const Cell& argument = call.arg(i);
        engine.QuoteStrings = !argument.is(Tag::SqString);
        engine.WriteTerm(argument);
    }
    engine.QuoteStrings = true;
    engine.FlushItems();
    return BuiltinResult::Succeeded;
}

BuiltinResult nl_0(BuiltinCall& call) {
    call.engine.AddItem(OutputItem::lineBreak(), 0, true);
    return BuiltinResult::Succeeded;
}

BuiltinResult traceall_0(BuiltinCall&) {
    return BuiltinResult::Succeeded;
}
BuiltinResult trace_0(BuiltinCall&) {
    return BuiltinResult::Succeeded;
}
BuiltinResult notrace_0(BuiltinCall&) {
    return BuiltinResult::Succeeded;
}
BuiltinResult doit_n(BuiltinCall&) {
    return BuiltinResult::Succeeded;
}

}  // namespace vek::machine
