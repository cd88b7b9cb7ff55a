// A random program text run by the engine component over a small helper image, as the
// front end runs its texts: every answer event must be well formed, compiled code never
// fails the machine's checks for damaged cells, and the run ends within a bound on
// executed cells (the cell budget) and the small store limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fuzz_support.h"
#include "common/program_run.h"

using namespace vek;

namespace {

// What a run may allocate beyond what the process holds when it starts.
constexpr std::size_t kMemoryRoom = std::size_t{32} << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareProgramRuns();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (fuzz::touchesFiles(text)) return -1;
    fuzz::runProgram(text, fuzz::fuzzLimits(), fuzz::kCellBound, std::nullopt, std::nullopt, true, kMemoryRoom);
    return 0;
}
