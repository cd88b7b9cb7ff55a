// The pieces of the date and random built-ins that are worth reaching without a running
// query: the default patterns, the process's random generator and the draw of random/N.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>

namespace vek::machine {

// The pattern that an empty string pattern stands for.
inline constexpr std::string_view kDefaultDatePattern = "mm/dd/yyyy";
inline constexpr std::string_view kDefaultTimePattern = "hh:mm:ss";

// The generator of random/N, seeded once per process from the high-resolution clock, the
// wall clock and the process id; calls in the same clock tick give different numbers.
std::mt19937_64& randomGenerator();

// The number that random/arity draws, given the values of its first arity - 1 arguments:
//   arity 1: a fraction in [0, 1), on a grid of 10^-10 (exact at the machine's 10 digits);
//   arity 2: n = floor(bounds[0]); 0 when n <= 0, else an integer in 0 .. n - 1;
//   arity 3: lo = floor(bounds[0]) (0 when negative), hi = floor(bounds[1]); false when
//            hi < lo; lo when they are equal; else an integer in lo .. hi - 1.
// Numbers hold integers exactly up to 10^10 only: an n or hi above 10^10 counts as 10^10,
// and a lo at or above it gives lo, so a result never falls outside its range when read
// back. False for a NaN bound.
bool drawRandom(int32_t arity, const double* bounds, double& out);

}  // namespace vek::machine
