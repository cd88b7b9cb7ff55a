// Built-in lookup. The table is small and fixed; a first-character switch keeps the
// scan to the few rows that can match, with the same result as testing every row in
// order.
#include "machine/builtins/builtin_table.h"

#include "store/names.h"

namespace vek::machine {

namespace {

bool nameMatches(const BuiltinRow& row, std::string_view name) {
    if (row.match == NameMatch::Exact) return row.name == name;
    return store::SameName(row.name, name) == 0;
}

// For each upper-cased first byte, the rows that begin with it, in table order.
struct FirstCharIndex {
    std::array<std::array<uint8_t, 16>, 256> rows{};
    std::array<uint8_t, 256> counts{};
};

constexpr FirstCharIndex buildIndex() {
    FirstCharIndex index{};
    for (std::size_t i = 0; i < std::size(kBuiltinRows); ++i) {
        auto first = static_cast<unsigned char>(store::upperAscii(kBuiltinRows[i].name[0]));
        index.rows[first][index.counts[first]++] = static_cast<uint8_t>(i);
    }
    return index;
}

constexpr FirstCharIndex kIndex = buildIndex();

}  // namespace

int BuiltinCode(std::string_view name, int arity) {
    if (name.size() > store::kNameLength) name = name.substr(0, store::kNameLength);
    if (name.empty()) return 0;
    auto first = static_cast<unsigned char>(store::upperAscii(name[0]));
    for (int k = 0; k < kIndex.counts[first]; ++k) {
        const BuiltinRow& row = kBuiltinRows[kIndex.rows[first][k]];
        // Exact rows are keyed by their own first byte; a lower-case first letter of an
        // Exact row only matches itself, which nameMatches checks.
        if (arity >= row.minArity && arity <= row.maxArity && nameMatches(row, name)) return row.code;
    }
    return 0;
}

std::string_view BuiltinName(int code) {
    for (const BuiltinRow& row : kBuiltinRows)
        if (row.code == code) return row.name;
    return {};
}

}  // namespace vek::machine
