// Benchmark of the database built-ins: assertz of N clauses f(1) .. f(N) at the end of
// one predicate, then retract(f(i)) of each of them again in the same order. The
// built-in bodies are called as a running query calls them: each clause is written as
// text, compiled by the compiler, and moved into place or compared by the clause
// database. Reported per phase: the time for all N clauses and the time per clause.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "component/pcom.h"
#include "machine/builtins/builtin_call.h"

namespace {

using vek::machine::BuiltinCall;
using vek::machine::BuiltinResult;
using vek::machine::Cell;
using vek::machine::SolutionMode;
using vek::machine::Tag;
using vek::machine::TEngine;

// A component with an empty program, as the runner starts.
struct Program {
    Program() {
        pcom.Loaded = 1;
        engine().BeginQuery();
        functor = engine().registry.RegisterPredicate("f", 1, vek::store::RegisterMode::Reference);
    }
    TEngine& engine() { return pcom.engine(); }

    // f(i) on the heap; the Struct cell.
    Cell clause(int i) {
        TEngine& e = engine();
        e.PushCell(Cell::raw(functor, 1));
        const int32_t at = e.H;
        e.PushCell(Cell::make(Tag::Number, e.numbers.InternNumber(i)));
        return Cell::make(Tag::Struct, at);
    }

    // Call a built-in body with f(i) as its one argument; stops the benchmark on failure.
    void call(BuiltinResult (*body)(BuiltinCall&), int code, int i) {
        BuiltinCall builtin{engine(), code, 1, 0, SolutionMode::Only};
        builtin.arg(1) = clause(i);
        if (body(builtin) != BuiltinResult::Succeeded || engine().ErrorRaised) {
            std::fprintf(stderr, "built-in %d failed at clause %d: %s\n", code, i,
                         pcom.shared().ErrorText.c_str());
            std::abort();
        }
    }

    vek::component::TPcom pcom;
    int32_t functor = 0;
};

void assertAll(Program& program, int count) {
    for (int i = 1; i <= count; ++i)
        program.call(vek::machine::assertz_n, 49, i);
}

void retractAll(Program& program, int count) {
    for (int i = 1; i <= count; ++i)
        program.call(vek::machine::retract_n, 50, i);
}

double secondsOf(const std::chrono::steady_clock::duration& duration) {
    return std::chrono::duration<double>(duration).count();
}

// Runs one phase per iteration and records its time; the counter us_per_clause is the
// mean time of one clause in the last iteration.
template <typename Prepare, typename Phase, typename Check>
void timePhase(benchmark::State& state, Prepare prepare, Phase phase, Check check) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Program program;
        prepare(program, count);
        const auto start = std::chrono::steady_clock::now();
        phase(program, count);
        const double seconds = secondsOf(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(seconds);
        state.counters["us_per_clause"] = seconds * 1e6 / count;
        if (!check(program, count)) state.SkipWithError("unexpected number of clauses");
    }
}

void Assertz(benchmark::State& state) {
    timePhase(
        state, [](Program&, int) {}, assertAll,
        [](Program& program, int count) { return program.engine().registry.CountClauses("f", 1) == count; });
}

void Retract(benchmark::State& state) {
    // The placeholder of f/1 stays, counted as 1.
    timePhase(state, assertAll, retractAll,
              [](Program& program, int) { return program.engine().registry.CountClauses("f", 1) == 1; });
}

BENCHMARK(Assertz)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Retract)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
