// FreshName: generated predicate names for converted documents and queries. A name must
// never repeat within a process (two levels of a document sharing a name would merge
// their facts), so names are drawn by passing a counter through a keyed permutation of
// all possible names; the key is set once from the clock and the process id.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "convert/markup.h"

namespace vek::convert {

namespace {

// The name is a letter (25 choices), A (8 hex digits) and B (7 hex digits).
constexpr std::uint64_t kLetterCount = 25;
constexpr std::uint64_t kLowA = 268435464, kSpanA = 2147483647 - kLowA;
constexpr std::uint64_t kLowB = 19088743, kSpanB = 268435447 - kLowB;
constexpr std::uint64_t kNameCount = kLetterCount * kSpanA * kSpanB;
static_assert(kNameCount / kSpanB / kSpanA == kLetterCount, "the name space fits in 64 bits");

// The finalising steps of splitmix64: each step is invertible, so this is a bijection
// of the 64-bit values.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

struct Keys {
    std::uint64_t first, second;
};

Keys processKeys() {
    const auto wall = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto pid = static_cast<std::uint64_t>(::getpid());
    return {mix(wall ^ (pid << 32) ^ 0x6a09e667f3bcc908ULL), mix(ticks + pid + 0xbb67ae8584caa73bULL)};
}

// A keyed permutation of the 64-bit values, restricted to [0, kNameCount) by walking
// its cycle until the value falls into the range: distinct counters give distinct values.
std::uint64_t nameIndex(std::uint64_t counter) {
    static const Keys keys = processKeys();
    std::uint64_t value = counter;
    do {
        value = mix(mix(value ^ keys.first) ^ keys.second);
    } while (value >= kNameCount);
    return value;
}

}  // namespace

std::string FreshName() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t index = nameIndex(counter.fetch_add(1, std::memory_order_relaxed));
    const auto letter = static_cast<char>('a' + index % kLetterCount);
    index /= kLetterCount;
    const std::uint64_t a = kLowA + index % kSpanA;
    index /= kSpanA;
    const std::uint64_t b = kLowB + index;
    char text[32];
    std::snprintf(text, sizeof text, "%c%08llx%07llx", letter, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return text;
}

}  // namespace vek::convert
