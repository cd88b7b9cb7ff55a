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

constexpr const char* kUsage =
    "usage: vekc [-o OUT] [--listing] SOURCE...\n"
    "Compiles Prolog source files into one Cap image.\n"
    "  -o OUT      write the image to OUT (default: the first source with the extension .VekRun)\n"
    "  --listing   print the compiled code cells\n"
    "  --help      show this help\n"
    "Directives in the sources run at compile time. An error is reported as FILE:LINE: message,\n"
    "and then nothing is written.\n";

// Only the last extension is replaced and the directory stays, so "lib/a.b.pl" gives
// "lib/a.b.VekRun"; a name without an extension gets one appended.
std::string defaultOutput(const std::string& source) {
    std::filesystem::path path(source);
    path.replace_extension(".VekRun");
    return path.string();
}

}  // namespace

// Exit status is 2 for a command line mistake, 1 when reading, compiling or writing fails, and 0
// otherwise.
int main(int argc, char** argv) {
    std::vector<std::string> sources;
    std::string output;
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "-o") {
            // The increment consumes the file name, so the loop does not take it for a source; a
            // repeated -o overrides the earlier one.
            if (++i >= argc) {
                std::cerr << "vekc: -o needs a file name\n" << kUsage;
                return 2;
            }
            output = argv[i];
        } else if (arg == "--listing") {
            listing = true;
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
    // Empty means no -o was given, and sources.front() is valid because an empty list has returned
    // above.
    if (output.empty()) output = defaultOutput(sources.front());

    // One session runs all sources in command line order, so the image taken from its engine
    // covers them together.
    vek::tools::Session session;
    session.onPrinted = [](const std::string& printed) { std::cout << printed; };
    for (const std::string& source : sources) {
        std::string text;
        try {
            // Each file is read only when its turn comes, so directives of earlier sources have
            // already run if this one is unreadable.
            text = vek::platform::readWholeFile(source);
        } catch (const std::exception& error) {
            std::cerr << "vekc: " << error.what() << "\n";
            return 1;
        }
        vek::tools::TextRun run = session.run(text, source);
        // Outcome::No does not end the build. Returning here, before the write below, leaves an
        // existing output file as it was.
        if (run.last == vek::tools::Outcome::Error) {
            std::cerr << run.error << "\n";
            return 1;
        }
    }
    vek::machine::TEngine& engine = session.pcom().engine();
    if (listing) std::cout << vek::compiler::listCode(engine, 1, engine.CodeTopOf());
    try {
        // The snapshot is taken inside the try as well, so a failure there is also reported with
        // status 1.
        vek::platform::writeWholeFile(output, vek::component::WriteImage(vek::component::SnapshotProgram(engine)));
    } catch (const std::exception& error) {
        std::cerr << "vekc: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
