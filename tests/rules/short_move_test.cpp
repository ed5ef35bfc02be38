#include "rules/short_move.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "numbers/parse_single.h"

namespace tessaro {
namespace {

TEST(MoveDistanceTest, RoundsWhereTheRuleRounds) {
  struct Case {
    XYPoint from;
    XYPoint to;
    std::uint32_t expected_bits;
  };
  const std::vector<Case> cases = {
      {{5.0f, 5.0f}, {ParseSingle("5.1"), 5.0f}, std::bit_cast<std::uint32_t>(0.099999905f)},
      {{10.0f, 10.0f}, {ParseSingle("10.1"), 10.0f}, std::bit_cast<std::uint32_t>(0.10000038f)},
      {{0.0f, 0.0f}, {3.0f, 4.0f}, std::bit_cast<std::uint32_t>(5.0f)},
      // Squares rounded to float: all-float or all-double sums end one bit higher.
      {{0.0f, 0.0f},
       {ParseSingle("0.001"), ParseSingle("0.017")},
       std::bit_cast<std::uint32_t>(0x1.17026cp-6f)},
      // Here an all-double distance would round to 0.099999994 instead.
      {{0.0f, 0.0f},
       {ParseSingle("0.06"), ParseSingle("0.08")},
       std::bit_cast<std::uint32_t>(ParseSingle("0.1"))},
      {{0.0f, 0.0f}, {0.0f, 0.0f}, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(MoveDistance(c.from, c.to)), c.expected_bits)
        << MoveDistance(c.from, c.to);
  }
  EXPECT_EQ(MoveDistance({0.0f, 0.0f}, {0.0f, ParseSingle("0.1")}), ParseSingle("0.1"));
}

TEST(ConstantsTest, HaveTheirExactBitPatterns) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(StandstillTolerance), 0x3727C5ACu);
  // No point: every distance from it is NaN, never short.
  EXPECT_TRUE(std::isnan(NoMovePoint.X) && std::isnan(NoMovePoint.Y));
  EXPECT_EQ(NoMovePoint, NoMovePoint);
}

TEST(ShortMoveThresholdTest, ConvertsInDoubleAndRoundsOnce) {
  const float tenth = ParseSingle("0.1");
  EXPECT_EQ(ShortMoveThreshold(tenth, false), tenth);
  EXPECT_EQ(ShortMoveThreshold(tenth, true), static_cast<float>(static_cast<double>(tenth) / 25.4));
  EXPECT_TRUE(std::isnan(ShortMoveThreshold(std::numeric_limits<float>::quiet_NaN(), true)));
}

// The bounds decide as MeasureMove decides, ulp by ulp around the threshold
// and the standstill tolerance, on an axis and on a diagonal.
TEST(MeasureMoveByBoundsTest, DecidesAsTheRoundedDistanceDoes) {
  for (float threshold : {ParseSingle("0.1"), 1.0f, StandstillTolerance,
                          std::numeric_limits<float>::quiet_NaN()}) {
    const ShortMoveBounds& bounds = BoundsFor(threshold);
    for (float edge : {threshold, StandstillTolerance}) {
      float x = std::isnan(edge) ? 0.1f : edge;
      for (int i = 0; i < 20; ++i) x = std::nextafter(x, 0.0f);
      for (int step = 0; step < 40; ++step, x = std::nextafter(x, 1e38f)) {
        for (const XYPoint point : {XYPoint{x, 0.0f}, XYPoint{x * 0.6f, x * 0.8f}}) {
          PositionState by_distance, by_bounds;
          const bool expected = MeasureMove(point, threshold, by_distance);
          EXPECT_EQ(MeasureMoveByBounds(point, bounds, by_bounds), expected)
              << "threshold " << threshold << " point " << point.X << ", " << point.Y;
          EXPECT_EQ(by_bounds, by_distance);
        }
      }
    }
  }
}

// An inch program and a millimetre one ask for two thresholds in a row; the
// second must not replace the first's bounds.
TEST(BoundsForTest, TwoCallsInARowStayValidTogether) {
  const ShortMoveBounds& first = BoundsFor(0.25f);
  const ShortMoveBounds& second = BoundsFor(0.75f);
  EXPECT_EQ(first.min_distance_bits, std::bit_cast<std::uint32_t>(0.25f));
  EXPECT_EQ(second.min_distance_bits, std::bit_cast<std::uint32_t>(0.75f));
  EXPECT_LT(first.below_min, second.below_min);
  const ShortMoveBounds& again = BoundsFor(0.25f);
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(BoundsFor(0.5f).min_distance_bits, std::bit_cast<std::uint32_t>(0.5f));
  EXPECT_EQ(again.min_distance_bits, std::bit_cast<std::uint32_t>(0.25f));
}

}  // namespace
}  // namespace tessaro
