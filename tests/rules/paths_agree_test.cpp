// Every way of computing the line rules gives the same bytes and the same
// state: the masked fast paths (byte by byte, SSE2, AVX2, AVX-512, whichever
// this processor has) against the word-by-word rule built from the text
// primitives, over the shared corpus, generated benchmark G-code, and random
// lines made of the bytes the rules look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "../support/gcode_corpus.h"
#include "../support/line_paths.h"
#include "../support/test_files.h"
#include "bench/cam_mix.h"
#include "bench/gcode_mix.h"
#include "bench/slicer_mix.h"
#include "run/conversion_run.h"
#include "rules/line_scan.h"
#include "rules/line_transform.h"
#include "numbers/parse_single.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using testing::FastPaths;
using testing::PathName;

// Restores the path the process started with, whatever a test forced.
class PathsAgree : public ::testing::Test {
 protected:
  void TearDown() override { ForceLinePath(initial_); }
  const LinePath initial_ = ActiveLinePath();
};

struct RunResult {
  std::string bytes;
  PositionState state;
};

bool SameState(const PositionState& a, const PositionState& b) {
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  return bits(a.Current.X) == bits(b.Current.X) && bits(a.Current.Y) == bits(b.Current.Y) &&
         bits(a.LastKept.X) == bits(b.LastKept.X) && bits(a.LastKept.Y) == bits(b.LastKept.Y) &&
         a.Inches == b.Inches && a.Incremental == b.Incremental;
}

// ConvertLines over `input` through real files, as the window (kCarried) or
// the command line (kThisRunOnly) runs it.
RunResult ConvertWith(LinePath path, const std::string& input, const std::string& output,
                      const ConversionOptions& options,
                      StateLifetime lifetime = StateLifetime::kCarried,
                      std::size_t block = LineReader::kDefaultBlockSize,
                      const TextSplitLimits& split = {}) {
  EXPECT_TRUE(ForceLinePath(path));
  RunResult result;
  LineReader reader(block);
  LineWriter writer;
  EXPECT_TRUE(reader.Open(input));
  EXPECT_TRUE(writer.Create(output));
  ConvertLines(reader, writer, options, result.state, {}, lifetime, split);
  EXPECT_TRUE(writer.Close());
  reader.Close();
  result.bytes = ReadFile(output);
  return result;
}

std::vector<ConversionOptions> OptionSets() {
  std::vector<ConversionOptions> sets;
  for (const char* threshold : {"0.1", "0", "2.5", "1e-5", "+Infinity", "NaN"}) {
    for (int flags = 0; flags < 4; ++flags) {
      ConversionOptions options;
      options.RemoveArcs = (flags & 1) != 0;
      options.RemoveShortMoves = (flags & 2) != 0;
      options.MinDistance = ParseSingle(threshold);
      sets.push_back(options);
    }
  }
  return sets;
}

// The path the process starts with: the fastest this processor has.
const LinePath kStartPath = ActiveLinePath();

// Every text split between the two threads, in pieces of a few lines.
TextSplitLimits SmallSplit() {
  TextSplitLimits split;
  split.lines = 5;
  split.min_text = 1;
  return split;
}

// Converts `input` with every option set on every path and compares each
// result with the reference path's; a run whose state dies with it (the
// command line's, which skips the position when it can) must give the same
// bytes, and so must a run whose texts are split in small pieces.
void ExpectAllPathsAgree(const std::string& input) {
  TempDir dir;
  for (const ConversionOptions& options : OptionSets()) {
    SCOPED_TRACE("arcs " + std::to_string(options.RemoveArcs) + ", short moves " +
                 std::to_string(options.RemoveShortMoves) + ", threshold " +
                 std::to_string(options.MinDistance));
    const RunResult reference = ConvertWith(LinePath::kReference, input, dir / "ref", options);
    for (LinePath path : FastPaths()) {
      const RunResult fast = ConvertWith(path, input, dir / "fast", options);
      const auto differs = std::mismatch(reference.bytes.begin(), reference.bytes.end(),
                                         fast.bytes.begin(), fast.bytes.end());
      ASSERT_TRUE(fast.bytes == reference.bytes)
          << PathName(path) << " differs at byte " << (differs.first - reference.bytes.begin())
          << " of " << input;
      ASSERT_TRUE(SameState(fast.state, reference.state)) << PathName(path);
      const RunResult once =
          ConvertWith(path, input, dir / "once", options, StateLifetime::kThisRunOnly);
      ASSERT_TRUE(once.bytes == reference.bytes) << PathName(path) << ", state for this run only";
      // Split on the path this processor runs only: the split's own tests
      // take every path over generated G-code.
      if (path != kStartPath) continue;
      const RunResult split = ConvertWith(path, input, dir / "split", options,
                                          StateLifetime::kCarried, LineReader::kDefaultBlockSize,
                                          SmallSplit());
      ASSERT_TRUE(split.bytes == reference.bytes) << PathName(path) << ", split in small pieces";
      ASSERT_TRUE(SameState(split.state, reference.state)) << PathName(path);
    }
  }
}

TEST_F(PathsAgree, OnEveryCorpusFile) {
  if (test_corpus::CorpusFiles().empty()) GTEST_SKIP() << test_corpus::NoCorpusMessage();
  for (const std::string& file : test_corpus::CorpusFiles()) {
    SCOPED_TRACE(file);
    // A private copy: a run holds its input exclusively, and other tests (and
    // other programs) read the shared corpus files at the same time.
    TempDir dir;
    WriteFile(dir / "corpus.gcode", ReadFile(file));
    ExpectAllPathsAgree(dir / "corpus.gcode");
  }
}

// The three kinds of generated benchmark file: the mix with both line ends,
// slicer output (";" comments, X.6 numbers, E words) and CAM output (six
// places, tabs, UTF-8 comments, setting lines with X words, chords under the
// threshold), each with one line end, since the kind does not change how
// lines are split.
TEST_F(PathsAgree, OnGeneratedBenchmarkGcode) {
  std::vector<std::string> texts;
  for (const char* eol : {"\n", "\r\n"}) {
    bench::Random random(7);
    bench::Walk walk;
    bench::AppendMixedLines(texts.emplace_back(), 400'000, random, walk, eol);
  }
  bench::SlicerMix(7).Append(texts.emplace_back(), 200'000, "\n");
  bench::CamMix(7).Append(texts.emplace_back(), 200'000, "\r\n");
  TempDir dir;
  for (const std::string& text : texts) {
    WriteFile(dir / "generated.gcode", text);
    ExpectAllPathsAgree(dir / "generated.gcode");
  }
}

// Lines of 0 to 80 bytes (across the 64-byte limit of the masked path) drawn
// from the bytes the rules react to: blanks in runs, at both ends and inside
// words, arc letters, parts of "1 X" and of the arc commands, number syntax,
// comments, K, R, P and Z words, units and distance words, tabs, printer
// messages, packed words, and a multi-byte character.
std::string RandomRuleLines(std::uint64_t seed, int count, std::int64_t max_length = 80) {
  static const std::vector<std::string> pieces = {
      " ",    "  ",      "G",    "1",   "X",        "Y",       "I",     "J",    "0",
      "2",    "3",       "G1 X", "G2 ", "G02 ",     "G3 ",     "G03",   "1 X",  ".",
      "-",    "e",       "E5",   "7",   "12.5",     "0.05",    "N10",   "F300", "(",
      ")",    ";",       "XX",   "YY",  "\xC3\xA9", "nan",     "inf",   "\t",   "99999999",
      "Z",    "Z-1",     "K2",   "R5",  "G20",      "G21",     "(c)",   "; c",  "(I J)",
      "G20 ", "G21(mm)", "X 5",  "R",   "K",        "O100 IF", "o<s> ", "\tO1 ",
      "M117 ", "M118",   "M11",  "P2",  "G91 ",     "G90",     "G90.1", "G3X1Y2I3J4",
      "X1E1", "G2I5J0",  "R3X5", "X5G2", "G02X5Y6I1J0F100"};
  bench::Random random(seed);
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::size_t length = static_cast<std::size_t>(random.Below(max_length + 1));
    std::string line;
    while (line.size() < length) {
      line +=
          pieces[static_cast<std::size_t>(random.Below(static_cast<std::int64_t>(pieces.size())))];
    }
    if (random.Below(3) == 0) {
      // Code and one comment to the end of the line, the shape the masked
      // path takes without falling back to the word-by-word rule.
      static const std::vector<std::string> comments = {
          "(c)", ";c", " ; G2 I1 X5", "(G1 X1 Y1 Z2 (", "(unclosed G20", "()", ";", "(R2 K3) "};
      std::erase_if(line, [](char c) { return c == '(' || c == ';'; });
      line += comments[static_cast<std::size_t>(
          random.Below(static_cast<std::int64_t>(comments.size())))];
    }
    text += line + "\n";
  }
  return text;
}

TEST_F(PathsAgree, OnRandomLinesOfTheBytesTheRulesReadAndAcrossTheMaskedLimit) {
  TempDir dir;
  WriteFile(dir / "random.gcode", RandomRuleLines(11, 20'000));
  ExpectAllPathsAgree(dir / "random.gcode");
}

// Lines of up to 1500 bytes, which the fast paths convert in passes over the
// line rather than word by word: arc commands, K and R words and units words
// far apart, a "1 X" or the number after the first X or Y cut by a comment
// ("1(c) X", "X1(c)2"), numbers of more than 16 bytes.
// The lines whose rules carry a mode to the next line (G91, G90) or leave
// the one-pass walk for the words (a printer message), and those the walk
// keeps with new readings (tabs, packed words, no point after a comment), at
// every position around the edges where a run hands lines on: the end of a
// reader block (64 bytes, and the real 256 KiB) and the end of the walk's
// 16 KiB of output room. Fillers of 8 bytes ("G1 X1 Y1", 10 written) put the
// lines there.
TEST_F(PathsAgree, ModeAndWordLinesAtEveryPositionAroundTheRunsEdges) {
  const std::string core =
      "G91\nG1 X0.01 Y0\nM117 G2 I5 G1 X0.02\nG2\tX5 Y5 I1 J1\nG3X1Y2I3J4\nG90\n"
      "G1 X0.03 Y0\n(c)\nG1 X1000 Y1000.05\nG1 X1000 Y1000.1\n";
  // Its lines with both rules: the increments and the moves after G90 and
  // after the comment kept, the last move short.
  constexpr std::string_view kBothRulesCore =
      "G91\r\nG1 X0.01 Y0\r\nM117 G2 I5 G1 X0.02\r\nG1 X5 Y5\r\nG1X1Y2\r\nG90\r\n"
      "G1 X0.03 Y0\r\n(c)\r\nG1 X1000 Y1000.05\r\n(G1 X1000 Y1000.1)\r\n";
  constexpr std::size_t kFillerBytes = 9;  // "G1 X1 Y1\n"
  constexpr std::size_t kRoomLines = 16 * 1024 / 10;  // the walk's output room, in fillers
  struct Edge {
    std::size_t block;
    std::size_t fillers_from;
  };
  const Edge edges[] = {{64, 0},
                        {LineReader::kDefaultBlockSize, kRoomLines - 14},
                        {LineReader::kDefaultBlockSize,
                         LineReader::kDefaultBlockSize / kFillerBytes - 14}};
  std::vector<ConversionOptions> option_sets(3);
  for (std::size_t i = 0; i < option_sets.size(); ++i) {
    option_sets[i].RemoveArcs = i != 1;
    option_sets[i].RemoveShortMoves = i != 0;
    option_sets[i].MinDistance = ParseSingle("0.1");
  }
  TempDir dir;
  for (const Edge& edge : edges) {
    for (std::size_t fillers = edge.fillers_from; fillers < edge.fillers_from + 20; ++fillers) {
      std::string text;
      for (std::size_t i = 0; i < fillers; ++i) text += "G1 X1 Y1\n";
      text += core;
      WriteFile(dir / "edge.gcode", text);
      for (const ConversionOptions& options : option_sets) {
        SCOPED_TRACE("block " + std::to_string(edge.block) + ", " + std::to_string(fillers) +
                     " fillers, arcs " + std::to_string(options.RemoveArcs) + ", short moves " +
                     std::to_string(options.RemoveShortMoves));
        const RunResult reference = ConvertWith(LinePath::kReference, dir / "edge.gcode",
                                                dir / "ref", options, StateLifetime::kCarried,
                                                edge.block);
        if (options.RemoveArcs && options.RemoveShortMoves) {
          ASSERT_TRUE(reference.bytes.ends_with(kBothRulesCore)) << reference.bytes.substr(
              reference.bytes.size() - std::min(reference.bytes.size(), std::size_t{200}));
        }
        for (LinePath path : FastPaths()) {
          const RunResult fast = ConvertWith(path, dir / "edge.gcode", dir / "fast", options,
                                             StateLifetime::kCarried, edge.block);
          ASSERT_TRUE(fast.bytes == reference.bytes) << PathName(path);
          ASSERT_TRUE(SameState(fast.state, reference.state)) << PathName(path);
        }
      }
    }
  }
}

TEST_F(PathsAgree, OnRandomLongLines) {
  TempDir dir;
  WriteFile(dir / "long.gcode", RandomRuleLines(13, 600, 1500));
  ExpectAllPathsAgree(dir / "long.gcode");
}

// TransformLine itself (a caller's line, not the reader's padded buffer).
TEST_F(PathsAgree, TransformLineOnACallersLine) {
  const std::string text = RandomRuleLines(12, 5'000) + RandomRuleLines(14, 300, 1500);
  for (const ConversionOptions& options : OptionSets()) {
    PositionState reference_state;
    std::vector<PositionState> fast_states(FastPaths().size());
    std::string reference, fast;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
      // An exact-size heap copy, so a read past the line's end is a fault under ASan.
      const std::string line = text.substr(begin, end - begin);
      ForceLinePath(LinePath::kReference);
      TransformLine(line, options, reference_state, reference);
      for (std::size_t p = 0; p < FastPaths().size(); ++p) {
        ForceLinePath(FastPaths()[p]);
        TransformLine(line, options, fast_states[p], fast);
        ASSERT_EQ(fast, reference) << PathName(FastPaths()[p]) << " on '" << line << "'";
        ASSERT_TRUE(SameState(fast_states[p], reference_state)) << line;
      }
    }
  }
}

// Long lines (64 bytes and more) whose rule-relevant parts meet comments or
// each other in the ways the passes over a long line treat apart: a "1 X"
// cut by comments at each of its two joins, the number after the first X or
// Y cut by a comment or longer than 16 bytes or a special word, an arc command
// as the last word, before a comment or split by one, K and R words with and
// without an arc command, parentheses in code and in dropped words, units
// words in a line that begins with an O word. Each is tried with the padding
// in front, behind, and as a long comment between, so that every part lands
// both before and after the other parts.
TEST_F(PathsAgree, LongLinesWhosePartsMeetComments) {
  const std::vector<std::string> cores = {
      "G1(c) X0.05 Y0.02",  "G1 (c)X0.05",          "G1(a) (b)X0.05 Y0",  "G1 X0(a).05 Y0(b).01",
      "G1 X(a)0.03 Y0.01",  "G1 X-(a)1e(b)-2 Y0",   "G1 X0.000000000000000000001(a)1",
      "G1 Xnan Y0",         "G1 X+Infinity",        "G1 X NaN",           "G1 X 0.05 Y\t0.01",
      "G2 X1 Y1 I1 J1 R5 K3", "G02(c) X1 R2 K0",    "XG2 G3 G02 G03 K1 R1 X2", "X1 G2",
      "X1 G2 (c)",          "X1 G2(c) K1",          "G0(c)2 X1 R1",       "G1 X0.01 ) K1 G2 Y0",
      "G1 X0.01 Y0 K)1 G3 R1", "G1 X0.01 Y0 K)1 R1", "O100 IF G20 X1 I2", "\tO<s> G21 X1 J2",
      "G20 G1 X0.001", "G21 G1 X0.04 Y0.03 I1", "G1  X0.02   Y0.01  ", " G1 X0.02;c G2 ",
      "M117 G2 I5 G1 X0.01", "G1 X0.01 M118 G91 J1", "G3X1Y2I3J4 R2", "G2\tX5 Y5 I1 J1",
      "G91 G1 X0.01", "G90.1 G1 X0.01", "G1 X1E1 Y0.01", "G2 I5 J0 P2", "X5R3 G2 Y1",
      "G02X5Y6I1J0F100", "G1 X0.02 Y0 G2",
  };
  const std::string pad_words = "N10 F300 E5 S200 T1 M3 N20 F400 E6 S300 T2 M4 N30 F500 E7 S400";
  std::string pad_comment(72, 'c');  // "(" + 70 c + ")", built so that mingw's GCC 12 sees no overlap
  pad_comment.front() = '(';
  pad_comment.back() = ')';
  std::vector<std::string> lines;
  for (const std::string& core : cores) {
    lines.push_back(pad_words + " " + core);
    lines.push_back(core + " " + pad_words);
    lines.push_back(pad_comment + core);
    lines.push_back(core + pad_comment);
    const std::size_t middle = core.find(' ');
    if (middle != std::string::npos) {
      lines.push_back(core.substr(0, middle) + pad_comment + core.substr(middle));
    }
  }
  // Words one blank apart, which the fast paths hand on as they stand, and the
  // pieces that make them be looked at word by word, at every offset of the
  // 16-byte steps that look for those: two blanks, an arc or units command
  // (G2, G02, G21), a G0 move, an arc letter, a parenthesis.
  const std::string plain = "N1 F2 E3 S4 T5 N6 F7 E8 S9 T1 N2 F3 E4 S5 T6 N7 F8 E9 S1 T2 N3 F4";
  lines.push_back(plain);
  lines.push_back(" " + plain + " G1 X0.01 Y0.01 ");
  for (const char* piece : {"  ", "G2 X1 ", "G02 X1 ", "G21 ", "G0 X1 ", "G1 X1 ", "I1 ", ") ",
                            "M117 ", "\t", "G91 ", "G2X1 ", "M1 "}) {
    for (std::size_t at = 0; at <= 34; ++at) {
      lines.push_back(plain);
      lines.back().insert(at, piece);
    }
  }
  for (const ConversionOptions& options : OptionSets()) {
    PositionState reference_state;
    std::vector<PositionState> fast_states(FastPaths().size());
    std::string reference, fast;
    for (const std::string& line : lines) {
      ASSERT_GE(line.size(), kMaskedLineLimit) << line;
      ForceLinePath(LinePath::kReference);
      TransformLine(line, options, reference_state, reference);
      for (std::size_t p = 0; p < FastPaths().size(); ++p) {
        ForceLinePath(FastPaths()[p]);
        TransformLine(line, options, fast_states[p], fast);
        ASSERT_EQ(fast, reference) << PathName(FastPaths()[p]) << " on '" << line << "'";
        ASSERT_TRUE(SameState(fast_states[p], reference_state)) << line;
      }
    }
  }
}

// The fast paths decide a short move from the sum of squares against bounds
// found once per threshold; at the rounding edges of the square root that must
// agree with comparing the rounded distance, ulp by ulp.
TEST_F(PathsAgree, ShortMoveDecisionAtTheEdgesOfTheThreshold) {
  const std::vector<float> thresholds = {ParseSingle("0.1"),
                                         ParseSingle("1e-5"),
                                         StandstillTolerance,
                                         1.0f,
                                         3.0f,
                                         std::numeric_limits<float>::denorm_min(),
                                         1e30f};
  for (float threshold : thresholds) {
    ConversionOptions options;
    options.RemoveShortMoves = true;
    options.MinDistance = threshold;
    for (float edge : {threshold, StandstillTolerance}) {
      float x = edge;
      for (int i = 0; i < 40; ++i) x = std::nextafter(x, 0.0f);
      for (int step = 0; step < 80; ++step, x = std::nextafter(x, 1e38f)) {
        // On an axis, and across a 3-4-5 diagonal of about the same length.
        const std::vector<XYPoint> points = {{x, 0.0f}, {x * 0.6f, x * 0.8f}};
        for (const XYPoint& point : points) {
          char line[96];
          std::snprintf(line, sizeof line, "G1 X%.9g Y%.9g", static_cast<double>(point.X),
                        static_cast<double>(point.Y));
          std::string reference, fast;
          PositionState reference_state;
          ForceLinePath(LinePath::kReference);
          TransformLine(line, options, reference_state, reference);
          for (LinePath path : FastPaths()) {
            PositionState fast_state;
            ForceLinePath(path);
            TransformLine(line, options, fast_state, fast);
            ASSERT_EQ(fast, reference) << PathName(path) << " threshold " << threshold;
            ASSERT_TRUE(SameState(fast_state, reference_state)) << line;
          }
        }
      }
    }
  }
}

// Coordinate words at the edges of the eight-byte reading: every length up
// to 10 bytes, the point anywhere, signs, 2^24 around the digit limit, words
// that are no number, and a word that ends where the 64-byte window does.
TEST_F(PathsAgree, CoordinateWordsAtTheEdgesOfTheEightByteReading) {
  const std::vector<std::string> words = {
      "0",        "7",         "-5",        "+5",        ".",         "-",         "+",
      "-.",       ".5",        "5.",        "-.5",       "12.345",    "1234567.",  ".1234567",
      "12345678", "1234567.8", "16777215",  "16777216",  "1677721.6", "1677721.5", "167772.16",
      "99999999", "123456789", "1.2345678", "0.0000001", "-0.000",    "1..2",      "1.2.3",
      "12a",      "a12",       "1e5",       "1E-2",      "XX5",       "YY5",       "1-2",
      "1 ",       "0x1A",      "nan",       "\xC3\xA9",  "5\xC3\xA9", "-16777215", "4294967.2"};
  ConversionOptions options;
  options.RemoveShortMoves = true;
  for (std::size_t shift = 0; shift < 60; shift += 7) {
    for (const std::string& x : words) {
      for (const std::string& y : {std::string("1.5"), x}) {
        const std::string line = "G1 X" + x + " Y" + y + " " + std::string(shift, 'F');
        // And the Y word at every offset near the end of the line's 64-byte window.
        std::vector<std::string> texts = {line, std::string(shift, 'N') + line};
        const std::size_t room = kMaskedLineLimit - 1 - std::string("G1 X Y").size();
        for (std::size_t filler = room > 10 + y.size() ? room - 10 - y.size() : 0;
             shift == 0 && filler + y.size() <= room; ++filler) {
          texts.push_back("G1 X" + std::string(filler, '1') + " Y" + y);
        }
        for (const std::string& text : texts) {
          if (text.size() >= kMaskedLineLimit) continue;
          std::string reference, fast;
          PositionState reference_state;
          ForceLinePath(LinePath::kReference);
          TransformLine(text, options, reference_state, reference);
          for (LinePath path : FastPaths()) {
            PositionState fast_state;
            ForceLinePath(path);
            TransformLine(text, options, fast_state, fast);
            ASSERT_EQ(fast, reference) << PathName(path) << " on '" << text << "'";
            ASSERT_TRUE(SameState(fast_state, reference_state))
                << PathName(path) << " on '" << text << "'";
          }
        }
      }
    }
  }
}

TEST_F(PathsAgree, UnsupportedPathIsRefusedAndChangesNothing) {
  for (LinePath path : {LinePath::kAvx2, LinePath::kAvx512}) {
    if (LinePathSupported(path)) continue;
    const LinePath before = ActiveLinePath();
    EXPECT_FALSE(ForceLinePath(path));
    EXPECT_EQ(ActiveLinePath(), before);
  }
}

}  // namespace
}  // namespace tessaro
