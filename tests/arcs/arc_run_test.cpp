// The -l run over whole files: the second thread that writes part of the
// arcs must change nothing of the output, and a refused line must stop the
// run exactly where one thread stops it, wherever it falls among the batches
// and the two threads' parts.

#include "arcs/arc_run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../support/counted_program.h"
#include "../support/gcode_corpus.h"
#include "../support/line_by_line_arcs.h"
#include "../support/pipe_feed.h"
#include "../support/test_files.h"
#include "numbers/parse_single.h"
#include "run/conversion_options.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

using testing::CountedProgram;
using testing::kUmlautLine;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct ArcRunResult {
  std::string output;
  std::int64_t count = 0;
  ArcRefusal refusal;
};

using testing::Source;
using testing::SourceName;

const auto& kSources = testing::kAllSources;

const ArcThreads kThreadModes[] = {ArcThreads::kOne, ArcThreads::kTwo};

// How one run is made; the defaults are the command line's.
struct RunSetup {
  Source source = Source::kFile;
  ArcThreads threads = ArcThreads::kOne;
  ArcBatchLimits limits;
  std::size_t read_block = LineReader::kDefaultBlockSize;
  std::size_t write_block = LineWriter::kDefaultBlockSize;
  bool short_moves = false;
};

std::string Describe(const RunSetup& setup) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%s, %s thread(s), batches of %llu lines or %g segments (big arcs above %g), "
                "read block %llu, short moves %s",
                SourceName(setup.source),
                setup.threads == ArcThreads::kOne ? "one" : "two",
                static_cast<unsigned long long>(setup.limits.lines), setup.limits.segments,
                setup.limits.big_arc_segments, static_cast<unsigned long long>(setup.read_block),
                setup.short_moves ? "on" : "off");
  return text;
}

ConversionOptions ArcOptions(bool short_moves) {
  ConversionOptions options;
  options.ArcTolerance = 0.01;
  options.RemoveShortMoves = short_moves;
  options.MinDistance = ParseSingle("0.5");
  return options;
}

ArcRunResult Linearize(const std::string& program, const RunSetup& setup) {
  TempDir dir;
  const std::string in = (dir.path() / "in.gcode").string();
  const std::string out = (dir.path() / "out.gcode").string();
  // Blocks this small read ahead too, so that the reader swaps its buffers
  // while the batch's views are in use.
  LineReader reader(setup.read_block, LineReader::ReadAhead::kAnyBlock);
  const testing::TestInput input(reader, setup.source, program, in);
  EXPECT_TRUE(input.opened());
  PositionState state;
  LineWriter writer(setup.write_block);
  EXPECT_TRUE(writer.Create(out));
  ArcRunResult result;
  const ConversionOptions options = ArcOptions(setup.short_moves);
  const LinearizeResult run = LinearizeArcLines(reader, writer, options, options.ArcTolerance, state,
                                                setup.threads, setup.limits);
  result.count = run.lines;
  result.refusal = run.refusal;
  EXPECT_TRUE(writer.Close());
  reader.Close();  // before the feed closes the pipe's other end
  result.output = ReadFile(out);
  return result;
}

ArcRunResult RunArcs(const std::string& program, ArcThreads threads, bool short_moves,
                     std::size_t read_block = LineReader::kDefaultBlockSize,
                     std::size_t write_block = LineWriter::kDefaultBlockSize) {
  RunSetup setup;
  setup.threads = threads;
  setup.short_moves = short_moves;
  setup.read_block = read_block;
  setup.write_block = write_block;
  return Linearize(program, setup);
}

// What the run must give for `program`: worked out one line at a time.
testing::LineByLineArcs LineByLine(const std::string& program, bool short_moves) {
  TempDir dir;
  const std::string in = (dir.path() / "in.gcode").string();
  WriteFile(in, program);
  LineReader reader;
  EXPECT_TRUE(reader.Open(in));
  return testing::LinearizeLineByLine(reader, ArcOptions(short_moves));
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

// A line the reader hands out alone (as kUmlautLine): longer than its block,
// a small one or the default of 256 KiB.
std::string LongLine(std::size_t read_block) {
  std::string line(read_block < 4096 ? 200 : LineReader::kDefaultBlockSize + 4000, 'x');
  line.front() = '(';
  line.back() = ')';
  return line;
}

// One refusal of each kind the run makes: the modal reader's (a line whose
// meaning cannot be computed) and the plan's (an arc that cannot be drawn).
struct RefusedLine {
  const char* name;
  const char* text;
};

void PrintTo(const RefusedLine& line, std::ostream* out) { *out << line.text; }

const RefusedLine kRefusedLines[] = {
    {"Parameter", "G2 X1 Y0 I#1 J0"},
    {"Expression", "G3 X[1+1] Y0 I1 J0"},
    {"NotANumber", "G2 X1 Y0 Inan J0"},
    {"GCodeByParameter", "G#1 X1"},
    {"InverseTime", "G93 G2 X1 Y0 I0.5 J0"},
    {"UnknownStart", "G55 G2 X1 Y0 I0.5 J0"},
    {"ZeroTurns", "G2 X1 Y0 I0.5 J0 P0"},
    {"RadiusAndCentre", "G2 X1 Y0 R1 I1"},
    {"NoCentre", "G2 X1 Y0"},
    {"RadiusTooSmallForTheChord", "G2 X9999 Y0 R9.9"},
};

// Batch sizes and reader blocks, with the line numbers where the batches
// (and the blocks) of a counted program meet. The first line is always read
// alone (the reader holds no line before its first read), so the first batch
// is lines 2 to 1 + lines, the next one starts after it, and so on.
struct Layout {
  const char* name;  // letters only: a test's name
  ArcBatchLimits limits;
  std::size_t read_block;
  std::vector<std::int64_t> lines;  // where a refused or an alone line goes
  // Counted lines after the place: beyond the batch that holds it (at the
  // real sizes, the next thousand lines).
  std::int64_t after;
};

ArcBatchLimits Limits(std::size_t lines, double segments, double big_arc_segments) {
  ArcBatchLimits limits;
  limits.lines = lines;
  limits.segments = segments;
  limits.big_arc_segments = big_arc_segments;
  return limits;
}

std::vector<std::int64_t> Range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> lines;
  for (std::int64_t line = first; line <= last; ++line) lines.push_back(line);
  return lines;
}

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      // Four lines a batch: every line of the first three batches.
      {"FourLines", Limits(4, 1e9, 1e9), LineReader::kDefaultBlockSize, Range(1, 14), 10},
      // The same with a reader block of 61 bytes: its ends cut batches too.
      {"FourLinesSmallBlocks", Limits(4, 1e9, 1e9), 61, Range(1, 14), 10},
      // Batches ended by the segment budget: three arcs, twelve lines.
      {"ThirtySegments", Limits(1000, 30, 1e9), LineReader::kDefaultBlockSize, Range(1, 30), 30},
      // Every arc is big: the second thread takes only the lines after the last.
      {"SixLinesBigArcs", Limits(6, 1e9, 10), 61, Range(1, 16), 12},
      // The command line's sizes: the first lines and both sides of the
      // first two batch ends (the program stays within one reader block).
      {"RealSizes", ArcBatchLimits{}, LineReader::kDefaultBlockSize,
       {1, 2, 3, 4, 5, 4096, 4097, 4098, 4099, 4100, 8192, 8193, 8194, 8195}, 1000},
  };
  return layouts;
}

// Runs `program` in every source and thread mode with `layout`'s sizes and
// checks it against the line-by-line run: a refusal names the same line and
// reason, and the output is the lines before it, converted, nothing after;
// without one, every line is written, in order.
void ExpectAsLineByLine(const std::string& program, const Layout& layout, bool short_moves,
                        const testing::LineByLineArcs& expected) {
  for (const Source source : kSources) {
    for (const ArcThreads threads : kThreadModes) {
      RunSetup setup;
      setup.source = source;
      setup.threads = threads;
      setup.limits = layout.limits;
      setup.read_block = layout.read_block;
      setup.short_moves = short_moves;
      const ArcRunResult result = Linearize(program, setup);
      SCOPED_TRACE(Describe(setup));
      EXPECT_EQ(result.refusal.line, expected.refusal.line);
      EXPECT_EQ(result.refusal.reason, expected.refusal.reason);
      EXPECT_EQ(result.count, expected.count);
      EXPECT_EQ(result.output.size(), expected.output.size());
      EXPECT_TRUE(result.output == expected.output);
    }
  }
}

// The counted lines of a program with something put in at `line`.
std::int64_t ProgramLines(const Layout& layout, std::int64_t line) { return line + layout.after; }

class ArcRunRefusedLine : public ::testing::TestWithParam<RefusedLine> {};

// A fault once made: a refused line that would have been the first of a
// batch was skipped, and the run went on (exit 0, with a line from much later
// in its place) while the batch's views of the reader's buffer died with the
// next read. Each refusal at every line near the start and on both sides of
// the first batch ends, from a file and from a pipe, with one and two threads.
TEST_P(ArcRunRefusedLine, NearBatchEndsStopsOnItWithTheLinesBeforeWritten) {
  for (const Layout& layout : Layouts()) {
    for (const std::int64_t line : layout.lines) {
      SCOPED_TRACE(std::string(layout.name) + ", refused line " + std::to_string(line));
      const std::string program = CountedProgram(ProgramLines(layout, line), line, {GetParam().text});
      const testing::LineByLineArcs expected = LineByLine(program, false);
      ASSERT_EQ(expected.refusal.line, line) << "the line must be refused where it stands";
      ExpectAsLineByLine(program, layout, false, expected);
    }
  }
}

// Right after a line the reader hands out alone (a comment with umlauts, a
// line longer than the reader's block), which ends the batch before it: the
// refused line then starts the next batch.
TEST_P(ArcRunRefusedLine, AfterALineReadAloneStopsOnIt) {
  Layout small = Layouts()[1];
  small.lines = Range(2, 12);
  const Layout real = {"RealSizes", ArcBatchLimits{}, LineReader::kDefaultBlockSize,
                       {2, 3, 501, 4097, 4098, 4099, 8194}, 1000};
  for (const Layout& layout : {small, real}) {
    for (const std::string& alone : {kUmlautLine, LongLine(layout.read_block)}) {
      for (const std::int64_t line : layout.lines) {
        SCOPED_TRACE(std::string(layout.name) + ", " + alone.substr(0, 12) + " on line " +
                     std::to_string(line - 1) + ", refused line " + std::to_string(line));
        const std::string program =
            CountedProgram(ProgramLines(layout, line), line - 1, {alone, GetParam().text});
        const testing::LineByLineArcs expected = LineByLine(program, false);
        ASSERT_EQ(expected.refusal.line, line);
        ExpectAsLineByLine(program, layout, false, expected);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ArcRunRefusedLine, ::testing::ValuesIn(kRefusedLines),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

class ArcRunLinesReadAlone : public ::testing::TestWithParam<std::size_t> {};

// Nothing refused, lines read alone at every line near the start and on both
// sides of the batch ends (one, two in a row, an umlaut before a long line):
// every line is written, in order, as one line at a time writes it, with the
// short-move rule off and on (the arcs' ends are its kept points).
TEST_P(ArcRunLinesReadAlone, AtBatchEndsEveryLineWrittenInOrder) {
  const Layout& layout = Layouts()[GetParam()];
  const std::string long_line = LongLine(layout.read_block);
  const std::vector<std::vector<std::string>> runs = {
      {kUmlautLine}, {long_line}, {kUmlautLine, kUmlautLine}, {kUmlautLine, long_line}};
  for (const std::int64_t line : layout.lines) {
    for (const std::vector<std::string>& alone : runs) {
      SCOPED_TRACE(std::to_string(alone.size()) + " line(s) read alone from line " +
                   std::to_string(line) + (alone.back() == long_line ? ", the last one long" : ""));
      const std::string program = CountedProgram(ProgramLines(layout, line), line, alone);
      for (const bool short_moves : {false, true}) {
        const testing::LineByLineArcs expected = LineByLine(program, short_moves);
        ASSERT_EQ(expected.refusal.line, 0) << expected.refusal.reason;
        ASSERT_EQ(expected.count, ProgramLines(layout, line) + static_cast<std::int64_t>(alone.size()));
        ExpectAsLineByLine(program, layout, short_moves, expected);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArcRunLinesReadAlone, ::testing::Range<std::size_t>(0, Layouts().size()),
                         [](const auto& test_info) { return std::string(Layouts()[test_info.param].name); });

}  // namespace
}  // namespace tessaro
