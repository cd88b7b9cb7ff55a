// The query converter and the line breaker. The facts of any query compile without an
// error after the line breaker; and the line breaker only ever adds or normalises line
// breaks: without the CR and LF bytes, its result reads as its input (for texts without
// a NUL byte, which ends a text outside quotes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fuzz_support.h"
#include "component/split_text.h"
#include "convert/query_convert.h"

using namespace vek;

namespace {

std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string broken = convert::BreakLongLines(text);
    if (text.find('\0') == std::string_view::npos)
        VEK_FUZZ_CHECK(withoutLineBreaks(broken) == withoutLineBreaks(text), broken);

    const auto [name, facts] = convert::QueryToFacts(text);
    VEK_FUZZ_CHECK(name.size() == 16, name);
    if (facts.empty()) return 0;
    fuzz::checkFactsCompile(facts);
    return 0;
}
