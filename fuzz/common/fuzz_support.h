// Shared by the fuzz targets: a scratch directory, images compiled from source, the
// engine component with small limits, a sentence loop with a bound on executed cells,
// and the check that stops a run with a message when an invariant fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "component/cap_image.h"
#include "component/pcom.h"
#include "machine/engine.h"

namespace vek::fuzz {

// An invariant that the input broke: print the message and abort, so that libFuzzer keeps
// the input as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});
#define VEK_FUZZ_CHECK(condition, detail) \
    do {                                  \
        if (!(condition)) ::vek::fuzz::fail(#condition, (detail)); \
    } while (0)

// Cells a run may execute before the machine ends it as at a stop request (the cell
// budget, which the fast paths count too: bounded runs take every way).
inline constexpr std::int64_t kCellBound = 200000;

// Stores small enough that a run reaches their limits in milliseconds, not gigabytes.
machine::Limits fuzzLimits();

// A directory of this process under the temporary directory, created on first use; the
// working directory of targets that run programs, so that files a program makes land there.
const std::string& scratchDirectory();
void writeFile(const std::string& path, std::string_view bytes);

// The image of a program, compiled through a fresh component on an empty program. A
// source that does not compile aborts: the fixtures are fixed texts.
std::string compileImage(const std::string& source);

// True when the text names a built-in that writes, moves or removes files or changes the
// working directory; targets that run programs skip such inputs.
bool touchesFiles(std::string_view text);
// True when the text names a built-in that reads the clock (datenow, timenow): two runs
// of it need not agree.
bool readsClock(std::string_view text);

// The engine component on an empty program (Loaded set), with fuzzLimits().
class Session {
  public:
    Session();
    component::TPcom pcom;

    // Compile and run the pieces sentence after sentence as the component's run loop
    // does, each sentence bounded to `cellsPerSentence` executed cells. A run that the
    // bound stops does not end the loop; the first error does. Returns the error text
    // ("" when none).
    std::string compileEach(const std::vector<std::string>& pieces, std::int64_t cellsPerSentence);
};

// True for no error and for the messages of a limit reached (a range check of the
// compiler, a store or stack full: "-- Too many quoted strings --", "-- Heap-Stack
// Overflow --"); false for every other error, including the run-time errors of damaged
// code ("-- Runtime Error : ...").
bool isLimitMessage(std::string_view error);
// Converted facts, broken into lines and split, must compile with no message but a
// store or range limit.
void checkFactsCompile(const std::string& facts);

// True for the run-time errors that only damaged code can cause: an invalid opcode, or
// an operand that names a register, table entry, code address or clause link out of
// range, a return or resumption with nothing to return to ("-- Runtime Error : incorrect
// ...", "... no environment ...", "... no choice point ..."). Code compiled from any text
// must never give them.
bool isDamagedCodeError(std::string_view error);

// The file bytes of an image given as its inner parts: the A3 header (the five section
// lengths, taken as they are), the code section as it should read after unpacking, and
// block B. The inverse of the loader's transforms, without any checks: the parts may lie.
std::string ImageFromParts(std::string_view header, std::string_view code, std::string_view blockB);

// The inverse for seeds: the parts of an image file whose outer layout is whole (false
// otherwise).
bool PartsOfImage(std::string_view file, std::string& header, std::string& code, std::string& blockB);

}  // namespace vek::fuzz
