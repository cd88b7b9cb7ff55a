// A random program text run twice over the helper image, once on the plain machine
// without the heap collection and once with its fast paths and a collection at every call
// (dead cells spoilt, so that a missed root shows), each on a fresh component with the
// same small stores and cell budget. Everything the two runs show must be the same: the answer events with
// their bindings, printed text and error messages, the count of cells at each event and
// at the end, whether the budget or a store limit ended the text, and the program the
// text leaves (clauses asserted or retracted). A difference prints both runs and aborts.
// The text runs a third time on the plain machine that keeps every environment until its
// deallocate (no last calls): when neither that run nor the plain one was ended by the
// budget or a store limit, the two must show the same but for the cells counted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/fuzz_support.h"
#include "common/program_run.h"

using namespace vek;

namespace {

// Cells each run of a query may start: small, so that an input runs in milliseconds
// twice under the sanitizers, and most runs that do not end are ended by the budget.
constexpr std::int64_t kCellBudget = 20000;
// The machine without last calls runs a deallocate on every return: a deep generator
// costs it more cells than the budget that the other machine finished in.
constexpr std::int64_t kKeptCellBudget = 8 * kCellBudget;

// Stores that a run within the budget can fill: a deep recursion, a long list, a loop of
// assertions or of alternatives reaches their overflows, inside the runs and chains as
// well as between them.
constexpr machine::Limits kSmallLimits{.codeCells = 1 << 14,
                                       .heapCells = 1 << 14,
                                       .localSlots = 1 << 13,
                                       .trailEntries = 1 << 11,
                                       .pendingCells = 1 << 9,
                                       .altEntries = 1 << 9};

void printRun(const char* name, const fuzz::ProgramRun& run) {
    std::fprintf(stderr, "\n---- %s machine\n%s", name, run.describe().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareProgramRuns();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (fuzz::touchesFiles(text) || fuzz::readsClock(text)) return -1;
    const fuzz::ProgramRun plain = fuzz::runProgram(text, kSmallLimits, kCellBudget, false, 0);
    const fuzz::ProgramRun fast = fuzz::runProgram(text, kSmallLimits, kCellBudget, true, 1);
    if (fast == plain) {
        if (plain.budgetUsedUp || plain.limitReached) return 0;
        const fuzz::ProgramRun kept = fuzz::runProgram(text, kSmallLimits, kKeptCellBudget, false, 0, false);
        if (kept.budgetUsedUp || kept.limitReached) return 0;
        if (fuzz::eventsWithoutCells(kept.events) == fuzz::eventsWithoutCells(plain.events) &&
            kept.lastError == plain.lastError && kept.printout == plain.printout && kept.leftOver == plain.leftOver &&
            kept.program == plain.program && kept.state == plain.state)
            return 0;
        printRun("plain", plain);
        printRun("plain, every environment kept", kept);
        fuzz::fail("last calls change what a program shows", std::string(text));
    }
    printRun("plain", plain);
    printRun("fast", fast);
    // A plain run that does not repeat itself is no fault of the fast paths, but a
    // difference all the same.
    const bool repeatable = fuzz::runProgram(text, kSmallLimits, kCellBudget, false, 0) == plain;
    fuzz::fail(repeatable ? "the plain and the fast, collecting machine differ" : "two plain runs differ",
               std::string(text));
}
