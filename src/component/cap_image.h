// The Cap image format: a compiled program (code cells, registry entries, atom and
// number texts, quoted strings) packed into one file. The loader unpacks and checks an
// image and replaces the machine's program with it; the writer is its exact inverse.
//
// Layout, as the loader undoes it (all integers little-endian, offsets from 0):
//
//   W = FlipHigh(Permute(file bytes))
//     0    304 bytes  not read
//     304  int32 A    length of block A
//     308  A bytes    block A
//     308+A int32 B   length of block B
//     312+A B bytes   block B              (W holds exactly 312 + A + B bytes)
//
//   Block A: A1 = Permute(block A); drop the 4 filler bytes at offset 10 of A1 (A2);
//   drop the 4 filler bytes at offset (len(A2) - 4) div 2 of A2 (A3). A3 holds the
//   section lengths L0..L4 (five int32) and then P; the code section is Permute(P) and
//   its length must be L0.
//
//   Block B: the registry, atom, number-text and quoted-string sections back to back,
//   L1 + L2 + L3 + L4 = B.
//
//   Sections (entries, then an int32 count):
//     code      8 bytes: int16 opcode, int32 operand1, uint16 operand2; count = cells
//     registry 44 bytes: name[32], int16 arity, int16 ordinal, int32 code, int32 next;
//               count = 11 + entries (image entries occupy registry indices 12 on)
//     atom     32 bytes: name[32]; count = entries
//     number   32 bytes: text[32]; count = entries
//   Name and text fields are trimmed on loading (bytes of code 32 or less at both ends),
//   so the writer pads them with blanks.
//   Quoted strings: int32 M, then records of int32 length + text. Loading stops after M
//   records or when at most one byte of the section is left; bytes after that are
//   ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/code.h"
#include "machine/engine.h"
#include "store/error_sink.h"
#include "store/quoted_store.h"
#include "store/registry.h"
#include "store/symbol_tables.h"

namespace vek::component {

// Position permutation of a byte string of length n, h = n div 2: drop the first byte
// when n is odd (T), then T's bytes at the even 1-based positions from last to first,
// then those at the odd positions from first to last, then the dropped byte.
std::string Permute(std::string_view bytes);
// The inverse of Permute: Unpermute(Permute(s)) == s for every s.
std::string Unpermute(std::string_view bytes);
// Bytes 1..127 gain 128, bytes 129..255 lose 128; 0 and 128 stay. Its own inverse.
std::string FlipHigh(std::string_view bytes);

// A program as the image holds it. Registry entries are those of indices 12, 13, ...;
// atoms, number texts and quoted strings those of indices 1, 2, ...
struct CapSections {
    std::vector<machine::CodeCell> code;
    std::vector<store::ClauseEntry> registry;
    std::vector<std::string> atoms, numbers, quoted;
};

// Every check of the loader, without touching any store: the sections, or nothing when
// the image is refused. Code sections of more than maxCodeCells cells are refused, as
// are registry sections that would reach past index 65525, atom and number sections of
// more than 65525 entries and more than 65525 quoted strings. refusal (when given)
// receives the check that refused the image, in words.
std::optional<CapSections> UnpackImage(std::string_view fileBytes, int32_t maxCodeCells,
                                       std::string* refusal = nullptr);

// Load an image held in memory: unpack and check it, then replace the machine's program
// (code store, registry, atom and number tables, quoted strings) with it. A refused
// image gives false and leaves the machine as it was; an image that passes every check
// but does not fit the memory budget gives false and leaves an empty program. refusal
// (when given) receives why, in words.
bool LoadImageBytes(machine::TEngine& engine, std::string_view fileBytes, std::string* refusal = nullptr);

// Replace the machine's program with sections that UnpackImage accepted (for the machine's
// code store limit). False when they do not fit the memory budget: the program is then
// empty, and refusal (when given) says so.
bool InstallProgram(machine::TEngine& engine, const CapSections& sections, std::string* refusal = nullptr);

// A program as InstallProgram leaves it in a machine: the code and the stores it fills,
// taken from a machine that has just installed it and kept for a long-lived process, so
// that its later machines copy the stores instead of filling them again.
class InstalledProgram {
  public:
    explicit InstalledProgram(const machine::TEngine& installed);
    InstalledProgram(const InstalledProgram&) = delete;
    InstalledProgram& operator=(const InstalledProgram&) = delete;

    // Replace the machine's program with this one, leaving it as InstallProgram leaves
    // it; false as InstallProgram is false when the memory budget cannot hold it.
    bool copyInto(machine::TEngine& engine, std::string* refusal = nullptr) const;

  private:
    // The kept stores report nothing: they are only read.
    struct SilentSink final : store::ErrorSink {
        void runtimeError(std::string_view) override {}
    };
    SilentSink sink_;
    std::vector<machine::CodeCell> code_;
    store::Registry registry_{sink_};
    store::AtomTable atoms_;
    store::NumberTable numbers_;
    store::QuotedStore quoted_{sink_};
};

// Read the whole file and load it. An I/O error throws platform::FileError.
bool LoadImage(machine::TEngine& engine, const std::string& fileName, std::string* refusal = nullptr);

// The bytes of an image that loads as the given sections.
std::string WriteImage(const CapSections& sections);

// The engine's current program: code cells 1..CodeTop, registry entries 12..count,
// atoms, number texts and quoted strings 1..count.
CapSections SnapshotProgram(const machine::TEngine& engine);

}  // namespace vek::component
