#include "conversion/line_transform.h"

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

#include "conversion/parse_single.h"
#include "conversion/text.h"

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
    line.push_back('W');
    line += std::to_string(i);
  }
  return line;
}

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
      {"(Inside contour)", "(Inside contour)"},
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

// Comment words holding an I or J used to be dropped like arc words, which
// turned the rest of a comment into commands ("(DRILL 3/4 CENTER)" became
// "3/4 CENTER)") or emptied slicer comments and thumbnails.
TEST(StripArcsTest, CommentsAreNeverStripped) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"(Inside contour)", "(Inside contour)"},
      {"(DRILL 3/4 CENTER)", "(DRILL 3/4 CENTER)"},
      {"F60 (set feed to 60 IPM)", "F60 (set feed to 60 IPM)"},
      {";TYPE:Internal infill", ";TYPE:Internal infill"},
      {";HEIGHT:0.35", ";HEIGHT:0.35"},
      {"; iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAJ",
       "; iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAJ"},
      {"G2 X1 Y2 I3 J4 (arc  one)", "G1 X1 Y2 (arc  one)"},
      {"G3 X5 Y5 I-5 J0 ; quarter", "G1 X5 Y5 ; quarter"},
      // A comment is one word: cut before and after it, its blanks kept.
      {"X1(c)Y2", "X1 (c) Y2"},
      {"G1 X1;c", "G1 X1 ;c"},
      {"(a)(b)  (c d)", "(a) (b) (c d)"},
      {"G1 X1 (unclosed I J", "G1 X1 (unclosed I J"},
      {"G1 X1 (a) I5 (b)", "G1 X1 (a) (b)"},
      {"(a ; b) I2 ; c (d)", "(a ; b) ; c (d)"},
      // A stray ")" is code, "(" inside a comment is text.
      {"G1 X1 ) J2", "G1 X1 )"},
      {"((I)) I2", "((I) )"},
      // Arc commands in comments stay; a command before a comment is replaced.
      {"G1 X1 (G2 here)", "G1 X1 (G2 here)"},
      {"G2(c) X1 I1", "G1 (c) X1"},
      {"G2 (was G2 ) X1 I1", "G1 (was G2 ) X1"},
      {"(G02 ) G02 X1", "(G02 ) G01 X1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripArcsOf(c.line), c.expected) << "'" << c.line << "'";
  }
}

// An arc turned into a straight move kept its K or R word, which an
// interpreter refuses on a G1 ("R word with no g code that uses it").
TEST(StripArcsTest, ArcLinesLoseTheirKAndRWords) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"G02 X1.5 Z0. R1.5", "G01 X1.5 Z0."},
      {"G03 X7.1 Z-1 I-0.9 K-2.2", "G01 X7.1 Z-1"},
      {"X1 G2 K5", "X1 G1"},
      {"G2 R5 (radius R5)", "G1 (radius R5)"},
      {"G19 G3 Y1 Z2 J0 K1 F100", "G19 G1 Y1 Z2 F100"},
      // No replacement, nothing more dropped: drilling cycles keep their R.
      {"G81 X1 Y1 Z-1 R2", "G81 X1 Y1 Z-1 R2"},
      {"G1 X1 R2", "G1 X1 R2"},
      {"X1 G2", "X1 G2"},
      {"G2X1R2 Y1", "G2X1R2 Y1"},
      {"G2 X1 r2 k3", "G1 X1 r2 k3"},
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

// LinuxCNC's flow keywords hold an I ("IF", "WHILE", "ENDIF") and were
// dropped like arc words: "O107 IF [...]" became "O107 [...]", a second
// subroutine definition, and rs274 refused the program.
TEST(StripArcsTest, ProgramFlowLinesKeepTheirKeywords) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"O107 IF [#<_imperial>]", "O107 IF [#<_imperial>]"},
      {"O107  ENDIF", "O107  ENDIF"},
      {"\tO100 WHILE [#14 LT [#1 - #3]]", "\tO100 WHILE [#14 LT [#1 - #3]]"},
      {"O<down-if> IF [#5070 EQ 0]", "O<down-if> IF [#5070 EQ 0]"},
      {"o101 ELSEIF [#6 GT 0] (next)", "o101 ELSEIF [#6 GT 0] (next)"},
      {"(probe) O<p> CALL [SIN[#1]]", "(probe) O<p> CALL [SIN[#1]]"},
      // Only an O word that begins the code; the rest of the rule stands.
      {"G2 O100 X1 I5", "G1 O100 X1"},
      {"OI J5", ""},
      {"O G2 X1 I1", "O G1 X1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripArcsOf(c.line), c.expected) << "'" << c.line << "'";
  }
}

// The arc rule for lines without comments, composed from the text
// primitives: every non-empty word without I or J, joined by single blanks,
// then the four ReplaceOnce in order; after any replacement, the words that
// begin with K or R dropped.
std::string ReferenceStripArcs(std::string_view line) {
  std::string result;
  const auto fields = static_cast<std::int32_t>(std::count(line.begin(), line.end(), ' ') + 1);
  for (std::int32_t k = 1; k <= fields; ++k) {
    const std::string_view word = ExtractField(line, k, " ");
    if (TextEquals(word, "") || FindSubstring(word, "I") != 0 || FindSubstring(word, "J") != 0) {
      continue;
    }
    result = ConcatText({result, word, " "});
  }
  result = std::string(TrimBoth(result, " "));
  const std::string before = result;
  result = ReplaceOnce(result, "G02 ", "G01 ");
  result = ReplaceOnce(result, "G03 ", "G01 ");
  result = ReplaceOnce(result, "G2 ", "G1 ");
  result = ReplaceOnce(result, "G3 ", "G1 ");
  if (result == before) return result;
  std::string straight;
  const auto words = static_cast<std::int32_t>(std::count(result.begin(), result.end(), ' ') + 1);
  for (std::int32_t k = 1; k <= words; ++k) {
    const std::string_view word = ExtractField(result, k, " ");
    if (word.empty() || word.front() == 'K' || word.front() == 'R') continue;
    straight = ConcatText({straight, straight.empty() ? "" : " ", word});
  }
  return straight;
}

// Lines made of arc commands and their look-alikes, in every order, with
// single and repeated blanks, against the composed rule.
TEST(StripArcsTest, AgreesWithTheRuleComposedFromPrimitives) {
  const std::vector<std::string_view> words = {"G02",   "G03",  "G2",   "G3",  "G0", "G",  "G1",
                                               "G02G2", "G022", "G32",  "g2",  "X1", "I5", "J0",
                                               "K1",    "R2.5", "N1G2", "G3)", "G",  "KR", "r1"};
  std::uint64_t seed = 12345;
  auto next = [&seed](std::size_t bound) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>((seed >> 33) % bound);
  };
  std::string out;
  for (int i = 0; i < 5000; ++i) {
    std::string line;
    const std::size_t count = next(7);
    for (std::size_t w = 0; w < count; ++w) {
      line.append(next(4) == 0 ? 2 : 1, ' ');
      line += words[next(words.size())];
    }
    if (next(3) == 0) line.push_back(' ');
    if (next(2) == 0 && !line.empty()) line.erase(0, 1);
    StripArcs(line, out);
    ASSERT_EQ(out, ReferenceStripArcs(line)) << "'" << line << "'";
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
      // The rounded squares make this exactly 0.1f; unrounded ones would make it short.
      {{0, 0}, "G1 X0.06 Y0.08", "G1 X0.06 Y0.08", {ParseSingle("0.06"), ParseSingle("0.08")}},
      // Exactly StandstillTolerance away is standing still, just above it is short.
      {{0, 0}, "G1 X0.00001 Y0", "G1 X0.00001 Y0", {ParseSingle("0.00001"), 0}},
      {{0, 0}, "G1 X0.0000101 Y0", "(G1 X0.0000101 Y0)", {0, 0}},
      {{10, 10}, "G1 X10 Y10", "G1 X10 Y10", {10, 10}},
      // A line that is no move sits at (1000, 1000).
      {{10, 10}, "M5", "M5", NoMovePoint},
      {{1000, 1000}, "G1 X10 Y10.05", "G1 X10 Y10.05", {10, ParseSingle("10.05")}},
      // A line that is no move is never removed, though it counts as a short
      // move for the kept point.
      {{ParseSingle("1000.05"), 1000}, "M5", "M5", {ParseSingle("1000.05"), 1000}},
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

TEST(ShortMoveThresholdTest, ConvertsInDoubleAndRoundsOnce) {
  const float tenth = ParseSingle("0.1");
  EXPECT_EQ(ShortMoveThreshold(tenth, false), tenth);
  EXPECT_EQ(ShortMoveThreshold(tenth, true), static_cast<float>(static_cast<double>(tenth) / 25.4));
  EXPECT_TRUE(std::isnan(ShortMoveThreshold(std::numeric_limits<float>::quiet_NaN(), true)));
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
