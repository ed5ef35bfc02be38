// The -l run over whole files: the second thread that writes part of the
// arcs must change nothing of the output, and a refused line must stop the
// run exactly where one thread stops it, wherever it falls among the batches
// and the two threads' parts.

#include "conversion/arc_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../support/gcode_corpus.h"
#include "../support/test_files.h"
#include "conversion/parse_single.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct ArcRunResult {
  std::string output;
  std::int64_t count = 0;
  ArcRefusal refusal;
};

ArcRunResult RunArcs(const std::string& program, ArcThreads threads, bool short_moves,
                     std::size_t read_block = LineReader::kDefaultBlockSize,
                     std::size_t write_block = LineWriter::kDefaultBlockSize) {
  TempDir dir;
  const std::string in = (dir.path() / "in.gcode").string();
  const std::string out = (dir.path() / "out.gcode").string();
  WriteFile(in, program);
  ConversionOptions options;
  options.ArcTolerance = 0.01;
  options.RemoveShortMoves = short_moves;
  options.MinDistance = ParseSingle("0.5");
  PositionState state;
  LineReader reader(read_block);
  EXPECT_TRUE(reader.Open(in));
  LineWriter writer(write_block);
  EXPECT_TRUE(writer.Create(out));
  ArcRunResult result;
  result.count = LinearizeArcLines(reader, writer, options, state, result.refusal, threads);
  EXPECT_TRUE(writer.Close());
  result.output = ReadFile(out);
  return result;
}

// A program of `lines` lines that keeps both threads busy: chains of arcs
// (centre and radius form, both directions, with E), short and long moves,
// comments, lines of 64 bytes and more, a line with UTF-8 (which the reader
// hands out alone), now and then a big arc (many turns of a wide circle, too
// long to be collected in memory) and a switch to inches and back.
std::string ArcProgram(int lines, std::uint64_t seed) {
  std::string text = "G21 G90 G17 M83\nG0 X0 Y0 Z1\n";
  double x = 0, y = 0;
  char buffer[160];
  for (int i = 2; i < lines; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const unsigned pick = static_cast<unsigned>(seed >> 33);
    const double angle = (pick % 628) / 100.0, radius = 0.5 + (pick >> 10) % 400 / 10.0;
    switch (pick % 11) {
      case 0:
        text += "; a comment line\n";
        break;
      case 1:
        std::snprintf(buffer, sizeof buffer, "G1 X%.3f Y%.3f E0.01 (a move with a comment long enough "
                      "to pass sixty-four bytes)\n", x + 0.01, y);
        x += 0.01;
        text += buffer;
        break;
      case 2:
        text += (pick >> 4) % 64 == 0 ? "G0 Z1 (Fr\xc3\xa4sen)\n" : "M117 pause\n";
        break;
      case 3:
        if ((pick >> 4) % 256 == 0) {  // a big arc: whole turns of a wide circle, back where it began
          std::snprintf(buffer, sizeof buffer, "G2 X%.3f Y%.3f I4000 J0 P12\n", x, y);
          text += buffer;
          break;
        }
        [[fallthrough]];
      case 4: {
        std::snprintf(buffer, sizeof buffer, "G1 X%.3f Y%.3f\n", x + radius, y);
        x += radius;
        text += buffer;
        break;
      }
      default: {
        // An arc around a centre `radius` away, to a point on the same circle.
        const double cx = x - radius * std::cos(angle), cy = y - radius * std::sin(angle);
        // Turned by 0.2 to 1.5 radians either way: never back to the start, which
        // in radius form is no arc at all.
        const double share = ((pick >> 20) % 260) / 100.0 - 1.3;
        const double turn = angle + share + (share < 0 ? -0.2 : 0.2);
        const double ex = std::round((cx + radius * std::cos(turn)) * 1000) / 1000;
        const double ey = std::round((cy + radius * std::sin(turn)) * 1000) / 1000;
        if (pick % 2 == 0) {
          std::snprintf(buffer, sizeof buffer, "G%d X%.3f Y%.3f I%.3f J%.3f E0.2\n", pick % 4 == 0 ? 2 : 3,
                        ex, ey, cx - x, cy - y);
        } else {
          std::snprintf(buffer, sizeof buffer, "G%d X%.3f Y%.3f R%.3f\n", pick % 4 == 1 ? 2 : 3, ex, ey,
                        radius);
        }
        text += buffer;
        x = ex;
        y = ey;
        break;
      }
    }
  }
  return text;
}

// The text of the first `lines` lines of `program`.
std::string FirstLines(const std::string& program, std::int64_t lines) {
  std::size_t end = 0;
  for (std::int64_t i = 0; i < lines; ++i) end = program.find('\n', end) + 1;
  return program.substr(0, end);
}

// Reader and writer blocks: the defaults, and small ones (many batches; a
// writer with less room than the second thread's lines).
struct Blocks {
  std::size_t read, write;
};

TEST(ArcRunThreads, TwoThreadsWriteTheBytesOfOne) {
  const std::string program = ArcProgram(40000, 7);
  for (const bool short_moves : {false, true}) {
    for (const Blocks blocks : {Blocks{4096, 4096}, Blocks{LineReader::kDefaultBlockSize,
                                                         LineWriter::kDefaultBlockSize}}) {
      const ArcRunResult one =
          RunArcs(program, ArcThreads::kOne, short_moves, blocks.read, blocks.write);
      const ArcRunResult two =
          RunArcs(program, ArcThreads::kTwo, short_moves, blocks.read, blocks.write);
      ASSERT_EQ(one.refusal.line, 0) << one.refusal.reason;
      EXPECT_EQ(two.refusal.line, 0) << two.refusal.reason;
      EXPECT_EQ(one.count, 40000);
      EXPECT_EQ(two.count, one.count);
      EXPECT_TRUE(two.output == one.output)
          << "short moves " << short_moves << ", blocks " << blocks.read << " " << blocks.write;
      EXPECT_GT(one.output.size(), 2 * program.size());
    }
  }
}

TEST(ArcRunThreads, TwoThreadsWriteTheBytesOfOneOverTheCorpus) {
  const std::vector<std::string> files = test_corpus::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << test_corpus::NoCorpusMessage();
  for (const std::string& file : files) {
    const std::string program = ReadFile(file);
    const ArcRunResult one = RunArcs(program, ArcThreads::kOne, true);
    const ArcRunResult two = RunArcs(program, ArcThreads::kTwo, true);
    EXPECT_EQ(two.refusal.line, one.refusal.line) << file;
    EXPECT_EQ(two.refusal.reason, one.refusal.reason) << file;
    EXPECT_EQ(two.count, one.count) << file;
    EXPECT_TRUE(two.output == one.output) << file;
  }
}

// A refused line at `line`: by the modal reader (a parameter in an arc) or
// by the plan (an end out of the radius' reach).
struct RefusalCase {
  std::int64_t line;
  const char* text;
};

const RefusalCase kRefusals[] = {
    {1, "G2 X#1 Y2 I1 J0"},
    {3, "G2 X-99999 Y-99999 R1"},
    {150, "G2 X#1 Y2 I1 J0"},
    {2999, "G2 X-99999 Y-99999 R1"},
    {4096, "G2 X#1 Y2 I1 J0"},
    {4097, "G2 X-99999 Y-99999 R1"},
    {11111, "G2 X-99999 Y-99999 R1"},
    {19999, "G3 X[1+1] Y0 I1 J0"},
    {20000, "G2 X-99999 Y-99999 R1"},
};

class ArcRunRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The run stops on the refused line with its number, and writes exactly the
// lines before it, as a run over those lines alone writes them.
TEST_P(ArcRunRefusal, StopsOnItsLineWithEveryLineBeforeWritten) {
  const RefusalCase& refusal = GetParam();
  const std::string program = ArcProgram(20000, 3);
  std::string before = FirstLines(program, refusal.line - 1);
  // The refused line replaces line `line`; the program goes on after it.
  const std::string after = program.substr(FirstLines(program, refusal.line).size());
  const std::string refused = before + refusal.text + "\n" + after;
  const ArcRunResult expected = RunArcs(before, ArcThreads::kOne, true);
  ASSERT_EQ(expected.refusal.line, 0) << expected.refusal.reason;
  for (const ArcThreads threads : {ArcThreads::kOne, ArcThreads::kTwo}) {
    const ArcRunResult result = RunArcs(refused, threads, true);
    EXPECT_EQ(result.refusal.line, refusal.line);
    EXPECT_FALSE(result.refusal.reason.empty());
    EXPECT_EQ(result.count, refusal.line);
    EXPECT_TRUE(result.output == expected.output) << "threads " << static_cast<int>(threads);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ArcRunRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& test_info) { return "Line" + std::to_string(test_info.param.line); });

// A fault once made: the second thread, which takes lines from the end of a
// batch backwards, failed on an arc near the end, and its chunks taken
// before (later in the file) were written after the failed line's. A short
// program is one batch, both threads start on it at once, and the second
// reaches the refused line first.
TEST(ArcRunRefusalRegression, NoLineAfterTheRefusedOneFromTheSecondThread) {
  const std::string program = ArcProgram(1000, 11);
  const std::string before = FirstLines(program, 949);
  const std::string refused =
      before + "G2 X-99999 Y-99999 R1\n" + program.substr(FirstLines(program, 950).size());
  const ArcRunResult expected = RunArcs(before, ArcThreads::kOne, false);
  for (int round = 0; round < 20; ++round) {
    const ArcRunResult result = RunArcs(refused, ArcThreads::kTwo, false);
    EXPECT_EQ(result.refusal.line, 950);
    ASSERT_TRUE(result.output == expected.output) << "round " << round;
  }
}

}  // namespace
}  // namespace tessaro
