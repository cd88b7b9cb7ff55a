// Built-ins for control and output: true, fail, call, repeat, exit, halt, revar, print,
// nl, and those that succeed without effect (traceall, trace, notrace, doit1 .. doit5).
#include <algorithm>

#include "machine/builtins/builtin_call.h"
#include "machine/builtins/builtin_table.h"

namespace vek::machine {

BuiltinResult true_0(BuiltinCall&) {
    return BuiltinResult::Succeeded;
}

BuiltinResult fail_0(BuiltinCall&) {
    return BuiltinResult::Failed;
}

namespace {

// Registry indices below this are reserved and name no callable predicate.
constexpr int32_t kFirstCallable = 12;

// A goal call(G) stands for G: nested call/1 structures are taken apart here, in a loop,
// rather than by one call built-in calling the next.
Cell innermostGoal(TEngine& engine, Cell goal) {
    while (goal.is(Tag::Struct)) {
        const Cell functor = engine.heapAt(goal.value);
        if (functor.value != 1 || BuiltinCode(engine.registry.ReadEntry(functor.tag).name.view(), 1) != 13)
            break;
        Cell inner = engine.heapAt(goal.value + 1);
        engine.DerefCell(inner);
        goal = inner;
    }
    return goal;
}

}  // namespace

// call(G): G's arguments go to A1..An and G's predicate (or built-in) is called; it
// returns to the cell after this one.
BuiltinResult call_1(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell goal = innermostGoal(engine, call.arg(1));
    if (goal.is(Tag::Struct)) {
        const Cell functor = engine.heapAt(goal.value);
        const int32_t index = functor.tag;
        const int32_t arity = functor.value;
        if (index < kFirstCallable || arity < 0 || arity >= kArgBase) return BuiltinResult::Failed;
        for (int32_t i = 1; i <= arity; ++i) {
            Cell argument = engine.heapAt(goal.value + i);
            engine.DerefCell(argument);
            engine.A(i) = argument;
        }
        // An undefined predicate has already backtracked: failing here as well would
        // backtrack a second time, past the alternative that the first one resumed.
        engine.CallPredicate(index, arity);
        return BuiltinResult::Transferred;
    }
    if (goal.is(Tag::Atom)) {
        if (engine.CallByName(goal.value)) return BuiltinResult::Transferred;
    }
    return BuiltinResult::Failed;
}

// repeat: succeeds, and again every time backtracking reaches it. Its choice point has
// this cell as its alternative; a second pass replaces the choice point by a new one, so
// each pass leaves exactly one. A marker of the cell left from an earlier pass whose
// choice point was cut does not make a plain call a second pass.
BuiltinResult repeat_0(BuiltinCall& call) {
    TEngine& engine = call.engine;
    int32_t marker = 0;
    if (engine.FindMarker(call.callAddress, marker) && engine.ResumedByBacktracking()) {
        engine.Trust(false);
        // Trust has made the frame of the first pass current again; leaving it gives the
        // caller the registers it saved then. Backtracking has just restored them from
        // the choice point together with the variables renewed since (revar), so the
        // frame takes those: a renewed variable survives the loop's backtracking.
        if (engine.E > 0) {
            const int32_t saved = std::min(engine.ReadFrame(engine.E + 3).tag, engine.VarCount);
            for (int32_t k = 1; k <= saved; ++k)
                engine.WriteFrame(engine.E + 3 + k, engine.X(k));
        }
    } else {
        engine.SetMarker(call.callAddress, 1);
    }
    engine.Try(call.callAddress, false);
    // The choice point is the caller's: the next clause entered must not take it as the
    // choice point of its own call (its cut would remove it).
    engine.ViaChoicePoint = false;
    return BuiltinResult::Succeeded;
}

// exit and halt: no further sentence of the program text is read; the query goes on.
BuiltinResult exit_0(BuiltinCall& call) {
    if (CompilerLink* link = call.engine.compilerLink) link->halt();
    return BuiltinResult::Succeeded;
}

BuiltinResult halt_0(BuiltinCall& call) {
    return exit_0(call);
}

// revar(X): X's register gets a new unbound variable. When a choice point newer than the
// clause's environment exists, a renewal record lets the new variable (and its binding)
// survive backtracking into that choice point.
BuiltinResult revar_1(BuiltinCall& call) {
    TEngine& engine = call.engine;
    // The register itself, before dereferencing: X must have been loaded as a variable.
    if (!engine.A(1).is(Tag::Ref)) return BuiltinResult::Failed;
    // The cell before the call loaded A1 from the variable's register.
    const CodeCell loaded = engine.ReadCode(call.callAddress - 1);
    const bool fromRegister = loaded.opcode == static_cast<uint16_t>(Op::put_variable) ||
                              loaded.opcode == static_cast<uint16_t>(Op::put_value);
    if (fromRegister && TEngine::validRegister(loaded.operand1)) {
        const int32_t reg = loaded.operand1;
        const Cell fresh = Cell::make(Tag::Ref, engine.H + 1);
        engine.PushCell(fresh);
        if (engine.E < engine.B) {
            // Past the last record, the newest record is overwritten.
            engine.RenewCount = std::clamp(engine.RenewCount, 0, kMaxRenewals);
            if (engine.RenewCount < kMaxRenewals) ++engine.RenewCount;
            engine.renewals[static_cast<std::size_t>(engine.RenewCount)] =
                RenewalRecord{engine.B, engine.X(reg), reg, fresh};
        }
        engine.X(reg) = fresh;
    }
    return BuiltinResult::Succeeded;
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
