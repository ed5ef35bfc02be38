#include "rules/line_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/parse_single.h"

// Counts heap allocations, so that a test can show that the per-line path
// makes none. GCC 12, inlining these into callers, takes the free() of a
// block from this operator new for a mismatched pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::size_t allocation_count = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocation_count;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace tessaro {
namespace {

TEST(ReadMovePointTest, ReadsXAndYByTheirLettersInTheCodeOfMarkedLines) {
  struct Case {
    std::string_view line;
    XYPoint expected;
  };
  const std::vector<Case> cases = {
      {"G1 X10 Y20 F300", {10.0f, 20.0f}},
      {"G01 X-1.5 Y2", {-1.5f, 2.0f}},
      {"G1 X10 F300", {10.0f, 0.0f}},
      {"G1 X10", {10.0f, 0.0f}},
      {"G1 X0.1 Y0", {ParseSingle("0.1"), 0.0f}},
      // By letter, not by word position: numbered lines, packed words, blanks
      // after the letter, and words in any order.
      {"N20 G1 X5 Y5", {5.0f, 5.0f}},
      {"N7 G01 X10Y10.05", {10.0f, ParseSingle("10.05")}},
      {"G1 X 1.5 Y -2", {1.5f, -2.0f}},
      {"G1 X3 F300 Y4", {3.0f, 4.0f}},
      {"G1 X1 Y2 Y3", {1.0f, 2.0f}},
      {"G1 XX7 YY8", {0.0f, 0.0f}},
      // The marker anywhere in the code makes a move.
      {"M201 X500 Y600", {500.0f, 600.0f}},
      // Comments are never read: not for the marker, not for the numbers.
      {"G0 X3 Y4 (was G1 X)", NoMovePoint},
      {"(G1 X5 Y5)", NoMovePoint},
      {";G1 X5 Y5", NoMovePoint},
      {"G1 X5 ; Y9", {5.0f, 0.0f}},
      {"G1 X5 (Y9) Y7", {5.0f, 7.0f}},
      {"G1 X1(c)Y2", {1.0f, 2.0f}},
      // The code around a comment joins as the interpreter reads it.
      {"G1(c) X5 Y1", {5.0f, 1.0f}},
      {"G0 X10 Y10", NoMovePoint},
      {"G1 Y5 X3", NoMovePoint},
      {"g1 x10 y10", NoMovePoint},
      {"G1X10Y10", NoMovePoint},
      {"G02 X10 Y10 I5 J0", NoMovePoint},
      {"", NoMovePoint},
      // G-code has no exponent: an E after the number is the next word (a
      // printer's extruder), so "X1E1" is X 1.
      {"G1 X1E1 Y2", {1.0f, 2.0f}},
      {"G1 X1e1", {1.0f, 0.0f}},
      {"G1 X5 Y-1.01e-05", {5.0f, ParseSingle("-1.01")}},
      // A tab is no blank for the marker; a message's text is no code.
      {"G1\tX5 Y5", NoMovePoint},
      {"M117 G1 X5 Y5", NoMovePoint},
      {"G1 X5 Y5 M117 Y9", {5.0f, 5.0f}},
      {"G1 X5 M118 Y9", {5.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const XYPoint point = ReadMovePoint(c.line);
    EXPECT_EQ(point, c.expected) << "'" << c.line << "' gave (" << point.X << ", " << point.Y
                                 << ")";
  }
}

class TransformLineTest : public ::testing::Test {
 protected:
  // Transforms `line` with the fixture's options and state into the one reused buffer.
  std::string Transform(std::string_view line) {
    TransformLine(line, options_, state_, out_);
    return out_;
  }

  RuleOptions options_ = [] {
    RuleOptions options;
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
      // The rounded squares make this exactly 0.1f; unrounded ones would make it short.
      {{0, 0}, "G1 X0.06 Y0.08", "G1 X0.06 Y0.08", {ParseSingle("0.06"), ParseSingle("0.08")}},
      // Exactly StandstillTolerance away is standing still, just above it is short.
      {{0, 0}, "G1 X0.00001 Y0", "G1 X0.00001 Y0", {ParseSingle("0.00001"), 0}},
      {{0, 0}, "G1 X0.0000101 Y0", "(G1 X0.0000101 Y0)", {0, 0}},
      {{10, 10}, "G1 X10 Y10", "G1 X10 Y10", {10, 10}},
      // A line that is no move leaves no point: the move after it is never short.
      {{10, 10}, "M5", "M5", NoMovePoint},
      {NoMovePoint, "G1 X10 Y10.05", "G1 X10 Y10.05", {10, ParseSingle("10.05")}},
      {{ParseSingle("1000.05"), 1000}, "M5", "M5", NoMovePoint},
      // A router bed of a metre: X1000 Y1000 is a place like any other.
      {NoMovePoint, "G1 X1000 Y1000.08", "G1 X1000 Y1000.08", {1000, ParseSingle("1000.08")}},
      {{1000, 1000}, "G1 X1000 Y1000.08", "(G1 X1000 Y1000.08)", {1000, 1000}},
      // Packed words are read by their letters.
      {{10, 10}, "N7 G01 X10Y10.05", "(N7 G01 X10Y10.05)", {10, 10}},
      // A move with Z (a plunge or a lift) is never removed; the kept point
      // follows the rule all the same.
      {{10, 10}, "G1 X10.05 Y10 Z-1", "G1 X10.05 Y10 Z-1", {10, 10}},
      {{10, 10}, "G1 X10.05 Y10 (Z-1)", ";G1 X10.05 Y10 (Z-1)", {10, 10}},
      // Comments do not nest: a line holding a parenthesis goes behind ";".
      {{10, 10}, "G1 X10.05 Y10 (tiny)", ";G1 X10.05 Y10 (tiny)", {10, 10}},
      {{10, 10}, "G1 X10.05 Y10 ; tiny", "(G1 X10.05 Y10 ; tiny)", {10, 10}},
      {{10, 10}, "G1 X10.05 Y10 )", ";G1 X10.05 Y10 )", {10, 10}},
      {{10, 10}, "(G1 X10.05 Y10)", "(G1 X10.05 Y10)", NoMovePoint},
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
  EXPECT_EQ(Transform("G1 X10 Y10.05 I5 (Inner)"), ";G1 X10 Y10.05 (Inner)");
  EXPECT_EQ(Transform("G1 X10 Y10.05 I5 ; inner"), "(G1 X10 Y10.05 ; inner)");
  // The stripped text decides the form: the word with ")" was an arc word.
  EXPECT_EQ(Transform("G1 X10 Y10.05 I)"), "(G1 X10 Y10.05)");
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
  EXPECT_EQ(Transform("M5"), "M5");
  EXPECT_EQ(Transform("G1 X0 Y0"), "G1 X0 Y0");
}

// In an inch program a threshold of 0.1 counted as 0.1 inch, so most of the
// moves of a real G20 file became comments.
TEST_F(TransformLineTest, InchProgramsMeasureTheThresholdInInches) {
  options_.RemoveShortMoves = true;
  EXPECT_EQ(Transform("G20"), "G20");
  EXPECT_TRUE(state_.Inches);
  EXPECT_EQ(Transform("G1 X0 Y0"), "G1 X0 Y0");
  EXPECT_EQ(Transform("G1 X0.003 Y0"), "(G1 X0.003 Y0)");  // 0.0762 mm
  EXPECT_EQ(Transform("G1 X0.004 Y0"), "G1 X0.004 Y0");    // 0.1016 mm
  EXPECT_EQ(Transform("G90 G21 (back to mm)"), "G90 G21 (back to mm)");
  EXPECT_FALSE(state_.Inches);
  EXPECT_EQ(Transform("G1 X0.004 Y0"), "G1 X0.004 Y0");
  EXPECT_EQ(Transform("G1 X0.05 Y0"), "(G1 X0.05 Y0)");
}

TEST_F(TransformLineTest, OnlyG20AndG21CodeWordsSwitchTheUnits) {
  struct Case {
    std::string_view line;
    bool inches_after;  // starting from millimetres
  };
  const std::vector<Case> cases = {
      {"G20", true},          {"N5 G20 G90", true}, {"G20X1", true},  {"G20.1", true},
      {"G21 G20", true},      {"G20 G21", false},   {"G200", false},  {"G2 0", false},
      {"g20", false},         {"(G20)", false},     {"; G20", false}, {"G90G20", false},
      {"G1 X1 (c)G20", true}, {"M20", false},       {"XG20", false},
  };
  for (const Case& c : cases) {
    state_ = PositionState{};
    Transform(c.line);
    EXPECT_EQ(state_.Inches, c.inches_after) << "'" << c.line << "'";
  }
  state_.Inches = true;
  Transform("G1 X1 Y1");
  EXPECT_TRUE(state_.Inches) << "the mode carries over to the next line";
}

TEST_F(TransformLineTest, OnlyG90AndG91CodeWordsSwitchTheDistanceMode) {
  struct Case {
    std::string_view line;
    bool incremental_after;  // starting from absolute
  };
  const std::vector<Case> cases = {
      {"G91", true},         {"N5 G91 G1 X1", true}, {"G91G1X1", true},      {"G90 G91", true},
      {"G91 G90", false},    {"G91.1", false},       {"G90.1 G91", true},    {"G910", false},
      {"g91", false},        {"(G91)", false},       {"; G91", false},       {"M117 G91", false},
      {"G1 X1 (c)G91", true}, {"XG91", false},       {"G1\tG91", true},
  };
  for (const Case& c : cases) {
    state_ = PositionState{};
    Transform(c.line);
    EXPECT_EQ(state_.Incremental, c.incremental_after) << "'" << c.line << "'";
  }
}

// In G91 the moves are increments, and the second 10 mm move of "G91",
// "G1 X10 Y0", "G1 X10.05 Y0" was read as 0.05 mm from the first: removed,
// it shifted every move after it.
TEST_F(TransformLineTest, IncrementalProgramsHaveNoShortMoves) {
  options_.RemoveShortMoves = true;
  struct Step {
    std::string_view line;
    std::string_view expected;
  };
  const std::vector<Step> steps = {
      {"G1 X10 Y0", "G1 X10 Y0"},
      {"G91", "G91"},
      {"G1 X10 Y0", "G1 X10 Y0"},
      {"G1 X10.05 Y0", "G1 X10.05 Y0"},
      {"G1 X0.01 Y0", "G1 X0.01 Y0"},
      {"G90.1 G1 X0.01 Y0", "G90.1 G1 X0.01 Y0"},  // the arc centre mode changes nothing
      // Back in G90 the first move is measured from no point, the next from it.
      {"G90 G1 X10.02 Y0", "G90 G1 X10.02 Y0"},
      {"G1 X10.05 Y0", "(G1 X10.05 Y0)"},
      // The mode switches before the line is measured.
      {"G91 G1 X0.01 Y0", "G91 G1 X0.01 Y0"},
      {"G1 X0.01 Y0 G90", "G1 X0.01 Y0 G90"},
      {"G1 X0.02 Y0", "(G1 X0.02 Y0)"},
      {"G1 X5 Y0", "G1 X5 Y0"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Transform(step.line), step.expected) << "'" << step.line << "'";
  }
  Transform("G91");
  Transform("G1 X1 Y1");
  EXPECT_TRUE(state_.Incremental) << "the mode carries over to the next line";
  EXPECT_EQ(state_.Current, NoMovePoint);
  EXPECT_EQ(state_.LastKept, NoMovePoint);
}

// After a comment or an M-code the point to measure from was (1000, 1000),
// so a long move that ended near X1000 Y1000 became a comment.
TEST_F(TransformLineTest, AMoveAfterALineThatIsNoMoveIsNeverShort) {
  options_.RemoveShortMoves = true;
  for (std::string_view line : {"G21 G90", "G1 X100 Y100", "(Kontur 2)"}) {
    EXPECT_EQ(Transform(line), line);
  }
  EXPECT_EQ(Transform("G1 X1000 Y1000.08"), "G1 X1000 Y1000.08");
  EXPECT_EQ(Transform("G1 X1000 Y1000.1"), "(G1 X1000 Y1000.1)");
  EXPECT_EQ(Transform("M5"), "M5");
  EXPECT_EQ(Transform("G1 X10 Y10"), "G1 X10 Y10");
  EXPECT_EQ(Transform("G1 X10 Y10.05"), "(G1 X10 Y10.05)");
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
  // A line that is no move leaves no point; the next move is kept.
  EXPECT_EQ(Transform("M3 S1000"), "M3 S1000");
  EXPECT_EQ(state_.LastKept, NoMovePoint);
  EXPECT_EQ(Transform("G1 X10 Y10.3"), "G1 X10 Y10.3");
  EXPECT_EQ(state_.Current, (XYPoint{10, ParseSingle("10.3")}));
}

TEST_F(TransformLineTest, MakesNoAllocationOnceTheOutputHasGrown) {
  options_.RemoveArcs = true;
  options_.RemoveShortMoves = true;
  const std::vector<std::string_view> lines = {
      "G1 X12.345 Y67.89 F1200",    "G1 X12.35 Y67.9", "G2 X10 Y20 I5 J0",
      "(Inside contour)",           "N10 G1 X1 Y2",    "",
      "G1 X100.123 Y80.456 E1.2345"};
  out_.reserve(64);
  const std::size_t before = allocation_count;
  for (int round = 0; round < 3; ++round) {
    for (std::string_view line : lines) TransformLine(line, options_, state_, out_);
  }
  EXPECT_EQ(allocation_count, before);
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
