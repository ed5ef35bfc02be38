#include "rules/strip_arcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/find_substring.h"
#include "tests/support/text_primitives.h"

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

}  // namespace
}  // namespace tessaro
