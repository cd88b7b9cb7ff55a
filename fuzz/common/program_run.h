// A random program text run by the engine component over a small helper image, as the
// front end runs its texts, with all that the run shows recorded: the targets that run
// programs share it, and check the answer events as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/engine.h"

namespace vek::fuzz {

// The image of the helper predicates that programs may call: app/3, len/2, member/2,
// count/2, tree/1 and say/1. Compiled on first use.
const std::string& helperImage();
// For the targets' initialisation: the scratch directory becomes the working directory
// (files that programs make land there), and the helper image is compiled.
void prepareProgramRuns();

// What a program run shows, each as text so that two runs compare and print.
struct ProgramRun {
    // Every event in order: answers (kind, serial number, bindings, printed text, the
    // error message of an error answer), answer totals and halts, each with the count
    // of cells the machine had started when it came.
    std::string events;
    std::string lastError;  // the component's LastError after the run
    std::string printout;   // every printed text of the answers (PrintoutLog)
    // Text printed and not handed to an answer: the shared printout, the pending line
    // and the depot's text.
    std::string leftOver;
    std::string program;        // the program after the run, as an image (asserted clauses too)
    std::string tables;         // the sizes of its sections, for a report
    std::uint64_t cells = 0;    // cells started by the machine, over every run of the text
    bool budgetUsedUp = false;  // the cell budget ended a run
    bool limitReached = false;  // a store or range limit ended the text (its message)
    machine::RunStatus state = machine::RunStatus::Stopped;

    bool operator==(const ProgramRun&) const = default;
    // All of it, for a report; the program by its sections' sizes and a digest.
    std::string describe() const;
};

// Runs text on a fresh component with the given limits over the helper image, each run
// of a query bounded to cellBound cells, the random generator seeded with a fixed value.
// fastPaths sets the machine's flag; unset, the machine keeps its own default (off under
// VEK_PLAIN). Every answer event must be well formed (kind Yes, No or Error, serial
// numbers 1, 2, 3 ... per sentence, an error answer with its message), and no error may
// be one that only damaged code gives; else the run fails as a broken invariant.
// collectEvery, when given: 0 runs without the heap collection, n > 0 collects as the
// machine's CollectEvery n with every dead cell spoilt (PoisonDeadCells). lastCalls off
// runs the machine that keeps every environment until its deallocate. memoryRoom, when
// not 0, is a memory budget of that many bytes above what the process holds when the run
// starts: the cells bound a run's steps, not the text it prints (a failure-driven loop
// over a generator whose solutions grow prints one element more each time, in a few
// cells), and the budget ends such a run with its memory error. The two machines of a
// comparison must not run under one, as their caches differ in size.
ProgramRun runProgram(std::string_view text, const machine::Limits& limits, std::int64_t cellBound,
                      std::optional<bool> fastPaths = std::nullopt,
                      std::optional<std::int32_t> collectEvery = std::nullopt, bool lastCalls = true,
                      std::size_t memoryRoom = 0);
// The events without the count of cells at each.
std::string eventsWithoutCells(const std::string& events);

}  // namespace vek::fuzz
