// Micro-benchmarks of the engine's hot paths: whole queries (cell dispatch, calls,
// choice points), Unify, the call of a predicate in a small and a large program, atom
// and number interning in a small and a large table, evaluation of a simple `is`, and
// image loading. The size pairs (10 / 10,000 predicates, 10 / 100,000 atoms) sit side
// by side so that a cost growing with the table shows as a difference between them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "component/cap_image.h"
#include "component/pcom.h"
#include "machine/arithmetic.h"
#include "store/symbol_tables.h"

namespace {

using vek::machine::Cell;
using vek::machine::Tag;
using vek::machine::TEngine;

// A component with a program loaded from text, as the runner starts.
struct Program {
    explicit Program(const std::string& text) {
        pcom.Loaded = 1;
        if (!text.empty()) run(text);
    }
    TEngine& engine() { return pcom.engine(); }
    // Run a program text; stop the benchmark when it reports an error.
    void run(const std::string& text) {
        pcom.RunText(text);
        if (!pcom.shared().ErrorText.empty()) {
            std::fprintf(stderr, "program error: %s\n", pcom.shared().ErrorText.c_str());
            std::abort();
        }
    }
    vek::component::TPcom pcom;
};

const char* const kListProgram =
    "app([], L, L).\n"
    "app([H|T], L, [H|R]) :- app(T, L, R).\n"
    "nrev([], []).\n"
    "nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).\n"
    "list30([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,\n"
    "        21, 22, 23, 24, 25, 26, 27, 28, 29, 30]).\n"
    "fib(0, 0).\n"
    "fib(1, 1).\n"
    "fib(N, F) :- N > 1, N1 is N - 1, N2 is N - 2, fib(N1, F1), fib(N2, F2), F is F1 + F2.\n";

// One query per iteration: compile, run, answer. nrev of 30 elements is 496 logical
// inferences of get, unify and put cells, calls and choice points.
void BM_QueryNrev30(benchmark::State& state) {
    Program program(kListProgram);
    for (auto _ : state)
        program.run("?- list30(L), nrev(L, _), !.");
    state.counters["LIPS"] = benchmark::Counter(496.0 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueryNrev30);

// Calls with arithmetic: fib(15) makes 1,973 calls, each with comparisons and is.
void BM_QueryFib15(benchmark::State& state) {
    Program program(kListProgram);
    for (auto _ : state)
        program.run("?- fib(15, _), !.");
}
BENCHMARK(BM_QueryFib15);

// Unify f(X, [a, b, c], g(1, Y)) with f(a, L, g(1.0, h)) on fresh heap terms.
void BM_Unify(benchmark::State& state) {
    Program program("");
    TEngine& engine = program.engine();
    engine.BeginQuery();
    const int32_t f = engine.registry.RegisterPredicate("f", 3, vek::store::RegisterMode::Reference);
    const int32_t g = engine.registry.RegisterPredicate("g", 2, vek::store::RegisterMode::Reference);
    const Cell a = Cell::make(Tag::Atom, engine.atoms.InternAtom("a"));
    const Cell b = Cell::make(Tag::Atom, engine.atoms.InternAtom("b"));
    const Cell c = Cell::make(Tag::Atom, engine.atoms.InternAtom("c"));
    const Cell h = Cell::make(Tag::Atom, engine.atoms.InternAtom("h"));
    const Cell one = Cell::make(Tag::Number, engine.numbers.InternNumberText("1"));
    const Cell oneDot = Cell::make(Tag::Number, engine.numbers.InternNumberText("1.0"));
    const int32_t base = engine.H;
    auto var = [&] {
        engine.PushCell(Cell::make(Tag::Ref, engine.H + 1));
        return engine.H;
    };
    for (auto _ : state) {
        engine.H = base;
        engine.HB = engine.TR = 0;
        // g(1, Y) and g(1.0, h)
        engine.PushCell(Cell::raw(g, 2));
        const int32_t g1 = engine.H;
        engine.PushCell(one);
        var();
        engine.PushCell(Cell::raw(g, 2));
        const int32_t g2 = engine.H;
        engine.PushCell(oneDot);
        engine.PushCell(h);
        // [a, b, c]
        const int32_t list = engine.H + 1;
        engine.PushCell(Cell::make(Tag::ListPair, list + 1));
        engine.PushCell(a);
        engine.PushCell(Cell::make(Tag::ListPair, list + 4));
        engine.PushCell(b);
        engine.PushCell(Cell::make(Tag::ListPair, list + 7));
        engine.PushCell(c);
        engine.PushCell(Cell::make(Tag::Nil, engine.H + 1));
        // f(X, [a, b, c], g(1, Y)) and f(a, L, g(1.0, h))
        engine.PushCell(Cell::raw(f, 3));
        const int32_t f1 = engine.H;
        var();
        engine.PushCell(Cell::make(Tag::ListPair, list + 1));
        engine.PushCell(Cell::make(Tag::Struct, g1));
        engine.PushCell(Cell::raw(f, 3));
        const int32_t f2 = engine.H;
        engine.PushCell(a);
        var();
        engine.PushCell(Cell::make(Tag::Struct, g2));
        engine.PushCell(Cell::make(Tag::Struct, f1));
        const int32_t t1 = engine.H;
        engine.PushCell(Cell::make(Tag::Struct, f2));
        const int32_t t2 = engine.H;
        if (!engine.Unify(t1, t2)) std::abort();
    }
    engine.H = base;
}
BENCHMARK(BM_Unify);

// CallPredicate of the last of N predicates p1 .. pN: finding the predicate's code by its
// index, and entering its clause (a call runs the clause's allocate at once). Every round
// starts with no frame, so that the frames do not pile up. The cost must not depend on N.
void BM_CallLookup(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "p" + std::to_string(i) + "(" + std::to_string(i) + ").\n";
    Program program(text);
    TEngine& engine = program.engine();
    const int32_t index = engine.registry.FindHead("p" + std::to_string(count), 1);
    if (index == 0) std::abort();
    for (auto _ : state) {
        engine.P = 1;
        engine.E = 0;
        engine.B = 0;
        if (!engine.CallPredicate(index, 1)) std::abort();
        benchmark::DoNotOptimize(engine.P);
    }
}
BENCHMARK(BM_CallLookup)->Arg(10)->Arg(10000);

// Atom names of one length at every table size, so that the sizes compare the tables and
// not the hashing of longer names.
std::string atomName(const char* prefix, int number) {
    std::string digits = std::to_string(number);
    return prefix + std::string(7 - std::min<std::size_t>(7, digits.size()), '0') + digits;
}

// Interning in a table that holds N atoms: a known atom (the N-th) and a new one.
void BM_InternKnownAtom(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    vek::store::AtomTable atoms;
    for (int i = 1; i <= count; ++i)
        atoms.InternAtom(atomName("atom_", i));
    const std::string last = atomName("ATOM_", count);
    for (auto _ : state)
        benchmark::DoNotOptimize(atoms.InternAtom(last));
}
BENCHMARK(BM_InternKnownAtom)->Arg(10)->Arg(100000);

void BM_InternNewAtom(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    vek::store::AtomTable atoms;
    for (int i = 1; i < count; ++i)
        atoms.InternAtom(atomName("atom_", i));
    // Names made before the timing; each iteration adds the next one.
    std::vector<std::string> fresh;
    for (int i = 0; i < 1 << 16; ++i)
        fresh.push_back(atomName("new__", i));
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == fresh.size()) {
            state.PauseTiming();
            atoms.reset();
            for (int i = 1; i < count; ++i)
                atoms.InternAtom(atomName("atom_", i));
            next = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(atoms.InternAtom(fresh[next++]));
    }
}
BENCHMARK(BM_InternNewAtom)->Arg(10)->Arg(100000);

// Interning a computed number that the table already holds, in a table of N numbers (as
// every arithmetic result is interned). Fractions, so that both sizes take the text path
// rather than the shortcut for small integers.
void BM_InternNumber(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    vek::store::NumberTable numbers;
    for (int i = 1; i <= count; ++i)
        numbers.InternNumber(i + 0.5);
    const double value = count + 0.5;
    for (auto _ : state)
        benchmark::DoNotOptimize(numbers.InternNumber(value));
}
BENCHMARK(BM_InternNumber)->Arg(10)->Arg(100000);

// The shortcut: a small integer whose index the table remembers.
void BM_InternSmallInteger(benchmark::State& state) {
    vek::store::NumberTable numbers;
    for (int i = 1; i <= 100; ++i)
        numbers.InternNumber(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(numbers.InternNumber(42));
}
BENCHMARK(BM_InternSmallInteger);

// EvaluateTerm of the sequence 3 + 4 * 2: parse against the operator table, evaluate,
// intern the result.
void BM_EvaluateSimpleIs(benchmark::State& state) {
    Program program("");
    TEngine& engine = program.engine();
    engine.BeginQuery();
    const int32_t seq = engine.H + 1;
    engine.PushCell(Cell::make(Tag::OpSeq, seq + 1));
    engine.PushCell(Cell::make(Tag::Number, engine.numbers.InternNumberText("3")));
    engine.PushCell(Cell::make(Tag::Atom, engine.atoms.InternAtom("+")));
    engine.PushCell(Cell::make(Tag::Number, engine.numbers.InternNumberText("4")));
    engine.PushCell(Cell::make(Tag::Atom, engine.atoms.InternAtom("*")));
    engine.PushCell(Cell::make(Tag::Number, engine.numbers.InternNumberText("2")));
    engine.PushCell(Cell::make(Tag::EndMark, 5));
    const int32_t base = engine.H;
    for (auto _ : state) {
        engine.H = base;
        const Cell result = vek::machine::EvaluateTerm(engine, seq);
        if (!result.is(Tag::Number)) std::abort();
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_EvaluateSimpleIs);

// LoadImageBytes of an image of N facts (code, registry, atoms and numbers grow with N);
// the time per fact should stay flat.
void BM_LoadImage(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "item(" + std::to_string(i) + ", name_" + std::to_string(i) + ", 'text " + std::to_string(i) +
                "').\n";
    Program source(text);
    const std::string image = vek::component::WriteImage(vek::component::SnapshotProgram(source.engine()));
    Program target("");
    for (auto _ : state)
        if (!vek::component::LoadImageBytes(target.engine(), image)) std::abort();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
    state.counters["facts"] = count;
}
BENCHMARK(BM_LoadImage)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
