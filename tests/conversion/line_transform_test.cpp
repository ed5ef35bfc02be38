#include "conversion/line_transform.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/parse_single.h"

namespace tessaro {
namespace {

std::string StripArcsOf(std::string_view line) {
  std::string out;
  StripArcs(line, out);
  return out;
}

// `count` words "W1" ... "Wcount" joined by single blanks.
std::string NumberedWords(int count) {
  std::string line;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) line.push_back(' ');
    line += "W" + std::to_string(i);
  }
  return line;
}

TEST(ReadMovePointTest, ReadsXAndYByWordPositionOnMarkedLines) {
  struct Case {
    std::string_view line;
    XYPoint expected;
  };
  const std::vector<Case> cases = {
      {"G1 X10 Y20 F300", {10.0f, 20.0f}},
      {"G01 X-1.5 Y2", {-1.5f, 2.0f}},
      {"G1 X10 F300", {10.0f, 0.0f}},
      {"G1 X10", {10.0f, 0.0f}},
      {"N20 G1 X5 Y5", {0.0f, 0.0f}},
      {"G1 XX7 YY8", {7.0f, 8.0f}},
      {"G1 X0.1 Y0", {ParseSingle("0.1"), 0.0f}},
      // The marker anywhere makes a move, also inside a comment.
      {"M201 X500 Y600", {500.0f, 600.0f}},
      {"G0 X3 Y4 (was G1 X)", {3.0f, 4.0f}},
      {"G0 X10 Y10", NoMovePoint},
      {"G1 Y5 X3", NoMovePoint},
      {"g1 x10 y10", NoMovePoint},
      {"G1X10Y10", NoMovePoint},
      {"G02 X10 Y10 I5 J0", NoMovePoint},
      {"", NoMovePoint},
  };
  for (const Case& c : cases) {
    const XYPoint point = ReadMovePoint(c.line);
    EXPECT_EQ(point, c.expected) << "'" << c.line << "' gave (" << point.X << ", " << point.Y
                                 << ")";
  }
}

TEST(StripArcsTest, DropsArcWordsAndTurnsArcsIntoStraightMoves) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"G02 X10 Y10 I5 J0 F100", "G01 X10 Y10 F100"},
      {"G03 X10 Y10 I5 J0", "G01 X10 Y10"},
      {"G3 X5 Y5 I-2.5 J0", "G1 X5 Y5"},
      {"G2 X5 Y5 J1", "G1 X5 Y5"},
      {"G17 G02 X10 Y10 I5 J0", "G17 G01 X10 Y10"},
      {"G02", "G02"},
      {"(Inside contour)", "contour)"},
      {"I5 J0", ""},
      {"", ""},
      {"G1 X1 i5 j0", "G1 X1 i5 j0"},
      // Each replacement at most once, in order, and never re-searched.
      {"G02 G02 X1", "G01 G02 X1"},
      {"G02 G2 X1", "G01 G1 X1"},
      // A tab is no separator: the whole "G2\tX1" is one word.
      {"G2\tX1 Y2", "G2\tX1 Y2"},
      {"G1 X10 Y20 ", "G1 X10 Y20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripArcsOf(c.line), c.expected) << "'" << c.line << "'";
  }
}

// Empty words used to end the word loop, losing everything after a double
// blank and the whole of a line that begins with a blank.
TEST(StripArcsTest, StripArcsKeepsWordsAfterDoubleBlank) {
  EXPECT_EQ(StripArcsOf("G1 X10  Y20"), "G1 X10 Y20");
  EXPECT_EQ(StripArcsOf(" G1 X10 Y20"), "G1 X10 Y20");
  EXPECT_EQ(StripArcsOf("  G02  X1   I3  Y2  "), "G01 X1 Y2");
  EXPECT_EQ(StripArcsOf("   "), "");
}

// The word counter used to wrap after 255 words, losing the rest of the line.
TEST(StripArcsTest, StripArcsKeepsEveryWordOfLongLines) {
  for (int count : {254, 255, 256, 300}) {
    const std::string line = NumberedWords(count);
    EXPECT_EQ(StripArcsOf(line), line) << count << " words";
  }
}

TEST(StripArcsTest, ClearsTheReusedOutput) {
  std::string out = "left over from the line before";
  StripArcs("G1 X1", out);
  EXPECT_EQ(out, "G1 X1");
}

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
  EXPECT_EQ(std::bit_cast<std::uint32_t>(NoMovePoint.X), 0x447A0000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(NoMovePoint.Y), 0x447A0000u);
}

class TransformLineTest : public ::testing::Test {
 protected:
  // Transforms `line` with the fixture's options and state into the one reused buffer.
  std::string Transform(std::string_view line) {
    TransformLine(line, options_, state_, out_);
    return out_;
  }

  ConversionOptions options_ = [] {
    ConversionOptions options;
    options.MinDistance = ParseSingle("0.1");
    return options;
  }();
  PositionState state_;
  std::string out_;
};

struct ShortMoveCase {
  XYPoint last_kept_before;
  std::string_view line;
  std::string_view expected_wrapped;  // written with RemoveShortMoves on
  XYPoint last_kept_after;
};

const std::vector<ShortMoveCase>& ShortMoveCases() {
  static const std::vector<ShortMoveCase> cases = {
      {{10, 10}, "G1 X10 Y10.05", "(G1 X10 Y10.05)", {10, 10}},
      {{10, 10}, "G1 X10 Y10.08", "(G1 X10 Y10.08)", {10, 10}},
      {{10, 10}, "G1 X10 Y10.12", "G1 X10 Y10.12", {10, ParseSingle("10.12")}},
      // Exactly MinDistance away is no short move.
      {{0, 0}, "G1 X0.1 Y0", "G1 X0.1 Y0", {ParseSingle("0.1"), 0}},
      // 5.1f - 5 rounds to 0.099999905, below 0.1f; 10.1f - 10 to 0.10000038.
      {{5, 5}, "G1 X5.1 Y5", "(G1 X5.1 Y5)", {5, 5}},
      {{10, 10}, "G1 X10.1 Y10", "G1 X10.1 Y10", {ParseSingle("10.1"), 10}},
      // Exactly StandstillTolerance away is standing still, just above it is short.
      {{0, 0}, "G1 X0.00001 Y0", "G1 X0.00001 Y0", {ParseSingle("0.00001"), 0}},
      {{0, 0}, "G1 X0.0000101 Y0", "(G1 X0.0000101 Y0)", {0, 0}},
      {{10, 10}, "G1 X10 Y10", "G1 X10 Y10", {10, 10}},
      // A line that is no move sits at (1000, 1000).
      {{10, 10}, "M5", "M5", NoMovePoint},
      {{1000, 1000}, "G1 X10 Y10.05", "G1 X10 Y10.05", {10, ParseSingle("10.05")}},
      {{ParseSingle("1000.05"), 1000}, "M5", "(M5)", {ParseSingle("1000.05"), 1000}},
  };
  return cases;
}

TEST_F(TransformLineTest, WrapsShortMovesAndKeepsTheirStartPoint) {
  options_.RemoveShortMoves = true;
  for (const ShortMoveCase& c : ShortMoveCases()) {
    state_.LastKept = c.last_kept_before;
    EXPECT_EQ(Transform(c.line), c.expected_wrapped) << "'" << c.line << "'";
    EXPECT_EQ(state_.LastKept, c.last_kept_after) << "'" << c.line << "'";
  }
}

TEST_F(TransformLineTest, WithoutRemoveShortMovesLinesStayButLastKeptMovesTheSame) {
  options_.RemoveShortMoves = false;
  for (const ShortMoveCase& c : ShortMoveCases()) {
    state_.LastKept = c.last_kept_before;
    EXPECT_EQ(Transform(c.line), c.line);
    EXPECT_EQ(state_.LastKept, c.last_kept_after) << "'" << c.line << "'";
  }
}

TEST_F(TransformLineTest, WrapsTheStrippedTextWhenBothOptionsAreOn) {
  options_.RemoveArcs = true;
  options_.RemoveShortMoves = true;
  state_.LastKept = {10, 10};
  EXPECT_EQ(Transform("G1 X10 Y10.05 (Inner)"), "(G1 X10 Y10.05)");
  EXPECT_EQ(state_.LastKept, (XYPoint{10, 10}));
}

TEST_F(TransformLineTest, ArcLineIsNoMoveEvenWhenStrippedIntoOne) {
  options_.RemoveArcs = true;
  options_.RemoveShortMoves = true;
  state_.LastKept = {10, 10};
  EXPECT_EQ(Transform("G02 X10 Y10.05 I1 J0"), "G01 X10 Y10.05");
  EXPECT_EQ(state_.Current, NoMovePoint);
  EXPECT_EQ(state_.LastKept, NoMovePoint);
}

TEST_F(TransformLineTest, WithoutRemoveArcsTheLineComesOutByteForByte) {
  for (std::string_view line : {"  G02 X1  Y2 I3 J4  ", "\tG1 X5", "", "(Inside contour)"}) {
    EXPECT_EQ(Transform(line), line);
  }
}

TEST_F(TransformLineTest, ThresholdOfZeroNegativeOrNanMakesNoShortMove) {
  options_.RemoveShortMoves = true;
  for (float min_distance : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    options_.MinDistance = min_distance;
    state_.LastKept = {10, 10};
    EXPECT_EQ(Transform("G1 X10 Y10.05"), "G1 X10 Y10.05") << min_distance;
    EXPECT_EQ(state_.LastKept, (XYPoint{10, ParseSingle("10.05")})) << min_distance;
  }
}

TEST_F(TransformLineTest, InfiniteThresholdWrapsEverythingButStandstill) {
  options_.RemoveShortMoves = true;
  options_.MinDistance = ParseSingle("+Infinity");
  state_.LastKept = {0, 0};
  EXPECT_EQ(Transform("G1 X500 Y500"), "(G1 X500 Y500)");
  EXPECT_EQ(Transform("M5"), "(M5)");
  EXPECT_EQ(Transform("G1 X0 Y0"), "G1 X0 Y0");
}

TEST_F(TransformLineTest, FirstLineOfTheProgramIsMeasuredFromTheOrigin) {
  options_.RemoveShortMoves = true;
  EXPECT_EQ(Transform("G1 X0.05 Y0"), "(G1 X0.05 Y0)");
  EXPECT_EQ(state_.LastKept, (XYPoint{0, 0}));
}

TEST_F(TransformLineTest, ConsecutiveLinesShareTheState) {
  options_.RemoveShortMoves = true;
  state_.LastKept = {10, 10};
  // Short moves in a row are all measured from the same kept point.
  EXPECT_EQ(Transform("G1 X10 Y10.05"), "(G1 X10 Y10.05)");
  EXPECT_EQ(Transform("G1 X10 Y10.09"), "(G1 X10 Y10.09)");
  EXPECT_EQ(Transform("G1 X10 Y10.2"), "G1 X10 Y10.2");
  EXPECT_EQ(Transform("G1 X10 Y10.25"), "(G1 X10 Y10.25)");
  // A line that is no move re-anchors at (1000, 1000); the next move is far away.
  EXPECT_EQ(Transform("M3 S1000"), "M3 S1000");
  EXPECT_EQ(state_.LastKept, NoMovePoint);
  EXPECT_EQ(Transform("G1 X10 Y10.3"), "G1 X10 Y10.3");
  EXPECT_EQ(state_.Current, (XYPoint{10, ParseSingle("10.3")}));
}

TEST_F(TransformLineTest, ReusedOutputHoldsOnlyTheNewLine) {
  options_.RemoveArcs = true;
  options_.RemoveShortMoves = true;
  state_.LastKept = {10, 10};
  EXPECT_EQ(Transform("G1 X10 Y10.05 ; a long line that leaves much text in the buffer"),
            "(G1 X10 Y10.05 ; a long line that leaves much text in the buffer)");
  EXPECT_EQ(Transform("M5"), "M5");
  options_.RemoveArcs = false;
  EXPECT_EQ(Transform(""), "");
}

}  // namespace
}  // namespace tessaro
