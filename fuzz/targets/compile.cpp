// A whole program text through the splitter and the compiler, sentence by sentence; the
// directives and queries among the sentences run with a small bound on executed cells
// (enough for op/3 and asserts) and must never fail the machine's checks for damaged
// cells. A compiled program must list, and must survive being written as an image and
// unpacked again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fuzz_support.h"
#include "compiler/listing.h"
#include "component/cap_image.h"
#include "component/split_text.h"

using namespace vek;

namespace {

std::string trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (fuzz::touchesFiles(text)) return -1;
    std::vector<std::string> pieces;
    std::string error;
    if (!component::SplitText(text, pieces, error)) return 0;

    fuzz::Session session;
    const std::string runError = session.compileEach(pieces, 2000);
    VEK_FUZZ_CHECK(!fuzz::isDamagedCodeError(runError), runError);

    machine::TEngine& engine = session.pcom.engine();
    const std::string listing = compiler::listCode(engine, 1, engine.CodeTopOf());
    VEK_FUZZ_CHECK(engine.CodeTopOf() == 0 || !listing.empty(), "no listing");

    // Name and text fields are trimmed by the loader: compare them trimmed.
    component::CapSections program = component::SnapshotProgram(engine);
    const std::optional<component::CapSections> again =
        component::UnpackImage(component::WriteImage(program), engine.limits.codeCells);
    VEK_FUZZ_CHECK(again.has_value(), "the image of a compiled program is refused");
    VEK_FUZZ_CHECK(again->code == program.code, "code differs after the image");
    VEK_FUZZ_CHECK(again->registry.size() == program.registry.size(), "registry size differs after the image");
    for (std::size_t i = 0; i < program.registry.size(); ++i) {
        const store::ClauseEntry& before = program.registry[i];
        const store::ClauseEntry& after = again->registry[i];
        VEK_FUZZ_CHECK(trimmed(before.name.view()) == after.name.view() && before.arity == after.arity &&
                           before.ordinal == after.ordinal && before.code == after.code && before.next == after.next,
                       std::string(before.name.view()));
    }
    for (std::string& atom : program.atoms)
        atom = trimmed(atom);
    for (std::string& number : program.numbers)
        number = trimmed(number);
    VEK_FUZZ_CHECK(again->atoms == program.atoms, "atoms differ after the image");
    VEK_FUZZ_CHECK(again->numbers == program.numbers, "number texts differ after the image");
    VEK_FUZZ_CHECK(again->quoted == program.quoted, "quoted strings differ after the image");
    return 0;
}
