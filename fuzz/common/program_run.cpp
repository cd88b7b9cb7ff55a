// Program texts run by the engine component over the helper image, their events checked
// and recorded.
#include "common/program_run.h"

#include "common/fuzz_support.h"
#include "machine/builtins/dates_random.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "platform/stop_flag.h"

namespace vek::fuzz {

namespace {

// The text of a program run's answer events after which its query is stopped.
constexpr std::size_t kMaxEventText = std::size_t{1} << 20;

constexpr const char* kHelpers =
    "app([], L, L).\n"
    "app([H|T], L, [H|R]) :- app(T, L, R).\n"
    "len([], 0).\n"
    "len([_|T], N) :- len(T, M), N is M + 1.\n"
    "member(X, [X|_]).\n"
    "member(X, [_|T]) :- member(X, T).\n"
    "count(N, N).\n"
    "count(I, N) :- I < N, J is I + 1, count(J, N).\n"
    "tree(leaf).\n"
    "tree(node(L, V, R)) :- tree(L), tree(R).\n"
    "say(X) :- print(X), nl.\n";

// random/N draws the same numbers in every run of a text.
constexpr std::uint64_t kRandomSeed = 20261216;

std::uint64_t digest(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

const std::string& helperImage() {
    static const std::string image = compileImage(kHelpers);
    return image;
}

void prepareProgramRuns() {
    platform::setCurrentDirectory(scratchDirectory());
    helperImage();
}

std::string ProgramRun::describe() const {
    std::string text = "events:\n" + events;
    text += "last error: " + lastError + "\n";
    text += "printout: [" + printout + "]\n";
    text += "left over: [" + leftOver + "]\n";
    text += "program: " + tables + ", " + std::to_string(program.size()) + " bytes, digest " +
            std::to_string(digest(program)) + "\n";
    text += "cells: " + std::to_string(cells) + (budgetUsedUp ? ", budget used up" : "") +
            (limitReached ? ", limit reached" : "") + ", run state " +
            std::to_string(static_cast<int32_t>(state)) + "\n";
    return text;
}

std::string eventsWithoutCells(const std::string& events) {
    std::string plain;
    std::size_t start = 0;
    while (start < events.size()) {
        std::size_t end = events.find('\n', start);
        if (end == std::string::npos) end = events.size();
        const std::string_view line(events.data() + start, end - start);
        const std::size_t at = line.rfind(" @");
        plain.append(line.substr(0, at == std::string_view::npos ? line.size() : at));
        plain += '\n';
        start = end + 1;
    }
    return plain;
}

ProgramRun runProgram(std::string_view text, const machine::Limits& limits, std::int64_t cellBound,
                      std::optional<bool> fastPaths, std::optional<std::int32_t> collectEvery,
                      bool lastCalls, std::size_t memoryRoom) {
    component::TPcom pcom(compiler::makeCoding, limits);
    machine::TEngine& engine = pcom.engine();
    VEK_FUZZ_CHECK(component::LoadImageBytes(engine, helperImage()), "helper image refused");
    pcom.Loaded = 1;
    if (fastPaths) engine.FastPaths = *fastPaths;
    engine.LastCalls = lastCalls;
    if (collectEvery) {
        engine.HeapCollection = *collectEvery > 0;
        engine.CollectEvery = *collectEvery;
        engine.PoisonDeadCells = *collectEvery > 0;
    }

    ProgramRun run;
    std::size_t eventText = 0;
    auto note = [&](const std::string& event) {
        run.events += event + " @" + std::to_string(engine.CellsRun()) + "\n";
        // The cells bound a run's work but not the text of its answers: a generator
        // whose solutions grow (app(X, Y, L) with X open) gives each in a few cells more
        // and one element longer. Past this much text the query is stopped, as a host
        // stops it. The cell counts do not count: the machine without last calls counts
        // more cells for the same answers, and the same answers must stop it at the same
        // place.
        eventText += event.size();
        if (eventText > kMaxEventText && !engine.StopRequested()) engine.RequestStop();
    };
    int32_t lastSerial = 0;
    pcom.OnAnswersReady = [&](component::TPcom& sender, machine::AnswerKind y1n2e3, int32_t serialOrder,
                              const std::string& resultString, const std::string& printoutStr) {
        const auto kind = static_cast<int32_t>(y1n2e3);
        VEK_FUZZ_CHECK(kind >= 1 && kind <= 3, std::to_string(kind));
        if (y1n2e3 == machine::AnswerKind::Error) {
            VEK_FUZZ_CHECK(serialOrder == 0 && resultString.empty() && printoutStr.empty(), resultString);
            VEK_FUZZ_CHECK(!sender.LastError.empty(), "an error answer without its message");
            VEK_FUZZ_CHECK(!isDamagedCodeError(sender.LastError), sender.LastError);
            note("error " + sender.LastError);
        } else {
            // Answers of one sentence count 1, 2, 3, ...
            VEK_FUZZ_CHECK(serialOrder == 1 || serialOrder == lastSerial + 1, std::to_string(serialOrder));
            lastSerial = serialOrder;
            note("answer " + std::to_string(kind) + " #" + std::to_string(serialOrder) + " [" + resultString +
                 "] [" + printoutStr + "]");
        }
    };
    pcom.OnOneAnswerReady = [&](component::TPcom&, int32_t total) {
        VEK_FUZZ_CHECK(total >= 1, std::to_string(total));
        lastSerial = 0;
        note("total " + std::to_string(total));
    };
    pcom.OnHalt = [&](component::TPcom&) { note("halt"); };

    machine::randomGenerator().seed(kRandomSeed);
    platform::clearStop();
    platform::setCellBudget(static_cast<std::uint64_t>(cellBound));
    if (memoryRoom != 0) platform::setMemoryBudget(platform::memoryInUse() + memoryRoom);
    pcom.RunText(std::string(text));
    if (memoryRoom != 0) {
        platform::setMemoryBudget(0);
        platform::clearMemoryLimitReached();
    }
    platform::setCellBudget(0);
    platform::clearStop();

    run.lastError = pcom.LastError;
    run.printout = pcom.PrintoutLog;
    run.leftOver = pcom.shared().PrintoutText + "|" + engine.PendingLine + "|" + engine.DepotText;
    const component::CapSections sections = component::SnapshotProgram(engine);
    run.program = component::WriteImage(sections);
    run.tables = std::to_string(sections.code.size()) + " code cells, " +
                 std::to_string(sections.registry.size()) + " registry entries, " +
                 std::to_string(sections.atoms.size()) + " atoms, " +
                 std::to_string(sections.numbers.size()) + " numbers, " +
                 std::to_string(sections.quoted.size()) + " strings";
    run.cells = engine.CellsRun();
    run.budgetUsedUp = engine.CellBudgetUsedUp();
    run.limitReached = !pcom.LastError.empty() && isLimitMessage(pcom.LastError);
    run.state = pcom.shared().RunState;
    return run;
}

}  // namespace vek::fuzz
