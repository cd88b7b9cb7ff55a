// The output depot: bringUpDepot diverts every finished output line into DepotText under
// a key, and dumpDepot2File writes what was collected into a file when it is given the
// same key. A program thus writes a file with its ordinary printing built-ins.
#include <string>

#include "machine/builtins/argument_cells.h"
#include "platform/files.h"

namespace vek::machine {

BuiltinResult bringUpDepot_1(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& key = call.arg(1);
    if (!isQuoted(key)) return BuiltinResult::Failed;
    engine.DepotText.clear();
    engine.DepotOn = true;
    engine.DepotKey.assign(engine.quoted.textOf(key.value));
    return BuiltinResult::Succeeded;
}

// dumpDepot2File(Key, File, Result): ends the capture; when Key is the key the capture
// was started with, writes the collected text into File byte for byte. Result is 1 when
// the file was written, 0 when the key differs or writing failed. A file that cannot be
// created at all is an I/O error that ends the request (platform::FileError leaves the
// built-in).
BuiltinResult dumpDepot2File_3(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const Cell& key = call.arg(1);
    const Cell& result = call.arg(3);
    std::string path;
    if (!isQuoted(key) || !pathArgument(engine, call.arg(2), path) ||
        !(isUnbound(result) || result.is(Tag::Atom))) {
        engine.DepotOn = false;
        engine.DepotText.clear();
        return BuiltinResult::Failed;
    }
    engine.DepotOn = false;

    int outcome = 0;
    // Only the key given to bringUpDepot lets the collected text out; a mismatch writes
    // nothing and keeps the text.
    if (engine.quoted.textOf(key.value) == engine.DepotKey) {
        try {
            platform::writeWholeFile(path, engine.DepotText);
            outcome = 1;
        } catch (const platform::FileError& error) {
            if (error.kind() == platform::FileError::Kind::Open) {
                engine.DepotText.clear();
                throw;
            }
        }
        engine.DepotText.clear();
    }
    unifyArgument(call, 3, numberCell(engine, outcome));
    return BuiltinResult::Succeeded;
}

}  // namespace vek::machine
