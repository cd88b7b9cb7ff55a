// A random program text run by the engine component over a small helper image, as the
// front end runs its texts: every answer event must be well formed, compiled code never
// fails the machine's checks for damaged cells, and the run ends within a bound on
// executed cells (the stop flag) and the small store limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fuzz_support.h"
#include "platform/files.h"
#include "platform/stop_flag.h"

using namespace vek;

namespace {

constexpr const char* kHelpers =
    "app([], L, L).\n"
    "app([H|T], L, [H|R]) :- app(T, L, R).\n"
    "len([], 0).\n"
    "len([_|T], N) :- len(T, M), N is M + 1.\n"
    "member(X, [X|_]).\n"
    "member(X, [_|T]) :- member(X, T).\n"
    "count(N, N).\n"
    "count(I, N) :- I < N, J is I + 1, count(J, N).\n"
    "tree(leaf).\n"
    "tree(node(L, V, R)) :- tree(L), tree(R).\n"
    "say(X) :- print(X), nl.\n";

const std::string& helperImage() {
    static const std::string image = fuzz::compileImage(kHelpers);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::setCurrentDirectory(fuzz::scratchDirectory());
    helperImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (fuzz::touchesFiles(text)) return -1;

    component::TPcom pcom(compiler::makeCoding, fuzz::fuzzLimits());
    VEK_FUZZ_CHECK(component::LoadImageBytes(pcom.engine(), helperImage()), "helper image refused");
    pcom.Loaded = 1;
    int32_t lastSerial = 0;
    pcom.OnAnswersReady = [&](component::TPcom& sender, int32_t y1n2e3, int32_t serialOrder,
                              const std::string& resultString, const std::string& printoutStr) {
        VEK_FUZZ_CHECK(y1n2e3 >= 1 && y1n2e3 <= 3, std::to_string(y1n2e3));
        if (y1n2e3 == 3) {
            VEK_FUZZ_CHECK(serialOrder == 0 && resultString.empty() && printoutStr.empty(), resultString);
            VEK_FUZZ_CHECK(!sender.LastError.empty(), "an error answer without its message");
            VEK_FUZZ_CHECK(!fuzz::isDamagedCodeError(sender.LastError), sender.LastError);
        } else {
            // Answers of one sentence count 1, 2, 3, ...
            VEK_FUZZ_CHECK(serialOrder == 1 || serialOrder == lastSerial + 1, std::to_string(serialOrder));
            lastSerial = serialOrder;
        }
    };
    pcom.OnOneAnswerReady = [&](component::TPcom&, int32_t total) {
        VEK_FUZZ_CHECK(total >= 1, std::to_string(total));
        lastSerial = 0;
    };
    platform::clearStop();
    platform::stopAfterPolls(fuzz::kCellBound);
    pcom.RunText(text);
    platform::stopAfterPolls(0);
    platform::clearStop();
    return 0;
}
