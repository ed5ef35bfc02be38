#pragma once

// Rounding a double to an integer without a library call.

namespace tessaro {

// `value` (|value| < 2^51) rounded to the nearest integer, ties to even,
// exactly as nearbyint in the default rounding mode: adding 1.5 * 2^52 puts
// the sum where its ulp is 1, so the addition does the rounding, and taking
// the constant away again is exact. Inline, and no call to nearbyint: it
// runs for every number of every segment.
inline double NearestInteger(double value) {
  constexpr double kRounder = 0x1.8p52;
  return (value + kRounder) - kRounder;
}

}  // namespace tessaro
