// vek: runs Prolog programs from the command line. Loads an image or starts from an empty
// program, consults source files, runs goals, and without goals on a terminal offers an
// interactive toplevel.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/session.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "platform/stop_flag.h"
#include "toplevel.h"

namespace {

// Turns the command line into one run of a Prolog session and its result into an exit status.
// Options are parsed completely before anything is executed, so a bad one ends the process with
// status 2 before an image or file is touched. Then one Session takes the image, the files in
// order and the goals in order, so that each works on the program the earlier ones left. The first
// error or reached limit ends the run with 2; otherwise the last recorded answer decides the
// status, unless the toplevel takes over.
constexpr const char* kUsage =
    "usage: vek [-i IMAGE] [FILE...] [-g GOAL]... [--time-limit SECONDS] [--memory-limit MB] [--trace]\n"
    "Runs Prolog programs.\n"
    "  -i IMAGE   load a compiled image (from vekc) first\n"
    "  FILE       consult a source file (its clauses are added, its directives and queries run)\n"
    "  -g GOAL    run GOAL as a query; may be given several times\n"
    "  --time-limit SECONDS  stop the run after SECONDS: the files and goals together, or\n"
    "             each query of the toplevel (default: no limit)\n"
    "  --memory-limit MB     keep the machine's memory (stacks, code, tables) within MB\n"
    "             megabytes; a run that needs more ends with an overflow error (default: no limit)\n"
    "  --trace    print every call of a predicate of the program, and its exit, redo or fail,\n"
    "             with the goal and its depth, on standard error\n"
    "  --help     show this help\n"
    "Without goals and with a terminal on standard input, vek starts an interactive toplevel\n"
    "(line editing, history in ~/.vek_history, ';' for more answers, Ctrl-C stops a query,\n"
    "halt. or Ctrl-D leaves). A program that runs halt starts no toplevel. There,\n"
    "consult(File), [File] and [F1, F2] load source files as FILE does (app or 'app.pl';\n"
    "a name without an extension finds NAME.pl first), and a typed clause (Head :- Body.)\n"
    "is answered with the assertz(Head, Goal1, ...) that adds it.\n"
    "Exit status: 0 when the last query had a yes answer, 1 for no, 2 for an error or a\n"
    "limit reached.\n";

// A goal as given on the command line, as a query sentence.
std::string querySentence(std::string goal) {
    while (!goal.empty() && (goal.back() == ' ' || goal.back() == '\t' || goal.back() == '\n')) goal.pop_back();
    // Blanks are trimmed first so that a period before them is found: "foo. " and "foo" both
    // become "?- foo.". Only one period is dropped, since the return adds one back.
    if (!goal.empty() && goal.back() == '.') goal.pop_back();
    return "?- " + goal + ".";
}

// A positive number of at most limit, in full: "2", "0.5".
std::optional<double> positiveNumber(std::string_view text, double limit) {
    double value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end pointer must be checked to
    // refuse "2s". It also accepts "inf" and "nan"; nan would pass both range comparisons, hence
    // isfinite.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || !std::isfinite(value) ||
        value <= 0 || value > limit)
        return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    std::string image;
    std::vector<std::string> files;
    std::vector<std::string> goals;
    double timeLimit = 0;         // seconds; 0: none
    std::size_t memoryLimit = 0;  // megabytes; 0: none
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --time-limit=2 as well as --time-limit 2.
        std::optional<std::string> attached;
        // Only arguments starting with "--" are split, at the first "=": "--time-limit=2" leaves
        // arg as "--time-limit" and attached as "2". A file name containing "=" stays whole.
        if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
            attached = arg.substr(equals + 1);
            arg.erase(equals);
        }
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "-i" || arg == "-g" || arg == "--time-limit" || arg == "--memory-limit") {
            if (!attached && i + 1 >= argc) {
                std::cerr << "vek: " << arg << " needs an argument\n" << kUsage;
                return 2;
            }
            // Stepping i consumes the value, so it is never examined as an option or a file: in
            // "-g -x" the goal is "-x", and in "-g X=1" the "=" is left alone.
            const std::string value = attached ? *attached : argv[++i];
            if (arg == "-i") {
                image = value;
            } else if (arg == "-g") {
                goals.push_back(value);
            } else if (arg == "--time-limit") {
                const std::optional<double> seconds = positiveNumber(value, 86400);
                if (!seconds) {
                    std::cerr << "vek: --time-limit needs a number of seconds from 0 to 86400, not " << value
                              << "\n";
                    return 2;
                }
                timeLimit = *seconds;
            } else {
                const std::optional<double> megabytes = positiveNumber(value, 1 << 20);
                // The floor test refuses fractions such as 1.5, and also 0.5, which positiveNumber
                // lets through; the smallest value left is 1.
                if (!megabytes || *megabytes != std::floor(*megabytes)) {
                    std::cerr
                        << "vek: --memory-limit needs a whole number of megabytes from 1 to 1048576, not "
                        << value << "\n";
                    return 2;
                }
                memoryLimit = static_cast<std::size_t>(*megabytes);
            }
        } else if (attached) {
            std::cerr << "vek: unknown option " << arg << "\n" << kUsage;
            return 2;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "vek: unknown option " << arg << "\n" << kUsage;
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    vek::platform::installStopSignals();
    // Must come before the first stream output of a run; the paths above that print also return.
    // From here std::cout has its own buffer, so output needs explicit flushes.
    std::ios::sync_with_stdio(false);
    // Megabytes to bytes: 2 becomes 2097152, and 0 stays 0 for no limit.
    vek::platform::setMemoryBudget(memoryLimit << 20);

    vek::tools::Session session;
    session.timeLimitSeconds = timeLimit;
    // A call of a predicate that does not exist fails silently in the dialect: the runner
    // names it once on standard error.
    session.reportUnknownCalls(std::cerr);
    if (trace) session.trace(&std::cerr);
    // The command line's files and goals run within one time limit; the toplevel gives
    // each query its own.
    if (timeLimit > 0) session.startTimeLimit();
    // Asked after each run, because a run cut short by the limit need not come back as
    // Outcome::Error. Callers test for an error first, so only one message is printed.
    auto limitReached = [&session] {
        if (!vek::platform::timeLimitReached()) return false;
        std::cerr << "error: " << session.timeLimitText() << "\n";
        return true;
    };
    // Flushing each text keeps it ahead of messages written later to standard error.
    session.onPrinted = [](const std::string& printed) { std::cout << printed << std::flush; };
    if (!image.empty()) {
        std::string error;
        if (!session.loadImage(image, error)) {
            std::cerr << "error: " << error << "\n";
            return 2;
        }
    }
    // A program that ran halt (or exit) has finished: no toplevel follows it.
    bool halted = false;
    // The handler only sets the flag, which is read once, when deciding about the toplevel.
    session.pcom().OnHalt = [&halted](vek::component::TPcom&) { halted = true; };
    vek::tools::Outcome last = vek::tools::Outcome::None;
    for (const std::string& file : files) {
        std::string text;
        try {
            text = vek::platform::readWholeFile(file);
        } catch (const std::exception& error) {
            std::cerr << "error: " << error.what() << "\n";
            return 2;
        }
        vek::tools::TextRun run = session.run(text, file);
        if (run.last == vek::tools::Outcome::Error) {
            std::cerr << "error: " << run.error << "\n";
            return 2;
        }
        if (limitReached()) return 2;
        // A file that gave no answer keeps the earlier outcome: after a file ending in No, one
        // with Outcome::None still leaves status 1.
        if (run.last != vek::tools::Outcome::None) last = run.last;
    }
    for (const std::string& goal : goals) {
        vek::tools::TextRun run = session.run(querySentence(goal), "goal");
        if (run.last == vek::tools::Outcome::Error) {
            // LastError is used instead of run.error because a "goal:1:" prefix would tell the
            // user nothing. It lacks the memory note, which is therefore added here. Session::run
            // also stores exception texts in LastError, so both kinds of failure are covered.
            std::cerr << "error: " << session.pcom().LastError << session.memoryNote() << "\n";
            return 2;
        }
        if (limitReached()) return 2;
        last = run.last;
    }
    // The limit covers only the command line's work; left running, it would carry over into the
    // toplevel, where each query has its own.
    vek::platform::cancelTimeLimit();
    if (goals.empty() && !halted && isatty(0)) return vek::tools::runToplevel(session);
    std::cout.flush();
    // Outcome::None counts as success, so files that only add clauses without giving an answer
    // exit with 0.
    return last == vek::tools::Outcome::No ? 1 : 0;
}
