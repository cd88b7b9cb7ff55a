// Writes the seed inputs of the cap_image target into a directory: images of a few small
// programs compiled through the component, each as file bytes (first byte 0) and as inner
// parts (first byte 1), and a handful of damaged variants of the parts.
//   make_cap_seeds DIR
#include <cstdio>
#include <string>

#include "common/fuzz_support.h"

using namespace vek;

namespace {

const std::pair<const char*, const char*> kPrograms[] = {
    {"greeting",
     "greeting('en', 'Hello').\ngreeting('fr', 'Bonjour').\n"
     "getFromQuolvin(E, [page(E, T)]) :- greeting(E, T), !.\n"
     "listOutput([page(E, T)], 0) :- print('<p>', T, ' (', E, ')</p>').\n"},
    {"lists",
     "app([], L, L).\napp([H|T], L, [H|R]) :- app(T, L, R).\n"
     "len([], 0).\nlen([_|T], N) :- len(T, M), N is M + 1.\n"},
    {"control",
     "p(X) :- X > 1, !, print(big) ; print(small).\n"
     "q(X) :- (X = a -> print(\"a\") ; print('b''s')).\n"
     "r :- assert(fact(1, 2.5, \"text\")), fact(A, B, C), print(A, B, C).\n"},
};

std::string le32(uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    return out;
}

void write(const std::string& dir, const std::string& name, const std::string& bytes) {
    fuzz::writeFile(dir + "/" + name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_cap_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (const auto& [name, source] : kPrograms) {
        const std::string image = fuzz::compileImage(source);
        write(dir, std::string(name) + "_file", std::string(1, '\0') + image);
        std::string header, code, blockB;
        if (!fuzz::PartsOfImage(image, header, code, blockB)) fuzz::fail("an image without its parts", name);
        auto parts = [&](const std::string& h, const std::string& c, const std::string& b) {
            return std::string(1, '\1') + h + le32(static_cast<uint32_t>(c.size())) + c + b;
        };
        write(dir, std::string(name) + "_parts", parts(header, code, blockB));
        if (std::string(name) != "control") continue;
        // Damaged: a cell's first operand far out of range; a registry entry whose code
        // address and next index point nowhere; a count that announces more cells.
        std::string badOperand = code;
        if (badOperand.size() >= 16) badOperand.replace(10, 4, le32(0x7ffffff0));
        write(dir, "control_bad_operand", parts(header, badOperand, blockB));
        std::string badEntry = blockB;
        if (badEntry.size() >= 44) {
            badEntry.replace(36, 4, le32(1000000));
            badEntry.replace(40, 4, le32(60000));
        }
        write(dir, "control_bad_registry", parts(header, code, badEntry));
        std::string badCount = code;
        badCount.replace(badCount.size() - 4, 4, le32(0x40000000));
        write(dir, "control_bad_count", parts(header, badCount, blockB));
    }
    return 0;
}
