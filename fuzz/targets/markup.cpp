// The markup converter over any text: it ends, and the facts it writes are Prolog that
// the splitter and the compiler take without an error (after the line breaker, as the
// front end passes them on). Markup can only ever become data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fuzz_support.h"
#include "component/split_text.h"
#include "convert/markup.h"
#include "convert/query_convert.h"

using namespace vek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string markupError;
    const auto [root, facts] = convert::MarkupToFacts(text, &markupError);
    VEK_FUZZ_CHECK(!root.empty(), "no root functor");
    if (facts.empty()) return 0;

    fuzz::checkFactsCompile(facts);
    return 0;
}
