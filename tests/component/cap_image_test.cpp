// Tests of the Cap image transforms, loader and writer. Images for the loader are built
// here from their inner layout (sections, block A, block B, W) independently of the
// writer, so that a fault shared by the loader and the writer would still show.
#include "component/cap_image.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/engine.h"
#include "machine/shared_state.h"
#include "platform/files.h"

namespace vek::component {
namespace {

using machine::CodeCell;
using store::ClauseEntry;

// ---- Inner-layout builders ------------------------------------------------------------

std::string le32(int32_t value) {
    // The lowest byte comes first, so 12 becomes 0C 00 00 00. The cast to unsigned gives a
    // negative value its two's complement bytes: -4 becomes FC FF FF FF, which the cases with
    // negative length fields rely on.
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
    return out;
}

std::string le16(uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A name takes exactly 32 bytes: a longer one is cut, a shorter one is filled with blanks. "go" is
// followed by 30 blanks, while a name of 32 bytes has neither padding nor a terminator.
std::string nameField(std::string_view text) {
    std::string field(text.substr(0, 32));
    field.resize(32, ' ');
    return field;
}

// A cell takes 8 bytes in the image: opcode (2), operand1 (4), operand2 (2). CodeCell declares
// operand2 before operand1, so the fields are written one by one here and not copied in memory
// order.
std::string codeEntries(const std::vector<CodeCell>& cells) {
    std::string out;
    for (const CodeCell& cell : cells)
        out += le16(cell.opcode) + le32(cell.operand1) + le16(cell.operand2);
    return out;
}

// An entry takes 32 + 2 + 2 + 4 + 4 = 44 bytes. The signed 16-bit fields pass through uint16_t
// with their bits unchanged, so an arity of -1 is written as FF FF.
std::string registryEntry(std::string_view name, int16_t arity, int16_t ordinal, int32_t code, int32_t next) {
    return nameField(name) + le16(static_cast<uint16_t>(arity)) + le16(static_cast<uint16_t>(ordinal)) +
           le32(code) + le32(next);
}

// Serves both the atom and the number section. It writes no count; the caller appends the four
// count bytes that end such a section, and a case can therefore give a count that disagrees with
// the entries.
std::string textEntries(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts)
        out += nameField(text);
    return out;
}

// Strings are length-prefixed and unpadded, unlike names: {"one", ""} gives 4 + 3 + 4 + 0 = 11
// bytes. The section's count is left to the caller and stands before the records, not after them
// as in the other sections.
std::string quotedRecords(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts)
        out += le32(static_cast<int32_t>(text.size())) + text;
    return out;
}

// The five sections of an image and every length field, each of which a case can
// override to build a damaged image.
struct ImageParts {
    // Plain section bytes, each with its own count already included. blockAOf scrambles the code;
    // the other four go into block B as they stand.
    std::string code, registry, atoms, numbers, quoted;
    std::array<std::optional<int32_t>, 5> lengths;  // L0..L4; default: the sizes
    std::optional<int32_t> aField, bField;          // default: the block sizes
    std::string extraW;                             // appended to W
    std::string leading = std::string(304, 'L');
    std::string fillers = "FFFFffff";
};

// Builds block A from the inside out: five lengths, the scrambled code, then two groups of four
// filler bytes, then a scramble of the whole. For smallProgram the code section is 2 * 8 + 4 = 20
// bytes, so a3 has 40 bytes, a2 has 44 and block A has 48.
std::string blockAOf(const ImageParts& parts) {
    const std::array<std::size_t, 5> sizes{parts.code.size(), parts.registry.size(), parts.atoms.size(),
                                           parts.numbers.size(), parts.quoted.size()};
    // The lengths are taken from the sections as they are now, after a case has damaged them. A
    // damaged section thus still agrees with its length field unless the case overrides that too,
    // and the image gets past the length checks to the check of the section itself.
    std::string a3;
    for (std::size_t i = 0; i < 5; ++i)
        a3 += le32(parts.lengths[i].value_or(static_cast<int32_t>(sizes[i])));
    // Unpermute only moves bytes, so L0, taken from the plain code section, is also the length of
    // the scrambled one.
    a3 += Unpermute(parts.code);
    std::string a2 = a3;
    a2.insert(a3.size() / 2, parts.fillers.substr(0, 4));  // removed at (len(A2) - 4) div 2
    std::string a1 = a2;
    // Offset 10 lies inside L2, which takes bytes 8 to 11 of the lengths, so no reader gets L2
    // whole before these four bytes are out. They go in last and must come out first: the position
    // of the other group is worked out from the length of A2, which does not include them.
    a1.insert(10, parts.fillers.substr(4, 4));
    return Unpermute(a1);
}

// Turns W into file bytes. The way back is Permute followed by FlipHigh, as
// WriterAgreesWithTheLayoutBuiltByHand does to recover W from a written file.
std::string fileFromW(std::string_view w) {
    return Unpermute(FlipHigh(w));
}

// W is 304 leading bytes, the A field, block A, the B field and block B, so its length is 312 + A
// + B. For smallProgram block B is 48 + 68 + 36 + 15 = 167 bytes and W is 312 + 48 + 167 = 527.
// The two overrides change just the announced sizes, never the blocks.
std::string buildW(const ImageParts& parts) {
    const std::string blockA = blockAOf(parts);
    const std::string blockB = parts.registry + parts.atoms + parts.numbers + parts.quoted;
    return parts.leading + le32(parts.aField.value_or(static_cast<int32_t>(blockA.size()))) + blockA +
           le32(parts.bField.value_or(static_cast<int32_t>(blockB.size()))) + blockB + parts.extraW;
}

std::string buildImage(const ImageParts& parts) {
    return fileFromW(buildW(parts));
}

// A small program: two cells, one predicate entry, two atoms, a number, two strings.
ImageParts smallProgram() {
    // The counts close the sections, except in the quoted one, where the count comes first. The
    // registry's count is 12 for a single entry because it includes the 11 reserved entries, which
    // are not stored in the image; the first stored entry therefore has index 12.
    ImageParts parts;
    parts.code =
        codeEntries({machine::cell(machine::Op::allocate, 0, 1), machine::cell(machine::Op::deallocate)}) +
        le32(2);
    parts.registry = registryEntry("go", 0, 1, 1, 0) + le32(12);
    parts.atoms = textEntries({"hello", "World"}) + le32(2);
    parts.numbers = textEntries({"42"}) + le32(1);
    parts.quoted = le32(2) + quotedRecords({"one", ""});
    return parts;
}

// The same program as smallProgram, written as the decoded sections. The two must be changed
// together, since the tests compare one with the other. Here the registry holds its one entry and
// the counts are implied by the vector sizes.
CapSections smallProgramSections() {
    CapSections sections;
    sections.code = {machine::cell(machine::Op::allocate, 0, 1), machine::cell(machine::Op::deallocate)};
    sections.registry = {ClauseEntry{store::Name("go"), 0, 1, 1, 0}};
    sections.atoms = {"hello", "World"};
    sections.numbers = {"42"};
    sections.quoted = {"one", ""};
    return sections;
}

// The size assertions come before the loops because the loops index both vectors by the expected
// size. A failed ASSERT leaves this helper but not the calling test, which goes on with its next
// statement. The messages use the program's own numbering: cells from 1, registry entries from 12.
void expectSameSections(const CapSections& actual, const CapSections& expected) {
    ASSERT_EQ(actual.code.size(), expected.code.size());
    for (std::size_t i = 0; i < expected.code.size(); ++i) {
        EXPECT_EQ(actual.code[i].opcode, expected.code[i].opcode) << "cell " << i + 1;
        EXPECT_EQ(actual.code[i].operand1, expected.code[i].operand1) << "cell " << i + 1;
        EXPECT_EQ(actual.code[i].operand2, expected.code[i].operand2) << "cell " << i + 1;
    }
    ASSERT_EQ(actual.registry.size(), expected.registry.size());
    for (std::size_t i = 0; i < expected.registry.size(); ++i) {
        const ClauseEntry& a = actual.registry[i];
        const ClauseEntry& e = expected.registry[i];
        EXPECT_EQ(a.name.view(), e.name.view()) << "entry " << i + 12;
        EXPECT_EQ(a.arity, e.arity) << "entry " << i + 12;
        EXPECT_EQ(a.ordinal, e.ordinal) << "entry " << i + 12;
        EXPECT_EQ(a.code, e.code) << "entry " << i + 12;
        EXPECT_EQ(a.next, e.next) << "entry " << i + 12;
    }
    EXPECT_EQ(actual.atoms, expected.atoms);
    EXPECT_EQ(actual.numbers, expected.numbers);
    EXPECT_EQ(actual.quoted, expected.quoted);
}

class CapImageTest : public ::testing::Test {
  protected:
    // The engine is constructed with a reference to shared, so shared has to be declared first:
    // members are built in this order and destroyed in the reverse one. GoogleTest makes a new
    // fixture for each test, so no program carries over from one test to the next.
    machine::SharedState shared;
    machine::TEngine engine{shared};
};

// ---- Transforms ------------------------------------------------------------------------

TEST(CapTransformTest, PermuteOrdersEvenPositionsBackwardsThenOddForwards) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases{
        {"", ""}, {"a", "a"}, {"ab", "ba"}, {"1234", "4213"}, {"12345", "53241"}, {"123456", "642135"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Permute(c.in), c.out) << "of \"" << c.in << "\"";
}

// Both orders are checked, so each function is shown to be the inverse of the other; the builders
// scramble with Unpermute and depend on the second one. Length 0 and both parities are covered.
TEST(CapTransformTest, UnpermuteUndoesPermuteAtEveryLength) {
    for (std::size_t n = 0; n <= 300; ++n) {
        std::string s;
        // Since 7 is odd, the values do not repeat within 256 bytes, so a byte that lands in the
        // wrong place shows up as a difference.
        for (std::size_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
        EXPECT_EQ(Unpermute(Permute(s)), s) << "length " << n;
        EXPECT_EQ(Permute(Unpermute(s)), s) << "length " << n;
    }
}

TEST(CapTransformTest, FlipHighSwapsHalvesAndKeepsZeroAnd128) {
    EXPECT_EQ(FlipHigh("\x41"), "\xC1");
    EXPECT_EQ(FlipHigh("\xC1"), "\x41");
    // The explicit length 2 is needed because a string built from the bare literal would end at
    // its zero byte.
    EXPECT_EQ(FlipHigh(std::string("\0\x80", 2)), std::string("\0\x80", 2));
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string flipped = FlipHigh(all);
    // Apart from 0 and 128, a byte moves by 128 into the other half: 65 becomes 193, and 193
    // becomes 65. No two bytes get the same result, so the mapping loses nothing, and applying it
    // twice gives back the input.
    for (int b = 0; b < 256; ++b) {
        const int expected = (b == 0 || b == 128) ? b : (b < 128 ? b + 128 : b - 128);
        EXPECT_EQ(static_cast<unsigned char>(flipped[static_cast<std::size_t>(b)]), expected) << "byte " << b;
    }
    EXPECT_EQ(FlipHigh(flipped), all);
}

// ---- Loading images built from their layout ----------------------------------------------

TEST_F(CapImageTest, LoadsASmallProgramIntoEveryStore) {
    ASSERT_TRUE(LoadImageBytes(engine, buildImage(smallProgram())));
    EXPECT_EQ(engine.CodeTopOf(), 2);
    EXPECT_EQ(engine.ReadCode(1), machine::cell(machine::Op::allocate, 0, 1));
    EXPECT_EQ(engine.registry.count(), 12);
    EXPECT_EQ(engine.registry.ReadEntry(12), (ClauseEntry{store::Name("go"), 0, 1, 1, 0}));
    // Lookup by name works after the load and ignores case: "GO" finds the entry stored as "go",
    // and below, interning "world" returns index 2 of the loaded "World" instead of adding a third
    // atom.
    EXPECT_EQ(engine.registry.FindHead("GO", 0), 12);
    EXPECT_EQ(engine.atoms.count(), 2);
    EXPECT_EQ(engine.atoms.AtomName(2), "World");
    EXPECT_EQ(engine.atoms.InternAtom("world"), 2);
    EXPECT_EQ(engine.numbers.count(), 1);
    EXPECT_EQ(engine.numbers.NumberText(1), "42");
    EXPECT_EQ(engine.numbers.NumberValue(1), 42.0);
    EXPECT_EQ(engine.quoted.count(), 2);
    EXPECT_EQ(engine.quoted.textOf(1), "one");
    EXPECT_FALSE(engine.ErrorRaised);
    expectSameSections(SnapshotProgram(engine), smallProgramSections());
}

TEST_F(CapImageTest, EmptyProgramLoadsAndReplacesThePreviousOne) {
    // Something is put into each of the five stores first, so that a store the load forgot to
    // clear would show up in the counts below.
    engine.AddCode(machine::cell(machine::Op::allocate));
    engine.atoms.InternAtom("old");
    engine.numbers.InternNumber(1);
    const int32_t head = engine.registry.RegisterPredicate("old", 0, store::RegisterMode::NewClause);
    engine.registry.SetEntryCode(head, 1);
    // Checks the setup: without this, the later result 0 for "old" could also mean that the
    // predicate had never been found.
    ASSERT_EQ(engine.registry.FindHead("old", 0), head);
    engine.quoted.AppendQuoted(engine.quoted.NewQuoted(), "old");

    // An empty section is still four bytes long, namely its count. The registry's count is 11, not
    // 0, because the reserved entries are counted even when none is stored.
    ImageParts empty;
    empty.code = le32(0);
    empty.registry = le32(11);
    empty.atoms = le32(0);
    empty.numbers = le32(0);
    empty.quoted = le32(0);
    ASSERT_TRUE(LoadImageBytes(engine, buildImage(empty)));
    EXPECT_EQ(engine.CodeTopOf(), 0);
    EXPECT_EQ(engine.registry.count(), 11);
    // The count alone would not show that the lookup by name had been reset as well; a stale entry
    // there would still lead to the old predicate.
    EXPECT_EQ(engine.registry.FindHead("old", 0), 0);
    EXPECT_EQ(engine.atoms.count(), 0);
    EXPECT_EQ(engine.numbers.count(), 0);
    EXPECT_EQ(engine.quoted.count(), 0);
}

TEST_F(CapImageTest, BlockAOfZeroLengthIsRefused) {
    // 312 bytes: A = 0 and B = 0 fit the total length, but block A holds no lengths.
    const std::string w = std::string(304, 'L') + le32(0) + le32(0);
    ASSERT_EQ(w.size(), 312u);
    EXPECT_FALSE(LoadImageBytes(engine, fileFromW(w)));
}

TEST_F(CapImageTest, NameFieldsAreTrimmedAndAFullFieldLoadsWhole) {
    const std::string full = "abcdefghijklmnopqrstuvwxyz012345";
    ASSERT_EQ(full.size(), 32u);
    ImageParts parts = smallProgram();
    // The second name has blanks and a tab in front, so trimming must work at both ends of a
    // field. Two entries give the count 11 + 2 = 13.
    parts.registry = registryEntry(full, 2, 1, 1, 0) + registryEntry(" \t pad", 1, 1, 2, 0) + le32(13);
    // These fields are written by hand because nameField pads with blanks only. The third has
    // control characters at both ends and 25 zero bytes as padding (7 + 25 = 32); what remains is
    // "x y", with the blank inside kept.
    parts.atoms = std::string("abc") + std::string(29, ' ') + full + std::string("\x01\x02x y\x20\x1f", 7) +
                  std::string(25, '\0') + le32(3);
    ASSERT_TRUE(LoadImageBytes(engine, buildImage(parts)));
    EXPECT_EQ(engine.registry.count(), 13);
    EXPECT_EQ(engine.registry.ReadEntry(12).name.view(), full);
    EXPECT_EQ(engine.registry.ReadEntry(13).name.view(), "pad");
    EXPECT_EQ(engine.atoms.AtomName(1), "abc");
    EXPECT_EQ(engine.atoms.AtomName(2), full);
    EXPECT_EQ(engine.atoms.AtomName(3), "x y");
}

// The number of strings loaded is the smaller of the announced and the present count, and a
// negative count loads none. A single byte left over ends the list, while two left over where a
// record is still due are refused as a cut length field; that case is in the table of refusals.
TEST_F(CapImageTest, QuotedSectionStopsAtTheAnnouncedCountOrTheEndOfItsRecords) {
    struct Case {
        const char* what;
        std::string section;
        std::vector<std::string> loaded;
    };
    const std::vector<Case> cases{
        {"announces 3, holds 2", le32(3) + quotedRecords({"a", "bc"}), {"a", "bc"}},
        {"announces 3, holds 4", le32(3) + quotedRecords({"a", "bc", "def", "g"}), {"a", "bc", "def"}},
        {"one byte left over", le32(5) + quotedRecords({"a"}) + "z", {"a"}},
        {"bytes left after the last announced", le32(1) + quotedRecords({"a"}) + "junk!", {"a"}},
        {"negative count", le32(-1) + quotedRecords({"a"}), {}},
        {"empty strings", le32(2) + quotedRecords({"", ""}), {"", ""}},
    };
    for (const Case& c : cases) {
        ImageParts parts = smallProgram();
        parts.quoted = c.section;
        ASSERT_TRUE(LoadImageBytes(engine, buildImage(parts))) << c.what;
        ASSERT_EQ(engine.quoted.count(), static_cast<int32_t>(c.loaded.size())) << c.what;
        // The strings of the store are numbered from 1, the vector from 0.
        for (std::size_t i = 0; i < c.loaded.size(); ++i)
            EXPECT_EQ(engine.quoted.textOf(static_cast<int32_t>(i + 1)), c.loaded[i]) << c.what;
    }
}

TEST_F(CapImageTest, LeadingBytesAndFillersAreNotRead) {
    ImageParts parts = smallProgram();
    parts.leading = std::string(304, '\xFF');
    // The length 8 is given because the literal contains zero bytes. The first four go into the
    // middle of A2, the last four to offset 10 of A1.
    parts.fillers = std::string("\0\x80\x7F\x01\xAA\x55\x00\xFE", 8);
    ASSERT_TRUE(LoadImageBytes(engine, buildImage(parts)));
    expectSameSections(SnapshotProgram(engine), smallProgramSections());
}

// ---- Refusals ------------------------------------------------------------------------------

struct Refusal {
    // The image is a function, not a string, so the table holds recipes and the loop below builds
    // an image each time it needs one.
    const char* reason;
    std::function<std::string()> image;
    const char* check = "";  // the refusal in the loader's words, as an operator reads it
};

// Applies the damage before the image is assembled. Length fields without an override follow the
// damaged sections, so a case can aim at one check without tripping an earlier one.
std::string damaged(const std::function<void(ImageParts&)>& damage) {
    ImageParts parts = smallProgram();
    damage(parts);
    return buildImage(parts);
}

// Applies the damage to the finished W, for faults that the parts cannot express, such as a cut in
// the middle of a block.
std::string damagedW(const std::function<void(std::string&)>& damage) {
    std::string w = buildW(smallProgram());
    damage(w);
    return fileFromW(w);
}

TEST_F(CapImageTest, DamagedImagesAreRefusedAndLeaveTheProgramAlone) {
    // Each row expects the exact words of the first check that fails, so the rows also fix the
    // order of the checks. A new check placed before an existing one may change the expected text
    // of rows that look unrelated.
    const std::vector<Refusal> refusals{
        {"empty file", [] { return std::string(); }, "the file is shorter than its header"},
        {"W shorter than the A field", [] { return fileFromW(std::string(307, 'L')); },
         "the file is shorter than its header"},
        {"W shorter than the B field", [] { return damagedW([](std::string& w) { w.resize(311); }); },
         "block A's length runs past the file"},
        {"A announces more than W holds", [] { return damaged([](ImageParts& p) { p.aField = 100000; }); },
         "block A's length runs past the file"},
        {"A negative", [] { return damaged([](ImageParts& p) { p.aField = -4; }); },
         "block A's length runs past the file"},
        {"A as large as possible", [] { return damaged([](ImageParts& p) { p.aField = INT32_MAX; }); },
         "block A's length runs past the file"},
        {"W one byte longer than 312 + A + B", [] { return damaged([](ImageParts& p) { p.extraW = "x"; }); },
         "the file's size differs from its two blocks"},
        {"B one less than block B",
         [] {
             // Block B of smallProgram has 48 + 68 + 36 + 15 = 167 bytes, so the field says 166
             // while W keeps its full length.
             const std::size_t b = smallProgram().registry.size() + smallProgram().atoms.size() +
                                   smallProgram().numbers.size() + smallProgram().quoted.size();
             return damaged([b](ImageParts& p) { p.bField = static_cast<int32_t>(b - 1); });
         },
         "the file's size differs from its two blocks"},
        {"B negative", [] { return damaged([](ImageParts& p) { p.bField = -1; }); },
         "the file's size differs from its two blocks"},
        {"block A one byte short of the five lengths",
         [] {
             // Block A needs at least 28 bytes: 20 for the five lengths and 8 for the fillers.
             // With 27 bytes and B = 0 the total of 312 + 27 is right, so the size check passes
             // and this one is reached.
             std::string w = std::string(304, 'L') + le32(27) + std::string(27, '\0') + le32(0);
             return fileFromW(w);
         },
         "block A is too short for its section lengths"},
        {"L1..L4 do not add up to B",
         [] {
             // Every cut still fits: the quoted section would load without its last byte.
             return damaged([](ImageParts& p) {
                 p.quoted += "zz";
                 // The quoted section grows from 15 to 17 bytes and L4 says 16. The lengths then
                 // add up to 168 against a block B of 169 bytes.
                 p.lengths[4] = static_cast<int32_t>(p.quoted.size() - 1);
             });
         },
         "the section lengths do not add up to block B"},
        {"a negative length balanced by a larger one",
         [] {
             return damaged([](ImageParts& p) {
                 // L1 = -4 and L2 = 68 + 48 + 4 = 120 give -4 + 120 + 36 + 15 = 167, exactly the
                 // size of block B. The sum check alone would accept this; only a check of the
                 // single lengths finds it.
                 p.lengths[1] = -4;
                 p.lengths[2] = static_cast<int32_t>(p.atoms.size() + p.registry.size() + 4);
             });
         },
         "a section's length runs past block B"},
        {"code length differs from L0",
         [] {
             // L0 describes the code in block A and has no part in the sum for block B, so it is
             // compared separately: here it says 28 for a section of 20 bytes.
             return damaged([](ImageParts& p) { p.lengths[0] = static_cast<int32_t>(p.code.size() + 8); });
         },
         "the code section's length differs from its header"},
        {"code section without its count", [] { return damaged([](ImageParts& p) { p.code = "abc"; }); },
         "the code section is not a whole number of cells"},
        {"code section not whole cells", [] { return damaged([](ImageParts& p) { p.code.insert(0, "x"); }); },
         "the code section is not a whole number of cells"},
        {"registry section not whole entries",
         [] { return damaged([](ImageParts& p) { p.registry.insert(0, "x"); }); },
         "the registry section is not a whole number of entries"},
        {"registry section empty", [] { return damaged([](ImageParts& p) { p.registry.clear(); }); },
         "the registry section is not a whole number of entries"},
        {"atom section not whole entries",
         [] { return damaged([](ImageParts& p) { p.atoms.insert(0, "x"); }); },
         "the atom section is not a whole number of entries"},
        {"number section not whole entries",
         [] { return damaged([](ImageParts& p) { p.numbers.insert(0, std::string(31, ' ')); }); },
         "the number section is not a whole number of entries"},
        {"code count too high",
         [] { return damaged([](ImageParts& p) { p.code.replace(p.code.size() - 4, 4, le32(3)); }); },
         "the code section's count differs from its cells"},
        {"registry count without the 11 reserved entries",
         [] { return damaged([](ImageParts& p) { p.registry.replace(p.registry.size() - 4, 4, le32(1)); }); },
         "the registry section's count differs from its entries"},
        {"atom count too low",
         [] { return damaged([](ImageParts& p) { p.atoms.replace(p.atoms.size() - 4, 4, le32(1)); }); },
         "the atom section's count differs from its entries"},
        {"number count too high",
         [] { return damaged([](ImageParts& p) { p.numbers.replace(p.numbers.size() - 4, 4, le32(2)); }); },
         "the number section's count differs from its entries"},
        {"quoted section without its count", [] { return damaged([](ImageParts& p) { p.quoted = "ab"; }); },
         "the string section is shorter than its count"},
        {"quoted length field cut off",
         [] { return damaged([](ImageParts& p) { p.quoted = le32(2) + quotedRecords({"a"}) + "xy"; }); },
         "a string's length runs past the string section"},
        {"quoted text running past the section",
         [] { return damaged([](ImageParts& p) { p.quoted = le32(1) + le32(10) + "abc"; }); },
         "a string runs past the string section"},
        {"quoted length negative",
         [] { return damaged([](ImageParts& p) { p.quoted = le32(1) + le32(-1) + "abc"; }); },
         "a string has a negative length"},
        {"quoted length as large as possible",
         [] { return damaged([](ImageParts& p) { p.quoted = le32(1) + le32(INT32_MAX) + "abc"; }); },
         "a string runs past the string section"},
    };

    // Loads a good program once, before the loop. Any refused image that changed a store on its
    // way would show in the comparison after the loop.
    ASSERT_TRUE(LoadImageBytes(engine, buildImage(smallProgram())));
    for (const Refusal& refusal : refusals) {
        EXPECT_FALSE(LoadImageBytes(engine, refusal.image())) << refusal.reason;
        std::string why;
        // UnpackImage decodes without an engine, takes the cell limit as an argument and puts the
        // reason into why. LoadImageBytes returns just true or false, so the text is checked here,
        // on a second image from the same recipe.
        EXPECT_FALSE(UnpackImage(refusal.image(), engine.limits.codeCells, &why).has_value())
            << refusal.reason;
        EXPECT_EQ(why, refusal.check) << refusal.reason;
    }
    expectSameSections(SnapshotProgram(engine), smallProgramSections());
    EXPECT_FALSE(engine.ErrorRaised);
}

// Each store's limit: a section at the limit loads, one entry more is refused.
TEST(CapImageLimitTest, SectionsAtTheirStoresLimitLoadAndOneMoreIsRefused) {
    // fill replaces one section of smallProgram with n entries and a matching count, so the
    // store's limit is the one thing that differs between the accepted and the refused image.
    struct Case {
        const char* section;
        int32_t atLimit;
        std::function<void(ImageParts&, int32_t)> fill;
    };
    const std::vector<Case> cases{
        {"code (limit 3 cells)", 3,
         [](ImageParts& p, int32_t n) {
             p.code = codeEntries(std::vector<CodeCell>(static_cast<std::size_t>(n),
                                                        machine::cell(machine::Op::allocate, -1, 7))) +
                      le32(n);
         }},
        {"registry (indices up to 65525)", 65525 - 11,
         [](ImageParts& p, int32_t n) {
             // Stored entries take the indices 12 to 65525, which makes 65525 - 11 = 65514 of them
             // at the limit. The count written is 11 + n, so it equals the highest index.
             p.registry.clear();
             for (int32_t i = 0; i < n; ++i)
                 p.registry += registryEntry("p", 1, 1, 1, 0);
             p.registry += le32(11 + n);
         }},
        {"atoms", 65525,
         [](ImageParts& p, int32_t n) {
             // All the names are equal, and 65526 of them are still refused: the limit applies to
             // the entries of the section, not to distinct names.
             p.atoms = textEntries(std::vector<std::string>(static_cast<std::size_t>(n), "a")) + le32(n);
         }},
        {"number texts", 65525,
         [](ImageParts& p, int32_t n) {
             p.numbers = textEntries(std::vector<std::string>(static_cast<std::size_t>(n), "1")) + le32(n);
         }},
        {"quoted strings", 65525,
         [](ImageParts& p, int32_t n) {
             p.quoted = le32(n) + quotedRecords(std::vector<std::string>(static_cast<std::size_t>(n), ""));
         }},
    };
    for (const Case& c : cases) {
        // A new engine for each case, with room for 3 cells only, keeps the code case small.
        // smallProgram's own two cells fit into it, so the other cases are not stopped by the code
        // limit.
        machine::SharedState shared;
        machine::Limits limits;
        limits.codeCells = 3;
        machine::TEngine engine(shared, limits);
        ImageParts atLimit = smallProgram();
        c.fill(atLimit, c.atLimit);
        EXPECT_TRUE(LoadImageBytes(engine, buildImage(atLimit))) << c.section;
        ImageParts overLimit = smallProgram();
        c.fill(overLimit, c.atLimit + 1);
        EXPECT_FALSE(LoadImageBytes(engine, buildImage(overLimit))) << c.section;
        EXPECT_FALSE(engine.ErrorRaised) << c.section;
    }
}

// The announced count is far above the store's limit of 65525, yet the image loads: what counts is
// the number of records present. The count must therefore not be used as it stands to refuse an
// image or to reserve memory.
TEST_F(CapImageTest, HugeAnnouncedQuotedCountWithFewRecordsLoadsWhatIsThere) {
    ImageParts parts = smallProgram();
    parts.quoted = le32(INT32_MAX) + quotedRecords({"x", "y"});
    ASSERT_TRUE(LoadImageBytes(engine, buildImage(parts)));
    EXPECT_EQ(engine.quoted.count(), 2);
}

// ---- Writer --------------------------------------------------------------------------------

CapSections richProgram() {
    CapSections sections;
    // Varied cells with both signs in operand1: cell 3 (i = 2) has -2000006 and cell 4 (i = 3) has
    // 3000009. The largest product, 299 * 1000003, still fits into 32 bits. The two cells added
    // after the loop hold the extreme values of the fields.
    for (int32_t i = 0; i < 300; ++i)
        sections.code.push_back(CodeCell{.opcode = static_cast<uint16_t>(i % 100),
                                         .operand2 = static_cast<uint16_t>(65535 - i),
                                         .operand1 = (i % 2 == 0 ? -1 : 1) * i * 1000003});
    sections.code.push_back(CodeCell{.opcode = 65535, .operand2 = 65535, .operand1 = INT32_MIN});
    sections.code.push_back(CodeCell{.opcode = 0, .operand2 = 0, .operand1 = INT32_MAX});
    // The first two entries form a chain: entry 12 points to 13, and 13 ends it with 0. The last
    // one has a name of full width and extreme or negative fields, which must come back from a
    // load unchanged.
    sections.registry = {
        ClauseEntry{store::Name("append"), 3, 1, 1, 13},
        ClauseEntry{store::Name("append"), 3, 2, 40, 0},
        ClauseEntry{store::Name("undefinedYet"), 1, 0, 0, 0},
        ClauseEntry{store::Name("abcdefghijklmnopqrstuvwxyz012345"), -1, 32767, INT32_MAX, -5},
    };
    sections.atoms = {"[]", "hello", "Mixed Case", "abcdefghijklmnopqrstuvwxyz012345", "+"};
    sections.numbers = {"0", "-2.5", "1E20", "3.141592654", "1.5E-7"};
    // A string with all 256 byte values, including zero, shows that quoted text is taken by its
    // length, with no terminator and no trimming. The 5000 bytes of 128 are a value that FlipHigh
    // leaves as it is, and " blanks kept " has blanks at its ends that a name field would lose.
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<char>(b));
    sections.quoted = {"", allBytes, "plain", "", std::string(5000, '\x80'), " blanks kept "};
    return sections;
}

// A round trip through writer and loader alone would not notice a mistake that both make in the
// same way; the comparison with the layout built by hand, in the next test, covers that.
TEST_F(CapImageTest, WrittenImageLoadsBackFieldByField) {
    const CapSections program = richProgram();
    const std::string image = WriteImage(program);
    EXPECT_EQ(WriteImage(program), image) << "the writer is deterministic";
    ASSERT_TRUE(LoadImageBytes(engine, image));
    EXPECT_EQ(engine.CodeTopOf(), static_cast<int32_t>(program.code.size()));
    EXPECT_EQ(engine.registry.count(), 11 + static_cast<int32_t>(program.registry.size()));
    expectSameSections(SnapshotProgram(engine), program);
}

TEST_F(CapImageTest, WriterAgreesWithTheLayoutBuiltByHand) {
    ImageParts parts = smallProgram();
    const std::optional<CapSections> fromHand = UnpackImage(buildImage(parts), engine.limits.codeCells);
    const std::optional<CapSections> fromWriter =
        UnpackImage(WriteImage(smallProgramSections()), engine.limits.codeCells);
    ASSERT_TRUE(fromHand.has_value());
    ASSERT_TRUE(fromWriter.has_value());
    expectSameSections(*fromWriter, *fromHand);
    // Only the leading bytes and the fillers may differ between the two images.
    std::string handW = buildW(parts);
    // Undoes the outer layer of the written file, so that the two images can be compared at fixed
    // offsets of W.
    std::string writerW = FlipHigh(Permute(WriteImage(smallProgramSections())));
    ASSERT_EQ(handW.size(), writerW.size());
    // Bytes 304 to 307 are the A field. Block A itself is not compared byte by byte, because the
    // fillers lie scrambled inside it; its contents were compared above in unpacked form.
    EXPECT_EQ(handW.substr(304, 4), writerW.substr(304, 4));
    // Compares the tail of W, which is the B field and block B: 4 + 167 = 171 bytes, from offset
    // 356 to the end at 527.
    EXPECT_EQ(handW.substr(handW.size() - 4 - parts.registry.size() - parts.atoms.size() -
                           parts.numbers.size() - parts.quoted.size()),
              writerW.substr(writerW.size() - 4 - parts.registry.size() - parts.atoms.size() -
                             parts.numbers.size() - parts.quoted.size()));
}

TEST_F(CapImageTest, WriterCutsLongNamesToThirtyTwoBytes) {
    CapSections sections;
    // 44 and 33 bytes, both over the field width. The cut happens without an error, and the loaded
    // names are the first 32 bytes.
    sections.atoms = {std::string(40, 'a') + "tail"};
    sections.numbers = {std::string(33, '9')};
    ASSERT_TRUE(LoadImageBytes(engine, WriteImage(sections)));
    EXPECT_EQ(engine.atoms.AtomName(1), std::string(32, 'a'));
    EXPECT_EQ(engine.numbers.NumberText(1), std::string(32, '9'));
}

TEST_F(CapImageTest, SnapshotOfABuiltProgramSurvivesWriteAndLoad) {
    engine.AddCode(machine::cell(machine::Op::allocate, 0, 2));
    engine.AddCode(machine::cell(machine::Op::put_dq_string, 1, 257));
    engine.AddCode(machine::cell(machine::Op::deallocate));
    engine.registry.RegisterPredicate("main", 0, store::RegisterMode::NewClause);
    // Index 12 is where the first predicate of a new engine goes, right after the 11 reserved
    // entries. Its code starts at cell 1, the allocate added above.
    engine.registry.SetEntryCode(12, 1);
    engine.atoms.InternAtom("foo");
    engine.numbers.InternNumber(2.5);
    engine.quoted.AppendQuoted(engine.quoted.NewQuoted(), "text");
    const CapSections before = SnapshotProgram(engine);
    ASSERT_EQ(before.code.size(), 3u);
    // One entry, not 12: the snapshot leaves out the reserved entries, in line with what the image
    // stores.
    ASSERT_EQ(before.registry.size(), 1u);
    EXPECT_EQ(before.registry[0].name.view(), "main");
    EXPECT_EQ(before.atoms, std::vector<std::string>{"foo"});
    EXPECT_EQ(before.numbers, std::vector<std::string>{"2.5"});
    EXPECT_EQ(before.quoted, std::vector<std::string>{"text"});

    // A second engine with its own shared state makes sure that whatever is found there came
    // through the image and not from the engine that built the program.
    machine::SharedState otherShared;
    machine::TEngine other(otherShared);
    ASSERT_TRUE(LoadImageBytes(other, WriteImage(before)));
    expectSameSections(SnapshotProgram(other), before);
    EXPECT_EQ(other.registry.FindHead("main", 0), 12);
}

TEST_F(CapImageTest, LoadImageReadsTheFileAndPassesOnItsIOError) {
    const std::string path = platform::joinPath(::testing::TempDir(), "cap_image_test.VekRun");
    platform::writeWholeFile(path, WriteImage(richProgram()));
    ASSERT_TRUE(LoadImage(engine, path));
    expectSameSections(SnapshotProgram(engine), richProgram());
    // Two kinds of failure are kept apart: a file that can be read but is no image gives false,
    // while a file that cannot be read throws FileError. A caller has to handle both, and in
    // either case the loaded program stays, as the last line checks.
    platform::writeWholeFile(path, "not an image");
    EXPECT_FALSE(LoadImage(engine, path));
    EXPECT_THROW(LoadImage(engine, platform::joinPath(::testing::TempDir(), "no_such_dir/x.VekRun")),
                 platform::FileError);
    EXPECT_THROW(LoadImage(engine, ::testing::TempDir()), platform::FileError);  // a directory
    expectSameSections(SnapshotProgram(engine), richProgram());
}

// ---- Damage anywhere -------------------------------------------------------------------------

TEST_F(CapImageTest, EveryTruncationOfAnImageIsRefused) {
    const std::string image = WriteImage(richProgram());
    ASSERT_TRUE(LoadImageBytes(engine, image));
    // The image has 312 + 2448 + 5810 = 8570 bytes, and each shorter length is tried, down to the
    // empty file. ASSERT stops at the first length that loads, so a fault does not print thousands
    // of failures.
    for (std::size_t length = 0; length < image.size(); ++length)
        ASSERT_FALSE(LoadImageBytes(engine, std::string_view(image).substr(0, length)))
            << "length " << length;
    expectSameSections(SnapshotProgram(engine), richProgram());
}

// A changed byte either gives an image that still passes every check (the leading bytes,
// the fillers, a name, an operand) and then loads exactly what unpacking it gives, or a
// refused image that leaves the loaded program as it was.
TEST_F(CapImageTest, SingleByteCorruptionsLoadConsistentlyOrAreRefused) {
    const std::string image = WriteImage(richProgram());
    int refused = 0, loaded = 0;
    // The step of 7 keeps the run short: 1225 offsets with three masks make 3675 damaged images.
    // Since no mask is zero, the byte differs from the original in each of them.
    for (std::size_t offset = 0; offset < image.size(); offset += 7) {
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string bad = image;
            bad[offset] = static_cast<char>(static_cast<unsigned char>(bad[offset]) ^ mask);
            // Loads the good image anew each time, because the previous round may have loaded a
            // damaged one. Without this, the comparison after a refusal would be made against the
            // wrong program.
            ASSERT_TRUE(LoadImageBytes(engine, image));
            // Unpacking and loading must agree on whether the image is acceptable; an image that
            // one takes and the other refuses fails the test in either branch.
            const std::optional<CapSections> unpacked = UnpackImage(bad, engine.limits.codeCells);
            if (LoadImageBytes(engine, bad)) {
                ++loaded;
                ASSERT_TRUE(unpacked.has_value()) << "offset " << offset;
                expectSameSections(SnapshotProgram(engine), *unpacked);
            } else {
                ++refused;
                ASSERT_FALSE(unpacked.has_value()) << "offset " << offset;
                expectSameSections(SnapshotProgram(engine), richProgram());
            }
        }
    }
    // Both outcomes occur: the length fields are guarded, the texts are not.
    EXPECT_GT(refused, 0);
    // The 304 leading bytes alone provide images that load, because their content is not read.
    EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vek::component
