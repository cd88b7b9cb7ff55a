// vekc: compiles Prolog source files into one Cap image. Directives in the sources run
// at compile time; what the program holds afterwards is written as the image.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/session.h"
#include "compiler/listing.h"
#include "component/cap_image.h"
#include "platform/files.h"

namespace {

// Goes to standard output with status 0 for --help, and to standard error with status 2 after a
// command-line mistake. It promises behaviour that main carries out, so a changed option or exit
// status has to be changed here as well.
constexpr const char* kUsage =
    "usage: vekc [-o OUT] [--listing] [--werror | -w] SOURCE...\n"
    "Compiles Prolog source files into one Cap image.\n"
    "  -o OUT      write the image to OUT (default: the first source with the extension .VekRun)\n"
    "  --listing   print the compiled code cells\n"
    "  --werror    treat warnings as errors: with any warning, exit with status 1 and write no image\n"
    "  -w          report no warnings\n"
    "  --help      show this help\n"
    "Directives in the sources run at compile time. An error is reported as FILE:LINE: message,\n"
    "and then nothing is written.\n"
    "\n"
    "Warnings (FILE:LINE: warning: message, on standard error) change neither the image nor,\n"
    "without --werror, the exit status. They name:\n"
    "  - a call of a predicate that no source defines, no written-out assert (assertz(p(X)))\n"
    "    defines and that is not a built-in, with the predicates of the same name and another\n"
    "    arity, or of a name one or two letters away, as \"did you mean ...?\"; names compare\n"
    "    without regard to letter case, as calls find their predicates;\n"
    "  - a call of a predicate of other Prologs that Vek lacks (format/2, findall/3, append/3, ...)\n"
    "    with what to use instead, unless a source defines it (lib/lists.pl defines append/3);\n"
    "  - a directive that calls a predicate before its first clause, a clause for a built-in\n"
    "    (it is dropped), an assert of a clause in parentheses and a retractall (and the like)\n"
    "    given a term where it takes Name/Arity.\n"
    "A program that asserts clauses whose head is not written out (assertz(Clause)) or calls a\n"
    "loading predicate (consult/1, use_module/1, ...) may gain predicates that vekc cannot see:\n"
    "its calls of undefined predicates are not reported, its other warnings are. Goals built at\n"
    "run time (call(G), =..) are not seen and add no warning; markup that loadXML2Prolog/3\n"
    "loads defines facts under generated names only, and hides no call.\n";

// Only the last extension is replaced and the directory stays: src/app.pl gives src/app.VekRun,
// a.b.pl gives a.b.VekRun, and a name without an extension gains one.
std::string defaultOutput(const std::string& source) {
    std::filesystem::path path(source);
    path.replace_extension(".VekRun");
    return path.string();
}

}  // namespace

// Returns 0 on success, 2 for a bad command line and 1 when reading, running or writing fails or
// --werror finds warnings. Writing the image is the last step, so each earlier return leaves the
// output file untouched.
int main(int argc, char** argv) {
    std::vector<std::string> sources;
    std::string output;
    bool listing = false;
    bool warnings = true;
    bool warningsAreErrors = false;
    // Options and sources may be mixed in any order, and a repeated -o overrides the one before.
    // Arguments take effect from left to right, so --help wins only over mistakes that come after
    // it.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "-o") {
            // The next argument is taken as the name whatever it looks like: "-o --listing" writes
            // to a file called --listing.
            if (++i >= argc) {
                std::cerr << "vekc: -o needs a file name\n" << kUsage;
                return 2;
            }
            output = argv[i];
        } else if (arg == "--listing") {
            listing = true;
        } else if (arg == "--werror") {
            warningsAreErrors = true;
        } else if (arg == "-w") {
            warnings = false;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "vekc: unknown option " << arg << "\n" << kUsage;
            return 2;
        } else {
            sources.push_back(arg);
        }
    }
    if (sources.empty()) {
        std::cerr << "vekc: no source file\n" << kUsage;
        return 2;
    }
    if (output.empty()) output = defaultOutput(sources.front());

    // One session runs all sources in command-line order, so the image taken from its engine holds
    // what they leave together.
    vek::tools::Session session;
    session.onPrinted = [](const std::string& printed) { std::cout << printed; };
    vek::compiler::CallCheck callCheck;
    // With -w the check is never attached, so warned stays 0 below and --werror has nothing to act
    // on.
    if (warnings) session.checkCalls(&callCheck);
    for (const std::string& source : sources) {
        std::string text;
        try {
            text = vek::platform::readWholeFile(source);
        } catch (const std::exception& error) {
            std::cerr << "vekc: " << error.what() << "\n";
            return 1;
        }
        vek::tools::TextRun run = session.run(text, source);
        // Only Outcome::Error ends the compile; after Outcome::No the next source still runs.
        // Warnings collected up to an error are not printed.
        if (run.last == vek::tools::Outcome::Error) {
            std::cerr << run.error << "\n";
            return 1;
        }
    }
    session.checkCalls(nullptr);
    std::size_t warned = 0;
    if (warnings) {
        // Sends out what the directives printed before the first warning appears on the other
        // stream.
        std::cout.flush();
        for (const vek::compiler::Warning& warning : callCheck.warnings()) {
            std::cerr << warning.text() << "\n";
            ++warned;
        }
    }
    vek::machine::TEngine& engine = session.pcom().engine();
    // Comes before the --werror test, so the listing is printed even when warnings then prevent
    // the image.
    if (listing) std::cout << vek::compiler::listCode(engine, 1, engine.CodeTopOf());
    if (warningsAreErrors && warned > 0) {
        std::cerr << "vekc: " << warned
                  << (warned == 1 ? " warning treated as an error" : " warnings treated as errors")
                  << " (--werror); nothing is written\n";
        return 1;
    }
    try {
        // The snapshot and the image are built as arguments, before writeWholeFile is entered; an
        // exception from any of the three steps ends in the handler below.
        vek::platform::writeWholeFile(output, vek::component::WriteImage(vek::component::SnapshotProgram(engine)));
    } catch (const std::exception& error) {
        std::cerr << "vekc: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
