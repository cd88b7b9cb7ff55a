// system/1: the file-system commands a program may run: changeDir, selectDir, makeDir,
// dirExists, fileExists, getDir and renameFile. Each works on the paths the program
// gives, through the platform's file services; no command line or shell is ever run.
#include <string>
#include <string_view>

#include "machine/builtins/argument_cells.h"
#include "platform/collation.h"
#include "platform/files.h"

namespace vek::machine {

namespace {

bool sameCommand(std::string_view name, std::string_view command) {
    return platform::compareLocaleIgnoreCase(name, command) == 0;
}

// The commands with one argument, in the order in which a name is matched.
enum class Command { ChangeDir, SelectDir, MakeDir, DirExists, FileExists, GetDir, None };

Command oneArgumentCommand(std::string_view name) {
    static constexpr std::string_view kNames[] = {"changeDir", "selectDir",  "makeDir",
                                                  "dirExists", "fileExists", "getDir"};
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (sameCommand(name, kNames[i])) return static_cast<Command>(i);
    return Command::None;
}

// The current directory as a program sees it. There is no drive part: the text is the
// directory's full path with "/" between its parts, which changeDir takes back.
bool currentDirectoryText(std::string& out) {
    try {
        out = platform::currentDirectory();
        return true;
    } catch (const platform::FileError&) {
        return false;  // the directory was removed under the process
    }
}

}  // namespace

BuiltinResult system_1(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& command = call.arg(1);
    if (!command.is(Tag::Struct)) return BuiltinResult::Failed;
    const Cell functor = engine.heapAt(command.value);
    const int32_t arity = functor.value;
    const std::string name = engine.registry.ReadEntry(functor.tag).name.str();
    // The arguments of the command, dereferenced.
    auto argument = [&](int32_t i) {
        Cell cell = engine.heapAt(command.value + i);
        engine.DerefCell(cell);
        return cell;
    };

    if (arity == 2) {
        if (!sameCommand(name, "renameFile")) return BuiltinResult::Failed;
        std::string from, to;
        if (!pathArgument(engine, argument(1), from) || !pathArgument(engine, argument(2), to))
            return BuiltinResult::Failed;
        return resultOf(platform::moveFile(from, to));
    }
    if (arity != 1) return BuiltinResult::Failed;

    const Command which = oneArgumentCommand(name);
    const Cell target = argument(1);
    std::string path;
    switch (which) {
        case Command::ChangeDir:
            if (!pathArgument(engine, target, path) || !platform::directoryExists(path))
                return BuiltinResult::Failed;
            // A directory that exists but cannot be entered is an I/O error that ends the
            // request (platform::FileError leaves the built-in).
            platform::setCurrentDirectory(path);
            return BuiltinResult::Succeeded;
        case Command::SelectDir:
            if (!pathArgument(engine, target, path) || !platform::directoryExists(path))
                return BuiltinResult::Failed;
            try {
                platform::setCurrentDirectory(path);
            } catch (const platform::FileError&) {
                // selectDir ignores whether the change was made.
            }
            return BuiltinResult::Succeeded;
        case Command::MakeDir:
            return resultOf(pathArgument(engine, target, path) && platform::createDirectory(path));
        case Command::DirExists:
            return resultOf(pathArgument(engine, target, path) && platform::directoryExists(path));
        case Command::FileExists:
            return resultOf(pathArgument(engine, target, path) && platform::fileExists(path));
        case Command::GetDir: {
            if (!isUnbound(target)) return BuiltinResult::Failed;
            std::string directory;
            Cell text;
            if (!currentDirectoryText(directory) || !newQuoted(engine, Tag::SqString, directory, text))
                return BuiltinResult::Failed;
            const int32_t variable = target.value;
            engine.PushCell(text);
            if (engine.ErrorRaised) return BuiltinResult::Failed;
            return resultOf(engine.Unify(variable, engine.H));
        }
        case Command::None:
            break;
    }
    return BuiltinResult::Failed;
}

}  // namespace vek::machine
