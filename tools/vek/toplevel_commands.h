// Sentences that the toplevel answers itself instead of running them as queries: loading
// source files, and clauses, which a toplevel cannot take.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::tools {

// The files of consult(File), consult([F1, F2]), [File] or [F1, F2] (after an optional
// "?-", up to the sentence's end period). A file is a quoted text ('app.pl', "app.pl",
// a doubled quote standing for itself) or written bare as a name (app, lib/lists.pl).
// Nothing for any other sentence, [] and [X] among them: those run as queries.
std::optional<std::vector<std::string>> consultedFiles(std::string_view sentence);

// trace. (true) and notrace. (false), with an optional "?-"; nothing for any other
// sentence.
std::optional<bool> traceSwitch(std::string_view sentence);

// The file to read for a name given to consult: the name itself, or, for a name without
// an extension, the name with ".pl" when that file exists (which is preferred). Nothing
// when neither exists.
std::optional<std::string> sourceFileFor(const std::string& name);

// For a clause typed at the toplevel (a sentence with ":-" after its head; a directive
// begins with ":-" and is no clause), the lines that tell how to add it, with the assert
// that adds it when the body is simple enough to rewrite; nothing for anything else.
std::optional<std::string> clauseHint(std::string_view sentence);

}  // namespace vek::tools
