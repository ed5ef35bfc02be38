// Lines holding UTF-8 in the run's one-pass walk: a character in a comment at
// the line's end is only copied, one in the code sends the line to the words;
// either way the walk writes the reference's bytes, on every line path.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../support/line_paths.h"
#include "rules/line_scan.h"
#include "rules/line_transform.h"
#include "rules/line_walk.h"
#include "rules/strip_arcs.h"

namespace tessaro {
namespace {

using testing::FastPaths;

class Utf8Walk : public ::testing::Test {
 protected:
  void TearDown() override { ForceLinePath(initial_); }
  const LinePath initial_ = ActiveLinePath();
};

// `comment`: ScanLine finds the UTF-8 in a comment at the line's end, which
// the masks describe; otherwise it is in the code and the line needs words.
struct Utf8Line {
  std::string text;
  bool comment;
};

// A line of exactly `size` bytes: "G1 X1 Y1 (" filled with 'c' and ending in
// `character` and ")", so that the character's bytes sit just before the end
// of the 64-byte window or of the masked line limit.
std::string CommentLineOf(std::size_t size, std::string_view character) {
  const std::string head = "G1 X1 Y1 (";
  return head + std::string(size - head.size() - character.size() - 1, 'c') +
         std::string(character) + ")";
}

std::vector<Utf8Line> Utf8Lines() {
  std::vector<Utf8Line> lines = {
      {"G1 X-56.350927 Y-40.049339 (Fr\xC3\xA4sen \xC3\x98" "6 au\xC3\x9F" "en)", true},
      {"G2 X1 Y1 I1 J1 (\xE2\x80\x9E" "Typenschild\xE2\x80\x9C)", true},
      {"G1 X0.05 Y0 ; \xC3\xBC" "ber Kante", true},
      {"G3 X1 Y2 I3 J4 ;\xF0\x9F\x98\x80", true},
      {"(\xC3\x84nderung)", true},
      {"G1 X\xC3\x84" "1 Y2", false},
      {"G1 X1\xC3\xA9 Y0.01", false},
      {"G2 X1 Y1 I\xC3\xA4 J1", false},
      {"G1 X0.01\xC2\xA0Y0", false},  // a no-break space is no blank
      {"\xEF\xBB\xBFG1 X0.01 Y0", false},
      {"G1 X1 (\xC3\xA4) Y0.01", false},  // the code goes on after the comment
      {"G02 X1 Y1 R2 K3 \xE2\x82\xAC", false},
      {"M117 Gr\xC3\xBC\xC3\x9F G2 I1", false},
  };
  // Characters of 2, 3 and 4 bytes ending at the 63-byte limit of the masked
  // path and across the 16- and 32-byte steps of the vector classes.
  for (const std::string_view character : {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    for (const std::size_t size : {15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 49u, 62u, 63u}) {
      if (size >= 12 + character.size()) lines.push_back({CommentLineOf(size, character), true});
    }
  }
  return lines;
}

TEST_F(Utf8Walk, Utf8InTheCodeNeedsWordsAndInATrailingCommentDoesNot) {
  for (const Utf8Line& line : Utf8Lines()) {
    ASSERT_LT(line.text.size(), kMaskedLineLimit) << line.text;
    // Followed by high bytes: what lies past the line must not count.
    std::string window = line.text + std::string(kScanWindow, '\xC3');
    for (LinePath path : FastPaths()) {
      ForceLinePath(path);
      const LineMasks masks = ScanLine(window.data(), line.text.size());
      EXPECT_EQ(masks.needs_words, !line.comment) << static_cast<int>(path) << " '" << line.text;
    }
  }
}

// The walk over all the lines, each with both line ends, against the
// reference's TransformLine (or StripArcs) line by line.
TEST_F(Utf8Walk, GivesTheReferenceBytesOnEveryPath) {
  std::string text;
  std::vector<std::string> lines;
  for (const Utf8Line& line : Utf8Lines()) {
    for (const char* end : {"\n", "\r\n"}) {
      text += line.text + end;
      lines.push_back(line.text);
      text += "G1 X0.02 Y0\n";  // a short move after each: the state must follow
      lines.push_back("G1 X0.02 Y0");
    }
  }
  const std::size_t text_size = text.size();
  text.append(kScanWindow, '\0');
  for (int flags = 0; flags < 4; ++flags) {
    RuleOptions options;
    options.RemoveArcs = (flags & 1) != 0;
    options.RemoveShortMoves = (flags & 2) != 0;
    for (const WalkRules rules : {WalkRules::kTracked, WalkRules::kStripOnly}) {
      if (rules == WalkRules::kStripOnly && !options.RemoveArcs) continue;
      std::string expected;
      PositionState reference_state;
      ForceLinePath(LinePath::kReference);
      std::string out;
      for (const std::string& line : lines) {
        if (rules == WalkRules::kTracked) {
          TransformLine(line, options, reference_state, out);
        } else {
          StripArcs(line, out);
        }
        expected += out + "\r\n";
      }
      for (LinePath path : FastPaths()) {
        ForceLinePath(path);
        PositionState state;
        std::string written(text_size * 2 + kWalkLineRoom, '\0');
        const WalkedLines walked = WalkLines({text.data(), text_size}, options, rules, state,
                                             written.data(), written.size());
        EXPECT_EQ(walked.read, text_size);
        EXPECT_EQ(walked.lines, lines.size());
        written.resize(walked.written);
        EXPECT_EQ(written, expected) << "path " << static_cast<int>(path) << ", arcs "
                                     << options.RemoveArcs << ", short moves "
                                     << options.RemoveShortMoves;
      }
    }
  }
}

// A line of 64 bytes or more is the caller's, whatever its last character.
TEST_F(Utf8Walk, StopsBeforeALineAtTheMaskedLimit) {
  for (const std::string_view character : {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    const std::string text = "G1 X1\n" + CommentLineOf(kMaskedLineLimit, character) + "\n" +
                             std::string(kScanWindow, '\0');
    const std::size_t text_size = text.size() - kScanWindow;
    for (LinePath path : FastPaths()) {
      ForceLinePath(path);
      PositionState state;
      std::string written(4 * kWalkLineRoom, '\0');
      const WalkedLines walked =
          WalkLines({text.data(), text_size}, RuleOptions{true, true, 0.1f},
                    WalkRules::kTracked, state, written.data(), written.size());
      EXPECT_EQ(walked.lines, 1u) << static_cast<int>(path);
      EXPECT_EQ(walked.read, 6u) << static_cast<int>(path);
    }
  }
}

}  // namespace
}  // namespace tessaro
