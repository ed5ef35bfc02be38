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
#include "rules/find_substring.h"
#include "tests/support/text_primitives.h"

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

using testing::ConcatText;
using testing::ExtractField;
using testing::ReplaceOnce;
using testing::TextEquals;
using testing::TrimBoth;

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
      // An arc command that ends the code: a full circle ("G2 I5 J0"), or a
      // motion mode set for the lines after it.
      {"G02", "G01"},
      {"G2 I5 J0", "G1"},
      {"X1 G3", "X1 G1"},
      {"(Inside contour)", "(Inside contour)"},
      {"I5 J0", ""},
      {"", ""},
      {"G1 X1 i5 j0", "G1 X1 i5 j0"},
      // Each replacement at most once, in order, and never re-searched.
      {"G02 G02 X1", "G01 G02 X1"},
      {"G02 G2 X1", "G01 G1 X1"},
      // Tabs separate words as blanks do; the kept words are joined by blanks.
      {"G2\tX1 Y2", "G1 X1 Y2"},
      {"G2\tX5 Y5 I1 J1", "G1 X5 Y5"},
      {"G1\tX5\tY5\tI1", "G1 X5 Y5"},
      {"\tG1 X5\t", "G1 X5"},
      {"G1 X5\t(a\tb)", "G1 X5 (a\tb)"},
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
// interpreter refuses on a G1 ("R word with no g code that uses it"), and its
// turn count P ("P word with no G2 G3 G4 ...").
TEST(StripArcsTest, ArcLinesLoseTheirKRAndPWords) {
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
      {"X1 G2", "X1 G1"},
      {"G2X1R2 Y1", "G1X1 Y1"},
      {"G2 X1 r2 k3", "G1 X1 r2 k3"},
      {"G2 I5 J0 P2", "G1"},
      {"G3 X1 Y1 I1 J0 P3 F100", "G1 X1 Y1 F100"},
      // A P without an arc command is a dwell or a tolerance: it stays.
      {"G4 P0.5", "G4 P0.5"},
      {"G64 P0.01", "G64 P0.01"},
      {"G1 X1 P2 I1", "G1 X1 P2"},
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
// a blank after the last, then the four ReplaceOnce in order; after any
// replacement, the words that begin with K, R or P dropped. The packed words
// of the test's vocabulary are rewritten by hand first (their arc pairs are
// always replaced, and they take no part in the ReplaceOnce).
std::string ReferenceStripArcs(std::string_view line) {
  struct Packed {
    std::string_view word, straight;
  };
  static constexpr Packed kPacked[] = {{"G02G2", "\x01G01G1"}, {"N1G2", "\x01N1G1"}};
  std::string result;
  bool packed_arc = false;
  const auto fields = static_cast<std::int32_t>(std::count(line.begin(), line.end(), ' ') + 1);
  for (std::int32_t k = 1; k <= fields; ++k) {
    std::string_view word = ExtractField(line, k, " ");
    for (const Packed& p : kPacked) {
      if (TextEquals(word, p.word)) {
        word = p.straight;  // marked, so that no ReplaceOnce matches in it
        packed_arc = true;
      }
    }
    if (TextEquals(word, "") || FindSubstring(word, "I") != 0 || FindSubstring(word, "J") != 0) {
      continue;
    }
    result = ConcatText({result, word, " "});
  }
  const std::string before = result;
  result = ReplaceOnce(result, "G02 ", "G01 ");
  result = ReplaceOnce(result, "G03 ", "G01 ");
  result = ReplaceOnce(result, "G2 ", "G1 ");
  result = ReplaceOnce(result, "G3 ", "G1 ");
  const bool replaced = result != before || packed_arc;
  result = std::string(TrimBoth(result, " "));
  std::erase(result, '\x01');
  if (!replaced) return result;
  std::string straight;
  const auto words = static_cast<std::int32_t>(std::count(result.begin(), result.end(), ' ') + 1);
  for (std::int32_t k = 1; k <= words; ++k) {
    const std::string_view word = ExtractField(result, k, " ");
    if (word.empty() || word.front() == 'K' || word.front() == 'R' || word.front() == 'P') continue;
    straight = ConcatText({straight, straight.empty() ? "" : " ", word});
  }
  return straight;
}

// Lines made of arc commands and their look-alikes, in every order, with
// single and repeated blanks, against the composed rule.
TEST(StripArcsTest, AgreesWithTheRuleComposedFromPrimitives) {
  const std::vector<std::string_view> words = {"G02",   "G03",  "G2",   "G3",  "G0", "G",  "G1",
                                               "G02G2", "G022", "G32",  "g2",  "X1", "I5", "J0",
                                               "K1",    "R2.5", "N1G2", "G3)", "G",  "KR", "r1",
                                               "P2"};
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

// Packed words ("G3X1Y2I3J4") held an I or J and went whole: the move was
// lost and the next one started from the wrong place.
TEST(StripArcsTest, PackedWordsLoseOnlyTheirArcPairs) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"G3X1Y2I3J4", "G1X1Y2"},
      {"G02X5Y6I1J0F100", "G01X5Y6F100"},
      {"N10G2X1.5Y-2.25I.5J-1.", "N10G1X1.5Y-2.25"},
      {"G2I5J0", "G1"},
      {"G2I5J0P2", "G1"},
      {"G3X1Y2I3J4 (c)", "G1X1Y2 (c)"},
      // Without an arc command only the centre pairs go.
      {"G1X5Y5I1", "G1X5Y5"},
      {"X5I1 J2", "X5"},
      {"I3J4", ""},
      // Once an arc command went, K, R and P go as pairs and as words.
      {"G2X1Y1R5", "G1X1Y1"},
      {"G2X5Y5 R3", "G1X5Y5"},
      {"X5R3 G2 Y1 I1", "X5 G1 Y1"},
      {"G2X1Y1K2P3 F9", "G1X1Y1 F9"},
      {"X5R3 G1 Y1", "X5R3 G1 Y1"},
      // Packed words without arcs stay as written.
      {"G1X5Y5", "G1X5Y5"},
      {"M3S1000", "M3S1000"},
      {"G2.5X1", "G2.5X1"},
      // Not packed: a parameter, an expression, a letter without a number, a
      // lower-case letter. Such a word with an I or J goes as before.
      {"G1X#1I2", ""},
      {"X[1+2]J1", ""},
      {"G2X1I Y1", "Y1"},
      {"G2X1I", ""},
      {"g3x1y2I3", ""},
      {"X1..5I2", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripArcsOf(c.line), c.expected) << "'" << c.line << "'";
  }
}

// A printer's message was read as code: "M117 INFILL G2 I5" became "M117 G2".
TEST(StripArcsTest, PrinterMessagesAreTextToTheEndOfTheLine) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"M117 INFILL G2 I5", "M117 INFILL G2 I5"},
      {"M118 J1 done (yes) ; ok", "M118 J1 done (yes) ; ok"},
      {"M117  \tLayer I  ", "M117 Layer I  "},
      {"M117", "M117"},
      {"M117Hello JJ", "M117 Hello JJ"},
      {"G2 X1 I1 M117 G2 I5", "G1 X1 M117 G2 I5"},
      {"(c) M117 I", "(c) M117 I"},
      // Other words that begin with M117 are no message.
      {"M1170 I5", "M1170"},
      {"M117.5 J1", "M117.5"},
      {"XM117 I5", "XM117"},
      {"M17 I5", "M17"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripArcsOf(c.line), c.expected) << "'" << c.line << "'";
  }
}

TEST(StripArcsTest, ClearsTheReusedOutput) {
  std::string out = "left over from the line before";
  StripArcs("G1 X1", out);
  EXPECT_EQ(out, "G1 X1");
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
