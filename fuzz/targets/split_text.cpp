// SplitText over any bytes: it ends, succeeds or gives one of its five messages, and its
// pieces only ever drop characters of the text (blanks after a period, a final comment).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fuzz_support.h"
#include "component/split_text.h"

using namespace vek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    std::string error;
    const bool ok = component::SplitText(text, pieces, error);
    if (ok) {
        VEK_FUZZ_CHECK(error.empty(), error);
    } else {
        VEK_FUZZ_CHECK(error == component::kParenthesesNotPaired || error == component::kBracketsNotPaired ||
                           error == component::kCommentNotClosed || error == component::kQuoteNotClosed ||
                           error == component::kSentenceEndMissing,
                       error);
    }
    // The pieces, one after the other, are a subsequence of the text, and none is empty.
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        VEK_FUZZ_CHECK(!piece.empty(), "an empty piece");
        for (char c : piece) {
            while (at < text.size() && text[at] != c)
                ++at;
            VEK_FUZZ_CHECK(at < text.size(), piece);
            ++at;
        }
    }
    return 0;
}
