// The tracked run on two threads: the second thread prepares the rest of each
// text while this one walks its first part, then this one joins the rest in
// order. Every line must come out as the single-threaded reference writes it,
// and the state must end the same, wherever the split, the second thread's
// piece, the reader's block and the writer's room cut the lines, from a file
// and from a pipe.

#include "run/text_split.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../support/line_paths.h"
#include "../support/pipe_feed.h"
#include "../support/test_files.h"
#include "bench/gcode_mix.h"
#include "numbers/parse_single.h"
#include "rules/line_scan.h"
#include "rules/prepared_lines.h"
#include "run/conversion_run.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

using testing::ReadFile;
using testing::Source;
using testing::SourceName;
using testing::TempDir;
using testing::TestInput;

struct RunResult {
  std::string bytes;
  PositionState state;
  std::int64_t lines = 0;
};

// The path this processor runs, before any test forces one.
const LinePath kFastestPath = ActiveLinePath();

// How one run is made; the defaults are the window's run with real sizes.
struct RunSetup {
  LinePath path = kFastestPath;
  Source source = Source::kFile;
  std::size_t block = LineReader::kDefaultBlockSize;
  TextSplitLimits split;
  StateLifetime lifetime = StateLifetime::kCarried;
};

// Restores the path the process started with, whatever a test forced.
class TextSplitRun : public ::testing::Test {
 protected:
  void TearDown() override { ForceLinePath(kFastestPath); }

  static RunResult Convert(const std::string& program, const ConversionOptions& options,
                           const RunSetup& setup) {
    EXPECT_TRUE(ForceLinePath(setup.path));
    TempDir dir;
    // Blocks this small read ahead too, so that the reader swaps its buffers
    // between the texts it hands out.
    LineReader reader(setup.block, LineReader::ReadAhead::kAnyBlock);
    const TestInput input(reader, setup.source, program, dir / "in.gcode");
    EXPECT_TRUE(input.opened());
    LineWriter writer;
    EXPECT_TRUE(writer.Create(dir / "out.gcode"));
    RunResult result;
    result.lines =
        ConvertLines(reader, writer, options, result.state, {}, setup.lifetime, setup.split);
    EXPECT_TRUE(writer.Close());
    reader.Close();
    result.bytes = ReadFile(dir / "out.gcode");
    return result;
  }

  static RunResult Reference(const std::string& program, const ConversionOptions& options) {
    RunSetup setup;
    setup.path = LinePath::kReference;
    return Convert(program, options, setup);
  }

  static void ExpectSame(const RunResult& reference, const RunResult& split) {
    ASSERT_EQ(split.lines, reference.lines);
    if (split.bytes != reference.bytes) {
      std::size_t at = 0;
      while (at < split.bytes.size() && at < reference.bytes.size() &&
             split.bytes[at] == reference.bytes[at]) {
        ++at;
      }
      const std::size_t from = at < 40 ? 0 : at - 40;
      FAIL() << "differs at byte " << at << ": reference \"" << reference.bytes.substr(from, 80)
             << "\", split \"" << split.bytes.substr(from, 80) << "\"";
    }
    EXPECT_TRUE(split.state == reference.state);
  }
};

ConversionOptions Options(bool arcs, bool short_moves) {
  ConversionOptions options;
  options.RemoveArcs = arcs;
  options.RemoveShortMoves = short_moves;
  options.MinDistance = ParseSingle("0.1");
  return options;
}

// The window's runs (the state carried, so every option walks the tracked
// lines) and the command line's -a -s.
std::vector<std::pair<ConversionOptions, StateLifetime>> RunKinds() {
  return {{Options(true, true), StateLifetime::kCarried},
          {Options(false, true), StateLifetime::kCarried},
          {Options(true, false), StateLifetime::kCarried},
          {Options(true, true), StateLifetime::kThisRunOnly}};
}

// Every kind of line the two threads treat apart: modes that carry to the
// next line (G91, G90, G20, G21), a printer message and code after a comment
// (converted whole on the joining thread), a tab and an arc, short moves
// plain, with a parenthesis and with a Z, a line of 64 bytes or more, CR LF
// and CR ends, an empty line, a line with UTF-8 and one whose byte the
// reader repairs (which it hands out alone).
constexpr std::string_view kCore =
    "G91\nG1 X0.01 Y0\nG90\nM117 G2 I5 G1 X0.02\nG1 X1 (c) Y2\nG2\tX5 Y5 I1 J1\n"
    "G20\nG1 X5 Y5\nG1 X5.05 Y5\nG21 G1 X5.06 Y5\nG1 X1000 Y1000.05\nG1 X1000 Y1000.1\n"
    "G1 X1000.02 Y1000.1 (ok)\nG1 X1000.03 Y1000.1 Z1\n"
    "G1 X1000.04 Y1000.1 ; a comment long enough to pass sixty-four bytes\n"
    "G1 X1000.05 Y1000.1\r\nG1 X1000.06 Y1000.1\r\n\nG0 Z1 (Fr\xc3\xa4sen)\nG1 X1000.07 Y1000.1\n"
    "G1 X1000.08 Y1000.1 (\xff)\n";

// Its lines with both rules, the state carried from a file of fillers: the
// move 0.05 away kept in inches, the next one 0.01 away dropped in
// millimetres; the move after the empty line and after the plunge kept, as
// after any line that is no move.
constexpr std::string_view kBothRulesCore =
    "G91\r\nG1 X0.01 Y0\r\nG90\r\nM117 G2 I5 G1 X0.02\r\nG1 X1 (c) Y2\r\nG1 X5 Y5\r\n"
    "G20\r\nG1 X5 Y5\r\nG1 X5.05 Y5\r\n(G21 G1 X5.06 Y5)\r\nG1 X1000 Y1000.05\r\n"
    "(G1 X1000 Y1000.1)\r\n"
    ";G1 X1000.02 Y1000.1 (ok)\r\nG1 X1000.03 Y1000.1 Z1\r\n"
    "(G1 X1000.04 Y1000.1 ; a comment long enough to pass sixty-four bytes)\r\n"
    "(G1 X1000.05 Y1000.1)\r\n(G1 X1000.06 Y1000.1)\r\n\r\nG0 Z1 (Fr\xc3\xa4sen)\r\n"
    "G1 X1000.07 Y1000.1\r\n;G1 X1000.08 Y1000.1 (?)\r\n";

constexpr std::string_view kFiller = "G1 X1 Y1\n";

std::string Fillers(std::size_t count) {
  std::string text;
  text.reserve(count * kFiller.size() + kCore.size());
  for (std::size_t i = 0; i < count; ++i) text += kFiller;
  return text;
}

// The lines of kCore at every position around each edge where the lines
// change hands: this thread's part and the rest, each piece the second
// thread prepares, the reader's blocks and the joined lines' room in the
// writer. Small: blocks of 256 bytes, split in halves, pieces of 3 lines.
// Real: the default sizes with the share fixed at 3/8, around the split of
// the first block, the end of the first piece (8192 lines further) and the
// block's end.
TEST_F(TextSplitRun, EveryKindOfLineAtEveryPositionAroundTheEdges) {
  struct Edge {
    const char* name;
    std::size_t block;
    TextSplitLimits split;
    std::size_t fillers_from;
    std::size_t fillers_to;
  };
  TextSplitLimits small;
  small.lines = 3;
  small.bodies = PreparedBodyRoom() * 2;
  small.min_text = 1;
  small.share = 32;
  TextSplitLimits real;
  real.share = 24;
  const std::size_t real_split = LineReader::kDefaultBlockSize * 24 / 64 / kFiller.size();
  const std::size_t block_lines = LineReader::kDefaultBlockSize / kFiller.size();
  const Edge edges[] = {
      {"small", 256, small, 0, 60},
      {"real, split", LineReader::kDefaultBlockSize, real, real_split - 20, real_split + 3},
      {"real, piece", LineReader::kDefaultBlockSize, real, real_split + real.lines - 20,
       real_split + real.lines + 3},
      {"real, block", LineReader::kDefaultBlockSize, real, block_lines - 20, block_lines + 3},
  };
  for (const Edge& edge : edges) {
    for (std::size_t fillers = edge.fillers_from; fillers < edge.fillers_to; ++fillers) {
      const std::string program = Fillers(fillers) + std::string(kCore) + Fillers(fillers % 7);
      for (const auto& [options, lifetime] : RunKinds()) {
        // At the real sizes, the carried runs from a file and a filled pipe
        // (a pipe written in pieces gives texts too short to be split).
        if (edge.block != 256 && lifetime != StateLifetime::kCarried) continue;
        const RunResult reference = Reference(program, options);
        if (options.RemoveArcs && options.RemoveShortMoves) {
          ASSERT_NE(reference.bytes.find(kBothRulesCore), std::string::npos);
        }
        for (const Source source : testing::kAllSources) {
          if (edge.block != 256 && source == Source::kPipeInPieces) continue;
          SCOPED_TRACE(std::string(edge.name) + ", " + std::to_string(fillers) + " fillers, " +
                       SourceName(source) + ", arcs " + std::to_string(options.RemoveArcs) +
                       ", short moves " + std::to_string(options.RemoveShortMoves));
          RunSetup setup;
          setup.source = source;
          setup.block = edge.block;
          setup.split = edge.split;
          setup.lifetime = lifetime;
          ExpectSame(reference, Convert(program, options, setup));
        }
      }
    }
  }
}

// The benchmark's mix, long enough for many texts, on every masked path:
// the share found as the run goes, and fixed at both ends of its range.
TEST_F(TextSplitRun, GeneratedMixOnEveryPathWithAnyShare) {
  bench::Random random(7);
  bench::Walk walk;
  std::string program;
  bench::AppendMixedLines(program, 3 * LineReader::kDefaultBlockSize, random, walk, "\n");
  for (const auto& [options, lifetime] : RunKinds()) {
    const RunResult reference = Reference(program, options);
    for (LinePath path : testing::FastPaths()) {
      for (const std::size_t share : {std::size_t{0}, std::size_t{1}, std::size_t{63}}) {
        for (const Source source : testing::kAllSources) {
          SCOPED_TRACE(std::string(testing::PathName(path)) + ", share " +
                       std::to_string(share) + ", " + SourceName(source));
          RunSetup setup;
          setup.path = path;
          setup.source = source;
          setup.split.share = share;
          setup.split.min_text = 1;
          setup.lifetime = lifetime;
          ExpectSame(reference, Convert(program, options, setup));
        }
      }
    }
  }
}

// Where a text splits: always at the start of a line, never between a CR and
// its LF, and not at all when the text is short or one line.
TEST(TextSplit, SplitsAtTheStartOfALine) {
  TextSplitLimits limits;
  limits.min_text = 8;
  limits.share = 32;  // half
  struct Case {
    std::string_view text;
    std::size_t split;
  };
  // clang-format off
  const Case cases[] = {
      {"G1 X1\nG1 X2\n", 6},         // the half falls on the LF: the next line
      {"G1 X1 Y1\nG1\n", 9},         // inside the first line: after it
      {"G1 X1\r\nG1 X2\r\n", 7},     // on the CR of a CR LF: after the LF
      {"G1 X12\r\nG1 X2\r\n", 8},    // on the LF of a CR LF
      {"G1 X1\rG1 X2\r", 6},         // a CR alone ends a line
      {std::string_view("G1 X1\0G1 X2\0", 12), 6},  // so does a NUL
      {"G1 X1 Y1 Z1 F100\n", 17},    // one line: no split
      {"G1 X1\n", 6},                // shorter than min_text
  };
  // clang-format on
  const TextSplit split(limits);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(split.SplitPoint(c.text), c.split);
  }
}

}  // namespace
}  // namespace tessaro
