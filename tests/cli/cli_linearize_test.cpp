// gcode-tessaro-cli -l / --linearize-arcs, run as a whole process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../support/counted_program.h"
#include "../support/gcode_corpus.h"
#include "../support/line_by_line_arcs.h"
#include "../support/test_files.h"
#include "arcs/arc_lines.h"
#include "arcs/arc_segments.h"
#include "numbers/decimal.h"
#include "arcs/gcode_reader.h"
#include "textfile/line_reader.h"

namespace tessaro {
namespace {

using testing::Exists;
using testing::FilesIn;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteFile;

const std::string kCli = TESSARO_BINARY_DIR "/cli/gcode-tessaro-cli";

ProcessResult Cli(std::vector<std::string> args, const testing::ProcessSetup& setup = {}) {
  args.insert(args.begin(), kCli);
  return RunProcess(args, setup);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(CliLinearizeUsage, ToleranceMustBeAPositiveNumberAndExcludesA) {
  const std::vector<std::vector<std::string>> cases = {
      {"-l", "0", "a.gcode"},      {"-l", "-0.01", "a.gcode"},   {"-l", "abc", "a.gcode"},
      {"-l", "inf", "a.gcode"},    {"-l", "NaN", "a.gcode"},     {"--linearize-arcs", "0", "a"},
      {"-l", "1,5", "a.gcode"},    {"-l", "0.01mm", "a.gcode"},
      {"a.gcode", "-l"},           {"-a", "-l", "0.01", "a.gcode"}, {"-l", "0.01", "-a", "a.gcode"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.ends_with("Try 'gcode-tessaro-cli --help' for more information.\n")) << r.err;
  }
  EXPECT_NE(Cli({"--help"}).out.find("--linearize-arcs MM"), std::string::npos);
}

// The lines -l must write for `path`: the reference output (without -l) for
// every line that is no arc, the segments for every arc. False when a line
// is refused (then -l must fail too).
bool ExpectedLines(const std::string& path, const std::vector<std::string>& reference,
                   double tolerance, std::vector<std::string>& expected) {
  LineReader reader;
  if (!reader.Open(path)) return false;
  struct Sink final : LineSink {
    std::vector<std::string>* out;
    void Line(std::string_view line) override { out->emplace_back(line); }
    void Put(std::string_view) override { ADD_FAILURE() << "an arc's lines come whole"; }
  } sink;
  sink.out = &expected;
  GcodeReader gcode;
  std::size_t index = 0;
  while (!reader.AtEnd()) {
    const std::string_view line = reader.ReadLine();
    const LineKind kind = gcode.Read(line);
    if (kind == LineKind::kRefused) return false;
    if (kind == LineKind::kOther) {
      expected.push_back(reference.at(index));
    } else {
      ArcPlan plan;
      std::string reason;
      if (!PlanArc(gcode.arc(), tolerance, plan, reason) ||
          !WriteArcSegments(line, gcode.words(), gcode.arc(), plan, sink, reason)) {
        return false;
      }
    }
    ++index;
  }
  return true;
}

// Over the shared corpus: lines that are no arcs come out exactly as without
// -l, arcs as their segments; a file with a refused line fails with exit 1,
// names a line, and leaves no output.
TEST(CliLinearize, NonArcLinesAsWithoutItOverTheCorpus) {
  const std::vector<std::string> files = test_corpus::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << test_corpus::NoCorpusMessage();
  int converted = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    TempDir dir;
    WriteFile(dir / "in.gcode", ReadFile(file));
    ASSERT_EQ(Cli({"-o", dir / "plain.gcode", dir / "in.gcode"}).status, 0);
    const std::vector<std::string> reference = Lines(ReadFile(dir / "plain.gcode"));
    std::vector<std::string> expected;
    const bool computable = ExpectedLines(dir / "in.gcode", reference, 0.01f, expected);
    const ProcessResult r = Cli({"-l", "0.01", "-o", dir / "out.gcode", dir / "in.gcode"});
    if (!computable) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("' line "), std::string::npos) << r.err;
      EXPECT_FALSE(Exists(dir / "out.gcode"));
      continue;
    }
    ++converted;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Lines(ReadFile(dir / "out.gcode")) == expected);
  }
  EXPECT_GT(converted, 20);
}

const std::string kRefusedOnLine3 = "G0 X0 Y0\nG2 X10 I5 F100\nG28\nG2 X10 I5\nM2\n";
const std::string kRefusal = "line 4: arc start unknown";

TEST(CliLinearize, RefusedLineLeavesNoOutputFile) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kRefusedOnLine3);
  const ProcessResult r = Cli({"-l", "0.01", "-o", dir / "out.gcode", dir / "in.gcode"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("gcode-tessaro-cli: '" + (dir / "in.gcode") + "' " + kRefusal))
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_FALSE(Exists(dir / "out.gcode"));
}

TEST(CliLinearize, RefusedLineInPlaceLeavesTheInput) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kRefusedOnLine3);
  const ProcessResult r = Cli({"-l", "0.01", "--in-place", dir / "in.gcode"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(kRefusal), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "in.gcode"), kRefusedOnLine3);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(CliLinearize, RefusedLineOnStandardOutputKeepsWhatWasWritten) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kRefusedOnLine3);
  const ProcessResult r = Cli({"-l", "0.01", "-o", "-", dir / "in.gcode"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(kRefusal), std::string::npos) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "G0 X0 Y0");
  EXPECT_EQ(lines.back(), "G28");
}

// With -s the segments are never comments, however short, and the arc's end
// is the last kept point the next move is measured from.
TEST(CliLinearize, ShortMovesNeverTouchSegments) {
  TempDir dir;
  WriteFile(dir / "in.gcode",
            "G1 X0 Y0 F100\nG2 X1 Y0 I0.5\nG1 X1.05 Y0\nG1 X5 Y0\n");
  const ProcessResult r =
      Cli({"-s", "-d", "0.5", "-l", "0.001", "-o", "-", dir / "in.gcode"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "G1 X0 Y0 F100");
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("G1 X")) << lines[i];
  }
  EXPECT_TRUE(lines[lines.size() - 3].ends_with("X1 Y0")) << lines[lines.size() - 3];
  EXPECT_EQ(lines[lines.size() - 2], "(G1 X1.05 Y0)");
  EXPECT_EQ(lines.back(), "G1 X5 Y0");
}

// In G91 an arc's end is no point to measure from, and the moves after it
// are increments: none is short, as in -s without -l.
TEST(CliLinearize, IncrementalArcsKeepNoPointForShortMoves) {
  TempDir dir;
  WriteFile(dir / "in.gcode", "G1 X0 Y0 F100\nG91 G2 X1 Y0 I0.5\nG1 X1.05 Y0\nG90\nG1 X5 Y0\n"
                              "G1 X5.05 Y0\n");
  const ProcessResult r = Cli({"-s", "-d", "0.5", "-l", "0.001", "-o", "-", dir / "in.gcode"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GT(lines.size(), 6u);
  EXPECT_EQ(lines[lines.size() - 4], "G1 X1.05 Y0");
  EXPECT_EQ(lines[lines.size() - 3], "G90");
  EXPECT_EQ(lines[lines.size() - 2], "G1 X5 Y0");
  EXPECT_EQ(lines.back(), "(G1 X5.05 Y0)");
}

// Whether two decimals are the same number.
bool SameDecimal(Decimal a, Decimal b) {
  Decimal difference;
  b.digits = -b.digits;
  return AddDecimals(a, b, difference) && difference.digits == 0;
}

// A PrusaSlicer file with G2/G3 and E: each arc's segments extrude exactly
// what the arc line wrote, to its last digit, in relative (M83, as sliced)
// and absolute E (the same file read with M82).
TEST(CliLinearizePrinter, EachArcKeepsItsExtrusion) {
  const std::string path = std::string(TESSARO_CORPUS_DIR) +
                           "/printer3d_prusaslicer_arcs_e_big_printrun_testgeometry.gcode";
  if (!testing::Exists(path)) GTEST_SKIP() << test_corpus::NoCorpusMessage();
  const std::string sliced_text = ReadFile(path);
  std::string absolute = sliced_text;
  const std::string* sliced = &sliced_text;
  for (std::size_t at = 0; (at = absolute.find("M83", at)) != std::string::npos;) absolute[at + 2] = '2';
  for (const std::string* input : {sliced, static_cast<const std::string*>(&absolute)}) {
    SCOPED_TRACE(input == sliced ? "M83" : "M82");
    TempDir dir;
    WriteFile(dir / "in.gcode", *input);
    const ProcessResult r = Cli({"-l", "0.01", "-o", dir / "out.gcode", dir / "in.gcode"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> in = Lines(Cli({"-o", "-", dir / "in.gcode"}).out);
    const std::vector<std::string> out = Lines(ReadFile(dir / "out.gcode"));
    GcodeReader original, converted;
    std::size_t next = 0;
    int arcs = 0;
    for (const std::string& line : in) {
      ASSERT_LT(next, out.size());
      if (original.Read(line) != LineKind::kArc) {
        ASSERT_EQ(out[next], line);
        converted.Read(out[next++]);
        continue;
      }
      const ArcMove& arc = original.arc();
      if (!arc.named[kAxisE]) continue;
      ++arcs;
      Decimal extruded;  // the sum of the segments' E words
      // The segments: up to the line that reaches the arc's end.
      bool reached = false;
      while (!reached) {
        ASSERT_LT(next, out.size()) << line;
        converted.Read(out[next++]);
        for (const GcodeWord& word : converted.words()) {
          if (word.letter == 'E') {
            ASSERT_TRUE(AddDecimals(extruded, word.decimal, extruded));
          }
        }
        reached = converted.Position(kAxisX) == original.Position(kAxisX) &&
                  converted.Position(kAxisY) == original.Position(kAxisY);
      }
      if (arc.relative[kAxisE]) {
        EXPECT_TRUE(SameDecimal(extruded, arc.end[kAxisE])) << line;
      } else {
        EXPECT_EQ(converted.Position(kAxisE), original.Position(kAxisE)) << line;
      }
    }
    EXPECT_GT(arcs, 3000);
    EXPECT_EQ(next, out.size());
  }
}


// How a pipe on standard input gets its bytes.
enum class Feed {
  // Written in 997-byte pieces by a thread while the program reads (pieces
  // that end at every place in a line in turn), as `cat in.nc |` does.
  kInPieces,
  // All there, the pipe closed, before the program starts: its reads get
  // what a file's would, so the batches end where they end in a file.
  kFilled,
};

// Runs the command line with `input` on its standard input through a pipe.
// A run that stops early makes the rest of the writes fail (EPIPE).
// `setup` adds its limits to the run (its standard input is the pipe).
ProcessResult CliFromPipe(std::vector<std::string> args, const std::string& input,
                          Feed how = Feed::kInPieces, testing::ProcessSetup setup = {}) {
  args.insert(args.begin(), kCli);
  std::signal(SIGPIPE, SIG_IGN);
  if (how == Feed::kFilled) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Room for all of it (Linux); the child opens the pipe by its name in
    // /dev/fd, as RunProcess takes standard input by path.
    EXPECT_GE(::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(input.size())), static_cast<int>(input.size()));
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    setup.stdin_path = "/dev/fd/" + std::to_string(fds[0]);
    ProcessResult result = RunProcess(args, setup);
    ::close(fds[0]);
    return result;
  }
  TempDir dir;
  const std::string fifo = dir / "stdin";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread feed([&fifo, &input] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the program's open
    constexpr std::size_t kPiece = 997;
    for (std::size_t at = 0; fd >= 0 && at < input.size();) {
      const ssize_t wrote = ::write(fd, input.data() + at, std::min(kPiece, input.size() - at));
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    if (fd >= 0) ::close(fd);
  });
  setup.stdin_path = fifo;
  ProcessResult result = RunProcess(args, setup);
  feed.join();
  return result;
}


// A fault once made: a refused line that the run would have read as the
// first of a batch (here line 2: the first line is always read on its own)
// was skipped. --in-place exited 0 and replaced the file by its first line.
TEST(CliLinearizeRefusalRegression, RefusedSecondLineInPlaceFailsAndLeavesTheFile) {
  const std::string program = "G0 X0 Y0\nG2 X1 Y0 I#1 J0\nG1 X5\n";
  TempDir dir;
  WriteFile(dir / "p.nc", program);
  const ProcessResult r = Cli({"-l", "0.01", "--in-place", dir / "p.nc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("p.nc' line 2: "), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "p.nc"), program);
  EXPECT_EQ(FilesIn(dir).size(), 1u);
}

// The same fault after a line the reader hands out alone (one with bytes
// >= 0x80), which ends the batch before it: in 9000 lines that all differ,
// --in-place exited 0 and line 4597 stood in the refused line 501's place.
TEST(CliLinearizeRefusalRegression, RefusedLineAfterAnUmlautCommentInPlaceFailsAndLeavesTheFile) {
  const std::string program =
      testing::CountedProgram(9000, 500, {testing::kUmlautLine, "G2 X1 Y0 I#1 J0"});
  TempDir dir;
  WriteFile(dir / "in.nc", program);
  const ProcessResult r = Cli({"-l", "0.01", "--in-place", dir / "in.nc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in.nc' line 501: "), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(dir / "in.nc") == program);
  EXPECT_EQ(FilesIn(dir).size(), 1u);
}

// The same fault from a pipe, refused line 4098 the first of the second
// batch: the batch's views of the reader's buffer outlived it (SIGSEGV).
TEST(CliLinearizeRefusalRegression, RefusedFirstLineOfTheSecondBatchFromAPipe) {
  const std::string before = testing::CountedProgram(4097);
  const std::string program = testing::CountedProgram(9000, 4098, {"G2 X1 Y0 I#1 J0"});
  TempDir dir;
  WriteFile(dir / "before.nc", before);
  const ProcessResult expected = Cli({"-l", "0.01", "-o", "-", dir / "before.nc"});
  ASSERT_EQ(expected.status, 0) << expected.err;
  for (const Feed how : {Feed::kFilled, Feed::kInPieces}) {
    const ProcessResult r = CliFromPipe({"-l", "0.01", "-o", "-", "-"}, program, how);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("standard input line 4098: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out == expected.out) << r.out.size() << " bytes written, " << expected.out.size()
                                       << " expected";
  }
}

// Where a refused line stands in 9000 lines that all differ: near the start,
// on both sides of the ends of the first two batches of 4096 lines (lines
// 2-4097, 4098-8193, 8194-...), and right after a comment with umlauts.
struct RefusedPosition {
  std::int64_t line;
  bool after_umlaut;  // line - 1 is kUmlautLine
};

void PrintTo(const RefusedPosition& position, std::ostream* out) {
  *out << "line " << position.line << (position.after_umlaut ? " after an umlaut line" : "");
}

const RefusedPosition kRefusedPositions[] = {
    {1, false},    {2, false},    {3, false},    {4097, false}, {4098, false}, {4099, false},
    {8193, false}, {8194, false}, {8195, false}, {2, true},     {501, true},   {4098, true},
};

class CliLinearizeRefusedLine : public ::testing::TestWithParam<RefusedPosition> {
 protected:
  // What -l writes for `program` alone (exit 0), each text converted once.
  static const std::string& Converted(const std::string& program) {
    static std::map<std::string, std::string> converted;
    auto found = converted.find(program);
    if (found == converted.end()) {
      TempDir dir;
      WriteFile(dir / "in.nc", program);
      const ProcessResult r = Cli({"-l", "0.01", "-o", "-", dir / "in.nc"});
      EXPECT_EQ(r.status, 0) << r.err;
      found = converted.emplace(program, r.out).first;
    }
    return found->second;
  }
};

// Through the real program at its real sizes: exit 1 and a message that
// names the line and why, from a file and from a pipe (filled before the run,
// so that its batches end where a file's do, and written in pieces). -o FILE
// leaves no file, --in-place leaves the input as it was, and -o - has written
// the lines before the refused one exactly as a run over them alone writes
// them.
TEST_P(CliLinearizeRefusedLine, FailsNamingItAndWritesOnlyTheLinesBefore) {
  const RefusedPosition& position = GetParam();
  // The modal reader's refusal and the plan's.
  for (const std::string refused : {"G2 X1 Y0 I#1 J0", "G2 X9999 Y0 R9.9"}) {
    SCOPED_TRACE(refused);
    const std::vector<std::string> inserted =
        position.after_umlaut ? std::vector<std::string>{testing::kUmlautLine, refused}
                              : std::vector<std::string>{refused};
    const std::int64_t at = position.after_umlaut ? position.line - 1 : position.line;
    const std::string program = testing::CountedProgram(9000, at, inserted);
    const std::string before = program.substr(0, program.find(refused));
    // The line and the reason, as one line at a time finds them.
    TempDir dir;
    WriteFile(dir / "in.nc", program);
    LineReader reader;
    ASSERT_TRUE(reader.Open(dir / "in.nc"));
    const testing::LineByLineArcs line_by_line =
        testing::LinearizeLineByLine(reader, [] {
          ConversionOptions options;
          options.ArcTolerance = 0.01;
          return options;
        }());
    reader.Close();
    ASSERT_EQ(line_by_line.refusal.line, position.line);
    const std::string message =
        " line " + std::to_string(position.line) + ": " + line_by_line.refusal.reason + "\n";
    const std::string& written_before = Converted(before);

    {
      SCOPED_TRACE("file, -o FILE");
      const ProcessResult r = Cli({"-l", "0.01", "-o", dir / "out.nc", dir / "in.nc"});
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.ends_with("in.nc'" + message)) << r.err;
      EXPECT_FALSE(Exists(dir / "out.nc"));
      EXPECT_EQ(FilesIn(dir).size(), 1u);
    }
    {
      SCOPED_TRACE("file, --in-place");
      const ProcessResult r = Cli({"-l", "0.01", "--in-place", dir / "in.nc"});
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.ends_with("in.nc'" + message)) << r.err;
      EXPECT_TRUE(ReadFile(dir / "in.nc") == program);
      EXPECT_EQ(FilesIn(dir).size(), 1u);
    }
    {
      SCOPED_TRACE("file, -o -");
      const ProcessResult r = Cli({"-l", "0.01", "-o", "-", dir / "in.nc"});
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.ends_with("in.nc'" + message)) << r.err;
      EXPECT_TRUE(r.out == written_before) << r.out.size() << " bytes, " << written_before.size()
                                           << " expected";
    }
    for (const Feed how : {Feed::kFilled, Feed::kInPieces}) {
      SCOPED_TRACE(how == Feed::kFilled ? "pipe filled before the run" : "pipe written in pieces");
      {
        SCOPED_TRACE("-o FILE");
        const ProcessResult r = CliFromPipe({"-l", "0.01", "-o", dir / "out.nc", "-"}, program, how);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("standard input" + message)) << r.err;
        EXPECT_FALSE(Exists(dir / "out.nc"));
        EXPECT_EQ(FilesIn(dir).size(), 1u);
      }
      {
        SCOPED_TRACE("-o -");
        const ProcessResult r = CliFromPipe({"-l", "0.01", "-o", "-", "-"}, program, how);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("standard input" + message)) << r.err;
        EXPECT_TRUE(r.out == written_before) << r.out.size() << " bytes, " << written_before.size()
                                             << " expected";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CliLinearizeRefusedLine, ::testing::ValuesIn(kRefusedPositions),
                         [](const auto& test_info) {
                           return "Line" + std::to_string(test_info.param.line) +
                                  (test_info.param.after_umlaut ? "AfterUmlaut" : "");
                         });

// A write that fails while -l runs, wherever the file-size limit cuts the
// output: before its first byte, inside the first line's output, and on
// both sides of where the output of the lines around the first two batch
// ends (lines 4097/4098 and 8193/8194, the batches of 4096 lines) ends. From
// a file and from a pipe, exit 1 names the output and why, and no output
// file is left: the run reads on to the end and the writer's first failure
// is what it reports.
TEST(CliLinearizeFailedWrite, ReportedWithNoOutputLeftWhereverItFails) {
  const std::string program = testing::CountedProgram(9000);
  TempDir dir;
  WriteFile(dir / "in.nc", program);
  std::vector<rlim_t> limits = {0, 1};
  for (const std::int64_t lines : {1, 2, 4097, 4098, 8193, 8194}) {
    WriteFile(dir / "part.nc", testing::CountedProgram(lines));
    const ProcessResult part = Cli({"-l", "0.01", "-o", "-", dir / "part.nc"});
    ASSERT_EQ(part.status, 0) << part.err;
    for (const rlim_t end : {part.out.size() - 1, part.out.size(), part.out.size() + 1}) {
      limits.push_back(end);
    }
  }
  std::filesystem::remove(dir / "part.nc");
  const std::string out = dir / "out.nc";
  const std::string full_message =
      "gcode-tessaro-cli: error writing output '" + out + "': File too large\n";
  for (const rlim_t limit : limits) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    // The test takes standard error into a file, which the limit cuts too.
    const std::string message = full_message.substr(0, std::min<std::size_t>(limit, full_message.size()));
    const ProcessResult from_file =
        Cli({"-l", "0.01", "-o", out, dir / "in.nc"}, testing::WithFileSizeLimit(limit));
    EXPECT_EQ(from_file.status, 1);
    EXPECT_EQ(from_file.err, message);
    for (const Feed how : {Feed::kFilled, Feed::kInPieces}) {
      SCOPED_TRACE(how == Feed::kFilled ? "pipe filled before the run" : "pipe written in pieces");
      const ProcessResult from_pipe = CliFromPipe({"-l", "0.01", "-o", out, "-"}, program, how,
                                                  testing::WithFileSizeLimit(limit));
      EXPECT_EQ(from_pipe.status, 1);
      EXPECT_EQ(from_pipe.err, message);
    }
    EXPECT_EQ(FilesIn(dir).size(), 1u);  // in.nc alone
  }
}

}  // namespace
}  // namespace tessaro
