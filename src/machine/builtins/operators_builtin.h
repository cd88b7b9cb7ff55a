// op/3's messages and its reading of an operator type.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/operators.h"

namespace vek::machine {

inline constexpr int32_t kMinPrecedence = 1;
inline constexpr int32_t kMaxPrecedence = 1200;

// Raised when the precedence is below 1, above 1200 or not whole; the run ends, but the
// operator is still added with the precedence clamped into 1..1200 (its whole part when
// that is in range).
inline constexpr std::string_view kPrecedenceOutOfRange = "-- Error: Precedence is out of range in op/3 --";
// Raised when the type is none of fx, fy, xf, yf, xfx, xfy, yfx, yfy; nothing is added.
inline constexpr std::string_view kSpecifierWrong = "-- Error: Specifier is wrong in op/3 --";

// Fill in entry's arity and left and right types from an operator type (exact lower-case
// letters): fx and fy give a one-operand entry with only a right type, xf and yf one with
// only a left type, xfx, xfy, yfx and yfy a two-operand entry with both. False for any
// other text.
bool ReadOperatorType(std::string_view type, OperatorEntry& entry);

}  // namespace vek::machine
