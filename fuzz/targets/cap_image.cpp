// The Cap loader. The first byte chooses how the rest is read: even, as the bytes of an
// image file; odd, as the inner parts of an image (the five section lengths, a code
// section and block B, see below) packed with the file transforms, so that mutations
// reach the section checks instead of dying in the outer layout. An image that loads
// must survive being written and unpacked again, and each of its first predicates is
// called with a bound on executed cells: damaged cells must end in a clear run-time
// error, never outside the machine's tables.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fuzz_support.h"
#include "component/cap_image.h"
#include "component/split_text.h"

using namespace vek;

namespace {

// Inner parts: 20 header bytes (L0..L4), a 4-byte little-endian length n, n bytes of code
// section (fewer when the input ends first), and the rest as block B.
std::string imageOf(std::string_view parts) {
    const std::string_view header = parts.substr(0, std::min<std::size_t>(20, parts.size()));
    parts.remove_prefix(header.size());
    uint32_t codeLength = 0;
    for (std::size_t k = 0; k < 4 && k < parts.size(); ++k)
        codeLength |= static_cast<uint32_t>(static_cast<unsigned char>(parts[k])) << (8 * k);
    parts.remove_prefix(std::min<std::size_t>(4, parts.size()));
    const std::string_view code = parts.substr(0, std::min<std::size_t>(codeLength, parts.size()));
    parts.remove_prefix(code.size());
    return fuzz::ImageFromParts(header, code, parts);
}

std::string quotedName(std::string_view name) {
    std::string out = "'";
    for (char c : name) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string file = (data[0] & 1) ? imageOf(rest) : std::string(rest);

    fuzz::Session session;
    machine::TEngine& engine = session.pcom.engine();
    if (!component::LoadImageBytes(engine, file)) {
        VEK_FUZZ_CHECK(engine.CodeTopOf() == 0, "a refused image changed the code store");
        return 0;
    }

    const component::CapSections loaded = component::SnapshotProgram(engine);
    const std::optional<component::CapSections> again =
        component::UnpackImage(component::WriteImage(loaded), engine.limits.codeCells);
    VEK_FUZZ_CHECK(again.has_value(), "a loaded program written as an image is refused");
    VEK_FUZZ_CHECK(again->code == loaded.code && again->registry == loaded.registry && again->atoms == loaded.atoms &&
                       again->numbers == loaded.numbers && again->quoted == loaded.quoted,
                   "a loaded program differs after writing and unpacking");

    // Call the first few predicate heads of the image, each run on its own.
    int calls = 0;
    for (const store::ClauseEntry& entry : loaded.registry) {
        if (entry.ordinal != 1 || entry.name.empty() || entry.arity < 0 || entry.arity > 8) continue;
        if (fuzz::touchesFiles(entry.name.view())) continue;
        std::string query = "?-" + quotedName(entry.name.view());
        for (int k = 0; k < entry.arity; ++k)
            query += (k == 0 ? "(A" : ",A") + std::to_string(k);
        if (entry.arity > 0) query += ")";
        query += ".";
        session.compileEach({query}, fuzz::kCellBound / 4);
        if (++calls == 4) break;
    }
    return 0;
}
