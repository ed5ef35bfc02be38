#include "rules/short_move.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tessaro {
namespace {

// The largest sum of squares s (as MoveDistance forms it) whose distance,
// the float nearest to the double square root of s, satisfies `holds`; -1
// when not even s = 0 does. Rounding the root twice is monotone in s, so
// `holds` (true below a bound, false above) splits the non-negative doubles in
// two, and a binary search over their bit patterns, which order like the
// values, finds the split exactly.
template <typename Predicate>
double LargestSumWhere(Predicate holds) {
  const auto distance_of = [](std::uint64_t bits) {
    return static_cast<float>(std::sqrt(std::bit_cast<double>(bits)));
  };
  constexpr std::uint64_t kInfinityBits = 0x7FF0000000000000ull;
  if (!holds(distance_of(0))) return -1.0;
  std::uint64_t low = 0, high = kInfinityBits;  // holds at low; high is past the last tested
  while (high - low > 1) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (holds(distance_of(middle))) {
      low = middle;
    } else {
      high = middle;
    }
  }
  if (holds(distance_of(kInfinityBits))) return std::bit_cast<double>(kInfinityBits);
  return std::bit_cast<double>(low);
}

}  // namespace

// The bounds for a threshold, kept for the last two thresholds asked for: a
// program that switches between inches and millimetres uses two, and finding
// them takes two binary searches of 64 steps. The slot used last is never
// the one replaced, so the bounds of two calls in a row stay valid together.
const ShortMoveBounds& BoundsFor(float min_distance) {
  thread_local ShortMoveBounds slots[2];
  thread_local bool made[2] = {false, false};
  thread_local std::size_t older = 0;  // the slot to replace next
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(min_distance);
  for (std::size_t i = 0; i < 2; ++i) {
    if (made[i] && slots[i].min_distance_bits == bits) {
      older = 1 - i;
      return slots[i];
    }
  }
  ShortMoveBounds& bounds = slots[older];
  made[older] = true;
  older = 1 - older;
  bounds.min_distance_bits = bits;
  bounds.below_min = LargestSumWhere([min_distance](float d) { return d < min_distance; });
  bounds.standstill = LargestSumWhere([](float d) { return d <= StandstillTolerance; });
  return bounds;
}

}  // namespace tessaro
