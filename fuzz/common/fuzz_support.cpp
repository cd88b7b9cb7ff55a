// Shared helpers of the fuzz targets.
#include "common/fuzz_support.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "component/split_text.h"
#include "convert/query_convert.h"
#include "platform/stop_flag.h"

namespace vek::fuzz {

void fail(std::string_view what, std::string_view detail) {
    // A string_view need not end in a zero byte, so each text is printed with its length as the
    // precision; the detail is cut at 2000 bytes to keep a large input from flooding the report.
    std::fprintf(stderr, "\n*** invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty())
        std::fprintf(stderr, "*** detail: %.*s\n", static_cast<int>(std::min<std::size_t>(detail.size(), 2000)),
                     detail.data());
    std::abort();
}

machine::Limits fuzzLimits() {
    // Limits not set here keep their defaults; 1 << 20 is 1,048,576 cells, 1 << 18 is 262,144
    // entries.
    machine::Limits limits;
    limits.codeCells = 1 << 20;
    limits.heapCells = 1 << 20;
    limits.localSlots = 1 << 18;
    limits.trailEntries = 1 << 18;
    return limits;
}

const std::string& scratchDirectory() {
    // The lambda runs once, on the first call; the process id in the name keeps fuzz processes
    // running side by side out of each other's files.
    static const std::string dir = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vek-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return dir;
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open also fails its write, so this one test covers both.
    if (!out) fail("cannot write a fixture file", path);
}

std::string compileImage(const std::string& source) {
    component::TPcom pcom;
    pcom.Loaded = 1;
    std::string error;
    // The handler copies the message while the error is being reported; LastError is tested as
    // well after the run, so an error seen by either way stops the fixture.
    pcom.OnAnswersReady = [&](component::TPcom& sender, machine::AnswerKind kind, int32_t, const std::string&,
                              const std::string&) {
        if (kind == machine::AnswerKind::Error) error = sender.shared().ErrorText;
    };
    pcom.RunText(source);
    if (!error.empty() || !pcom.LastError.empty()) fail("fixture image does not compile", error + pcom.LastError);
    return component::WriteImage(component::SnapshotProgram(pcom.engine()));
}

namespace {

// Whether the text holds any of the names (given in lower case) in any letter case; the
// check is generous (any occurrence).
bool namesAny(std::string_view text, std::initializer_list<std::string_view> names) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view name : names)
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

bool touchesFiles(std::string_view text) {
    return namesAny(text, {"system", "dumpdepot2file", "changedir", "renamefile", "makedir", "selectdir"});
}

bool readsClock(std::string_view text) {
    return namesAny(text, {"datenow", "timenow"});
}

Session::Session() : pcom(compiler::makeCoding, fuzzLimits()) {
    pcom.Loaded = 1;
}

// Works on the component's shared state directly instead of through RunText: the pieces go into
// PieceList, and each CompileSentence call is expected to move PieceIndex forward. The same
// Session can be called again, since flags are reset on entry and the run is wound down on exit.
std::string Session::compileEach(const std::vector<std::string>& pieces, std::int64_t cellsPerSentence) {
    machine::SharedState& shared = pcom.shared();
    compiler::SentenceCompiler& coding = pcom.compiler();
    machine::TEngine& engine = pcom.engine();
    shared.PieceList = pieces;
    shared.PieceIndex = 0;
    shared.ErrorText.clear();
    coding.clearErrorFlags();
    coding.setStop(false);
    coding.resetLexicalState();
    engine.ErrorRaised = false;
    std::string error;
    while (shared.PieceIndex < static_cast<int32_t>(shared.PieceList.size()) && !coding.stopRequested()) {
        const int32_t before = shared.PieceIndex;
        shared.RunState = machine::RunStatus::RunningPieces;
        shared.AnswerCount = 0;
        engine.AbortOutput = false;
        // The stop flag and the budget are renewed for every sentence, so one that used up its
        // cells does not cut short the next.
        platform::clearStop();
        platform::setCellBudget(static_cast<std::uint64_t>(cellsPerSentence));
        coding.CompileSentence(machine::SentenceSource::Pieces);
        if (coding.errorReported() || engine.ErrorRaised) {
            error = shared.ErrorText.empty() ? std::string("(an error without a message)") : shared.ErrorText;
            break;
        }
        if (shared.PieceIndex == before) break;  // nothing read: the reader is done
    }
    // Reached from every exit of the loop, errors included: budget and stop flag live in the
    // platform layer, outside this Session, and would otherwise carry over into later runs.
    platform::setCellBudget(0);
    platform::clearStop();
    coding.ResetCoding();
    engine.ResetAfterRun();
    shared.RunState = machine::RunStatus::Stopped;
    return error;
}

bool isLimitMessage(std::string_view error) {
    if (error.empty() || error.starts_with("Range Check Error") || error.starts_with("-- Too many")) return true;
    // Both parts are needed: "-- Heap-Stack Overflow --" passes, while a "-- Runtime Error : ..."
    // text without the word Overflow does not.
    return error.starts_with("-- ") && error.find("Overflow") != std::string_view::npos;
}

bool isDamagedCodeError(std::string_view error) {
    return error.starts_with("-- Runtime Error : incorrect") || error.starts_with("-- Runtime Error : no environment") ||
           error.starts_with("-- Runtime Error : no choice point") ||
           error.starts_with("Run time error: unknown operation");
}

// ---- Image parts -------------------------------------------------------------------------

namespace {

constexpr std::size_t kLeadingBytes = 304;

// Writes the low 32 bits, lowest byte first: 258 becomes the bytes 2, 1, 0, 0.
void putInt32(std::string& out, int64_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

// Reads the same byte order from the highest byte down; the caller must make sure that four bytes
// exist from `at` on.
int32_t readInt32(std::string_view bytes, std::size_t at) {
    uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return static_cast<int32_t>(value);
}

}  // namespace

// Builds from the inside out: header and unpermuted code, two markers, block A, then both blocks
// behind their lengths, and last the transform of the whole file.
std::string ImageFromParts(std::string_view header, std::string_view code, std::string_view blockB) {
    std::string inner(header);
    inner.append(component::Unpermute(code));
    // The middle is measured before "fil2" goes in. With 40 bytes of header and code, "fil1" lands
    // at 20 and "fil2" at 10, giving 48 bytes with "fil1" now at 24.
    inner.insert(inner.size() / 2, "fil1");
    if (inner.size() >= 10)
        inner.insert(10, "fil2");
    else
        inner.append("fil2");
    const std::string blockA = component::Unpermute(inner);
    std::string w(kLeadingBytes, '\0');
    putInt32(w, static_cast<int64_t>(blockA.size()));
    w.append(blockA);
    putInt32(w, static_cast<int64_t>(blockB.size()));
    w.append(blockB);
    return component::Unpermute(component::FlipHigh(w));
}

bool PartsOfImage(std::string_view file, std::string& header, std::string& code, std::string& blockB) {
    const std::string w = component::FlipHigh(component::Permute(file));
    if (w.size() < kLeadingBytes + 8) return false;
    const int32_t lengthA = readInt32(w, kLeadingBytes);
    // 28 is the 20-byte header plus the two 4-byte markers. Testing it first also rejects negative
    // lengths before the cast to size_t could turn them into huge ones; the 8 counts both length
    // fields.
    if (lengthA < 28 || w.size() < kLeadingBytes + 8 + static_cast<std::size_t>(lengthA)) return false;
    const std::string_view blockA = std::string_view(w).substr(kLeadingBytes + 4, static_cast<std::size_t>(lengthA));
    std::string inner = component::Permute(blockA);
    // The markers come out in reverse order of insertion. From 48 bytes, removing "fil2" at 10
    // leaves 44, and (44 - 4) / 2 = 20 is where "fil1" then stands.
    inner.erase(10, 4);
    inner.erase((inner.size() - 4) / 2, 4);
    header = inner.substr(0, 20);
    code = component::Permute(std::string_view(inner).substr(20));
    // Block B is whatever follows its length field; the field itself is stepped over unread.
    blockB = w.substr(kLeadingBytes + 8 + static_cast<std::size_t>(lengthA));
    return true;
}

void checkFactsCompile(const std::string& facts) {
    const std::string lines = convert::BreakLongLines(facts);
    std::vector<std::string> pieces;
    std::string error;
    VEK_FUZZ_CHECK(component::SplitText(lines, pieces, error), error + "\n" + lines);
    Session session;
    // One cell per sentence is enough because compiling is what is tested here, and a run ended by
    // the bound is not an error.
    const std::string compileError = session.compileEach(pieces, 1);
    VEK_FUZZ_CHECK(isLimitMessage(compileError), compileError + "\n" + lines);
}

}  // namespace vek::fuzz
