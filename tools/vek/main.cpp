// vek: runs Prolog programs from the command line. Loads an image or starts from an empty
// program, consults source files, runs goals, and without goals on a terminal offers an
// interactive toplevel.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/session.h"
#include "platform/files.h"
#include "platform/stop_flag.h"
#include "toplevel.h"

namespace {

// Parses all arguments first, then loads the image, runs the files in order and after them the
// goals, all in one Session, so later texts see what earlier ones added. The first error ends the
// process with status 2. Otherwise the last outcome decides the status, unless the toplevel takes
// over and supplies its own.
constexpr const char* kUsage =
    "usage: vek [-i IMAGE] [FILE...] [-g GOAL]...\n"
    "Runs Prolog programs.\n"
    "  -i IMAGE   load a compiled image (from vekc) first\n"
    "  FILE       consult a source file (its clauses are added, its directives and queries run)\n"
    "  -g GOAL    run GOAL as a query; may be given several times\n"
    "  --help     show this help\n"
    "Without goals and with a terminal on standard input, vek starts an interactive toplevel\n"
    "(line editing, history in ~/.vek_history, ';' for more answers, Ctrl-C stops a query,\n"
    "halt. or Ctrl-D leaves). A program that runs halt starts no toplevel.\n"
    "Exit status: 0 when the last query had a yes answer, 1 for no, 2 for an error.\n";

// A goal as given on the command line, as a query sentence.
std::string querySentence(std::string goal) {
    while (!goal.empty() && (goal.back() == ' ' || goal.back() == '\t' || goal.back() == '\n')) goal.pop_back();
    // Drops one final period so that the one added below is not doubled: "foo. " and "foo" both
    // become "?- foo.".
    if (!goal.empty() && goal.back() == '.') goal.pop_back();
    return "?- " + goal + ".";
}

}  // namespace

int main(int argc, char** argv) {
    std::string image;
    std::vector<std::string> files;
    std::vector<std::string> goals;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "-i" || arg == "-g") {
            // The next argument is taken as the value even when it starts with '-'. A second -i
            // replaces the first image, while each -g appends a goal.
            if (i + 1 >= argc) {
                std::cerr << "vek: " << arg << " needs an argument\n" << kUsage;
                return 2;
            }
            (arg == "-i" ? image : goals.emplace_back()) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "vek: unknown option " << arg << "\n" << kUsage;
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    vek::platform::installStopSignals();
    std::ios::sync_with_stdio(false);

    vek::tools::Session session;
    // With stdio syncing off, cout has its own buffer while the line editor writes through stdout;
    // flushing each text keeps the two in order on the screen.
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
    {
        vek::machine::TEngine& engine = session.pcom().engine();
        // The capture copies the present handler before the assignment replaces it, so that
        // handler still runs after the flag is set.
        engine.onHalt = [&halted, previous = engine.onHalt] {
            halted = true;
            if (previous) previous();
        };
    }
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
        // A file that gives no answer keeps the earlier outcome: after a file ending in No, it
        // still leaves status 1.
        if (run.last != vek::tools::Outcome::None) last = run.last;
    }
    for (const std::string& goal : goals) {
        vek::tools::TextRun run = session.run(querySentence(goal), "goal");
        if (run.last == vek::tools::Outcome::Error) {
            // run.error would start with "goal:" and a line number, which mean nothing for a
            // command-line goal, so only the message is shown.
            std::cerr << "error: " << session.pcom().LastError << "\n";
            return 2;
        }
        last = run.last;
    }
    // Files alone still lead to the toplevel, even when their last query failed; one -g is enough
    // to prevent it.
    if (goals.empty() && !halted && isatty(0)) return vek::tools::runToplevel(session);
    std::cout.flush();
    // Errors have already returned 2, so None and Yes both give 0 here.
    return last == vek::tools::Outcome::No ? 1 : 0;
}
