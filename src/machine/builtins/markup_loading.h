// The file reading of loadXML2Prolog/3, reachable without a running query.
#pragma once

#include <string>
#include <string_view>

namespace vek::machine {

// The text of a file's bytes as its lines joined with CR LF: lines end at CR LF, a lone
// CR or a lone LF, every line (the last one too) is followed by CR LF, and a NUL byte
// ends the text.
std::string joinFileLines(std::string_view bytes);

}  // namespace vek::machine
