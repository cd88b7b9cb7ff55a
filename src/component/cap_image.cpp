// The Cap image loader and writer: the transforms, the unpacking and checking of an
// image, the filling of the machine's stores, and the inverse that builds an image.
#include "component/cap_image.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/memory_budget.h"
#include "store/names.h"
#include "store/quoted_store.h"
#include "store/symbol_tables.h"

namespace vek::component {

namespace {

constexpr std::size_t kLeadingBytes = 304;  // bytes of W before the A field
constexpr std::size_t kFirstFillerAt = 10;  // offset of the first filler in A1
constexpr std::size_t kFillerBytes = 4;     // each of the two fillers of block A
constexpr std::size_t kLengthFields = 5;    // L0..L4 at the start of A3
constexpr std::size_t kCodeEntry = 8;
constexpr std::size_t kRegistryEntry = 44;
constexpr std::size_t kTextEntry = 32;  // atom names and number texts
constexpr int64_t kMaxEntries = store::kMaxImageEntries;

// ---- Little-endian fields ------------------------------------------------------------

// Callers have checked that offset + 4 (or + 2) lies within bytes.
int32_t readInt32(std::string_view bytes, std::size_t offset) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return static_cast<int32_t>(value);
}

uint16_t readUint16(std::string_view bytes, std::size_t offset) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

void putInt32(std::string& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void putUint16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void putInt16(std::string& out, int16_t value) {
    putUint16(out, static_cast<uint16_t>(value));
}

// A name or text field: the text cut to 32 bytes, padded with blanks (which loading
// trims away again).
void putName(std::string& out, std::string_view text) {
    const std::size_t length = std::min(text.size(), store::kNameLength);
    out.append(text.substr(0, length));
    out.append(store::kNameLength - length, ' ');
}

int32_t sizeField(std::size_t size) {
    return static_cast<int32_t>(size);
}

// ---- Sections ------------------------------------------------------------------------

// A section of fixed-size entries followed by an int32 count: the number of entries,
// or -1 when the length less the count is negative or not a multiple of entrySize.
int64_t entryCount(std::string_view section, std::size_t entrySize) {
    if (section.size() < 4 || (section.size() - 4) % entrySize != 0) return -1;
    return static_cast<int64_t>((section.size() - 4) / entrySize);
}

int64_t trailingCount(std::string_view section) {
    return readInt32(section, section.size() - 4);
}

// Each unpacking step gives the check that refused the section, or nothing.
using Refusal = std::string_view;

Refusal unpackCode(std::string_view section, int32_t maxCells, std::vector<machine::CodeCell>& cells) {
    const int64_t entries = entryCount(section, kCodeEntry);
    if (entries < 0) return "the code section is not a whole number of cells";
    if (entries > maxCells) return "the code section has more cells than the code store holds";
    if (trailingCount(section) != entries) return "the code section's count differs from its cells";
    cells.reserve(static_cast<std::size_t>(entries));
    for (std::size_t offset = 0; offset + 4 < section.size(); offset += kCodeEntry) {
        machine::CodeCell cell;
        cell.opcode = readUint16(section, offset);
        cell.operand1 = readInt32(section, offset + 2);
        cell.operand2 = readUint16(section, offset + 6);
        cells.push_back(cell);
    }
    return {};
}

Refusal unpackRegistry(std::string_view section, std::vector<store::ClauseEntry>& entries) {
    const int64_t count = entryCount(section, kRegistryEntry);
    // The entries take registry indices 12 on, and no index may pass 65525.
    if (count < 0) return "the registry section is not a whole number of entries";
    if (store::kReservedEntries + count > kMaxEntries) return "the registry section has too many entries";
    if (trailingCount(section) != store::kReservedEntries + count)
        return "the registry section's count differs from its entries";
    entries.reserve(static_cast<std::size_t>(count));
    for (std::size_t offset = 0; offset + 4 < section.size(); offset += kRegistryEntry) {
        store::ClauseEntry entry;
        entry.name = store::Name(store::trimView(section.substr(offset, store::kNameLength)));
        entry.arity = static_cast<int16_t>(readUint16(section, offset + 32));
        entry.ordinal = static_cast<int16_t>(readUint16(section, offset + 34));
        entry.code = readInt32(section, offset + 36);
        entry.next = readInt32(section, offset + 40);
        entries.push_back(entry);
    }
    return {};
}

// kind: "atom" or "number".
Refusal unpackTexts(std::string_view section, std::string_view kind, std::vector<std::string>& texts) {
    const int64_t count = entryCount(section, kTextEntry);
    const bool atoms = kind == "atom";
    if (count < 0)
        return atoms ? "the atom section is not a whole number of entries"
                     : "the number section is not a whole number of entries";
    if (count > kMaxEntries)
        return atoms ? "the atom section has too many entries" : "the number section has too many entries";
    if (trailingCount(section) != count)
        return atoms ? "the atom section's count differs from its entries"
                     : "the number section's count differs from its entries";
    texts.reserve(static_cast<std::size_t>(count));
    for (std::size_t offset = 0; offset + 4 < section.size(); offset += kTextEntry)
        texts.push_back(store::trim(section.substr(offset, kTextEntry)));
    return {};
}

// Records are read while fewer than M have been read and more than one byte is left; a
// length field or a text that would run past the section, or a negative length, refuses
// the image. Bytes after the last record read are allowed.
Refusal unpackQuoted(std::string_view section, std::vector<std::string>& texts) {
    if (section.size() < 4) return "the string section is shorter than its count";
    const int32_t announced = readInt32(section, 0);
    std::size_t offset = 4;
    while (static_cast<int64_t>(texts.size()) < announced && section.size() - offset > 1) {
        if (section.size() - offset < 4) return "a string's length runs past the string section";
        const int32_t length = readInt32(section, offset);
        offset += 4;
        if (length < 0) return "a string has a negative length";
        if (static_cast<std::size_t>(length) > section.size() - offset)
            return "a string runs past the string section";
        if (static_cast<int64_t>(texts.size()) >= kMaxEntries)
            return "the string section has too many strings";
        texts.emplace_back(section.substr(offset, static_cast<std::size_t>(length)));
        offset += static_cast<std::size_t>(length);
    }
    return {};
}

// ---- Filler and leading bytes of the writer --------------------------------------------

// The loader ignores the 304 leading bytes of W and the two 4-byte fillers of block A.
// The writer puts a fixed, recognisable pattern there so that equal programs give equal
// images: the leading bytes are the text below followed by zero bytes; the fillers are
// "Vek1" (the one at the middle of A2) and "Vek2" (the one at offset 10 of A1).
constexpr std::string_view kLeadingText = "Vek compiled program image\r\n\x1a";
constexpr std::string_view kMiddleFiller = "Vek1";
constexpr std::string_view kFrontFiller = "Vek2";

}  // namespace

// ---- Transforms ----------------------------------------------------------------------

std::string Permute(std::string_view bytes) {
    const std::size_t n = bytes.size();
    const std::size_t half = n / 2;
    const std::string_view t = bytes.substr(n % 2);  // length 2 * half
    std::string out;
    out.reserve(n);
    for (std::size_t k = half; k >= 1; --k)
        out.push_back(t[2 * k - 1]);  // positions 2h, ..., 2
    for (std::size_t k = 0; k < half; ++k)
        out.push_back(t[2 * k]);  // positions 1, 3, ...
    if (n % 2 == 1) out.push_back(bytes[0]);
    return out;
}

std::string Unpermute(std::string_view bytes) {
    const std::size_t n = bytes.size();
    const std::size_t half = n / 2;
    std::string out(n, '\0');
    const std::size_t shift = n % 2;  // T starts after the byte that Permute put last
    if (shift == 1) out[0] = bytes[n - 1];
    for (std::size_t i = 0; i < half; ++i) {
        out[shift + 2 * (half - i) - 1] = bytes[i];
        out[shift + 2 * i] = bytes[half + i];
    }
    return out;
}

std::string FlipHigh(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b != 0 && b != 128) c = static_cast<char>(b ^ 0x80);
    }
    return out;
}

// ---- Loading ---------------------------------------------------------------------------

std::optional<CapSections> UnpackImage(std::string_view fileBytes, int32_t maxCodeCells,
                                       std::string* refusal) {
    auto refuse = [refusal](std::string_view why) -> std::optional<CapSections> {
        if (refusal != nullptr) *refusal = std::string(why);
        return std::nullopt;
    };
    // Outer layout.
    const std::string w = FlipHigh(Permute(fileBytes));
    if (w.size() < kLeadingBytes + 4) return refuse("the file is shorter than its header");
    const int64_t lengthA = readInt32(w, kLeadingBytes);
    if (lengthA < 0 || w.size() < kLeadingBytes + 8 + static_cast<std::size_t>(lengthA))
        return refuse("block A's length runs past the file");
    const auto sizeA = static_cast<std::size_t>(lengthA);
    const int64_t lengthB = readInt32(w, kLeadingBytes + 4 + sizeA);
    if (lengthB < 0 || static_cast<int64_t>(w.size()) != 312 + lengthA + lengthB)
        return refuse("the file's size differs from its two blocks");
    const std::string_view blockA = std::string_view(w).substr(kLeadingBytes + 4, sizeA);
    const std::string_view blockB = std::string_view(w).substr(kLeadingBytes + 8 + sizeA);

    // Block A: drop the two fillers, read the five lengths.
    if (sizeA < 2 * kFillerBytes + 4 * kLengthFields)
        return refuse("block A is too short for its section lengths");
    std::string inner = Permute(blockA);
    inner.erase(kFirstFillerAt, kFillerBytes);
    inner.erase((inner.size() - 4) / 2, kFillerBytes);
    int64_t lengths[kLengthFields];
    for (std::size_t i = 0; i < kLengthFields; ++i)
        lengths[i] = readInt32(inner, 4 * i);

    if (lengths[1] + lengths[2] + lengths[3] + lengths[4] != lengthB)
        return refuse("the section lengths do not add up to block B");
    const std::string code = Permute(std::string_view(inner).substr(4 * kLengthFields));
    if (static_cast<int64_t>(code.size()) != lengths[0])
        return refuse("the code section's length differs from its header");

    // Block B: cut into its four sections.
    std::string_view sectionsB[4];
    std::size_t offset = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int64_t length = lengths[i + 1];
        if (length < 0 || static_cast<std::size_t>(length) > blockB.size() - offset)
            return refuse("a section's length runs past block B");
        sectionsB[i] = blockB.substr(offset, static_cast<std::size_t>(length));
        offset += static_cast<std::size_t>(length);
    }

    CapSections sections;
    for (Refusal why :
         {unpackCode(code, maxCodeCells, sections.code), unpackRegistry(sectionsB[0], sections.registry),
          unpackTexts(sectionsB[1], "atom", sections.atoms),
          unpackTexts(sectionsB[2], "number", sections.numbers), unpackQuoted(sectionsB[3], sections.quoted)})
        if (!why.empty()) return refuse(why);
    return sections;
}

namespace {

// A program that did not fit the memory budget: only the budget refuses a checked image
// its storage, and what was stored is not a program. Always false.
bool refuseProgram(machine::TEngine& engine, std::string* refusal) {
    engine.ResetCodeStore(0);
    engine.quoted.FreeAllQuoted();
    engine.ErrorRaised = false;
    if (refusal != nullptr) *refusal = "the memory limit leaves no room for its program";
    return false;
}

}  // namespace

bool InstallProgram(machine::TEngine& engine, const CapSections& sections, std::string* refusal) {
    // An empty code store also empties the registry (count 11) and the symbol tables.
    engine.ResetCodeStore(0);
    bool stored = true;
    engine.AddCodes(sections.code);
    stored = stored && engine.CodeTopOf() == static_cast<int32_t>(sections.code.size());

    int32_t index = store::kReservedEntries;
    for (const store::ClauseEntry& entry : sections.registry) {
        ++index;
        engine.registry.setCount(index);
        engine.registry.WriteEntry(index, entry);
    }

    int32_t atomIndex = 0;
    for (const std::string& name : sections.atoms)
        stored = engine.atoms.StoreAtom(++atomIndex, name) && stored;
    int32_t numberIndex = 0;
    for (const std::string& text : sections.numbers)
        stored = engine.numbers.StoreNumberText(++numberIndex, text) && stored;

    engine.quoted.FreeAllQuoted();
    for (const std::string& text : sections.quoted)
        engine.quoted.AppendQuoted(engine.quoted.NewQuoted(), text);
    stored = stored && engine.quoted.count() == static_cast<int32_t>(sections.quoted.size()) &&
             !engine.ErrorRaised;
    return stored || refuseProgram(engine, refusal);
}

InstalledProgram::InstalledProgram(const machine::TEngine& installed) {
    const int32_t codeTop = installed.CodeTopOf();
    code_.reserve(static_cast<std::size_t>(std::max(codeTop, 0)));
    for (int32_t address = 1; address <= codeTop; ++address)
        code_.push_back(installed.ReadCode(address));
    registry_.assignFrom(installed.registry);
    atoms_.assignFrom(installed.atoms);
    numbers_.assignFrom(installed.numbers);
    quoted_.assignFrom(installed.quoted);
}

bool InstalledProgram::copyInto(machine::TEngine& engine, std::string* refusal) const {
    engine.ResetCodeStore(0);
    engine.AddCodes(code_);
    bool stored = engine.CodeTopOf() == static_cast<int32_t>(code_.size()) && !engine.ErrorRaised;
    if (stored) {
        engine.registry.assignFrom(registry_);
        engine.atoms.assignFrom(atoms_);
        engine.numbers.assignFrom(numbers_);
        engine.quoted.assignFrom(quoted_);
        // The copies are allocations of their own, which the budget counts as it does
        // any other: past it, the program does not fit, as when a store refuses.
        stored = !platform::memoryLimitReached();
    }
    return stored || refuseProgram(engine, refusal);
}

bool LoadImageBytes(machine::TEngine& engine, std::string_view fileBytes, std::string* refusal) {
    // Every check runs before any store changes, so a refused image leaves the machine's
    // program as it was.
    const std::optional<CapSections> sections = UnpackImage(fileBytes, engine.limits.codeCells, refusal);
    return sections && InstallProgram(engine, *sections, refusal);
}

bool LoadImage(machine::TEngine& engine, const std::string& fileName, std::string* refusal) {
    return LoadImageBytes(engine, platform::readWholeFile(fileName), refusal);
}

// ---- Writing ---------------------------------------------------------------------------

std::string WriteImage(const CapSections& sections) {
    std::string code;
    for (const machine::CodeCell& cell : sections.code) {
        putUint16(code, cell.opcode);
        putInt32(code, cell.operand1);
        putUint16(code, cell.operand2);
    }
    putInt32(code, sizeField(sections.code.size()));

    std::string registry;
    for (const store::ClauseEntry& entry : sections.registry) {
        putName(registry, entry.name.view());
        putInt16(registry, entry.arity);
        putInt16(registry, entry.ordinal);
        putInt32(registry, entry.code);
        putInt32(registry, entry.next);
    }
    putInt32(registry, store::kReservedEntries + sizeField(sections.registry.size()));

    auto textSection = [](const std::vector<std::string>& texts) {
        std::string section;
        for (const std::string& text : texts)
            putName(section, text);
        putInt32(section, sizeField(texts.size()));
        return section;
    };
    const std::string atoms = textSection(sections.atoms);
    const std::string numbers = textSection(sections.numbers);

    std::string quoted;
    putInt32(quoted, sizeField(sections.quoted.size()));
    for (const std::string& text : sections.quoted) {
        putInt32(quoted, sizeField(text.size()));
        quoted.append(text);
    }

    // Block A: the lengths and the permuted code, then the two fillers in the reverse
    // order of their removal.
    std::string inner;
    for (std::size_t length : {code.size(), registry.size(), atoms.size(), numbers.size(), quoted.size()})
        putInt32(inner, sizeField(length));
    inner.append(Unpermute(code));
    inner.insert(inner.size() / 2, kMiddleFiller);
    inner.insert(kFirstFillerAt, kFrontFiller);
    const std::string blockA = Unpermute(inner);
    const std::string blockB = registry + atoms + numbers + quoted;

    std::string w(kLeadingText);
    w.resize(kLeadingBytes, '\0');
    putInt32(w, sizeField(blockA.size()));
    w.append(blockA);
    putInt32(w, sizeField(blockB.size()));
    w.append(blockB);
    return Unpermute(FlipHigh(w));
}

CapSections SnapshotProgram(const machine::TEngine& engine) {
    CapSections sections;
    const int32_t codeTop = engine.CodeTopOf();
    sections.code.reserve(static_cast<std::size_t>(std::max(codeTop, 0)));
    for (int32_t address = 1; address <= codeTop; ++address)
        sections.code.push_back(engine.ReadCode(address));
    for (int32_t index = store::kFirstEntry; index <= engine.registry.count(); ++index)
        sections.registry.push_back(engine.registry.ReadEntry(index));
    for (int32_t index = 1; index <= engine.atoms.count(); ++index)
        sections.atoms.emplace_back(engine.atoms.AtomName(index));
    for (int32_t index = 1; index <= engine.numbers.count(); ++index)
        sections.numbers.emplace_back(engine.numbers.NumberText(index));
    for (int32_t index = 1; index <= engine.quoted.count(); ++index)
        sections.quoted.emplace_back(engine.quoted.textOf(index));
    return sections;
}

}  // namespace vek::component
