// gcode-tessaro-cli -l / --linearize-arcs, run as a whole process.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../support/gcode_corpus.h"
#include "../support/test_files.h"
#include "conversion/arc_lines.h"
#include "conversion/arc_segments.h"
#include "conversion/decimal.h"
#include "conversion/gcode_reader.h"
#include "textfile/line_reader.h"

namespace tessaro {
namespace {

using testing::Exists;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteFile;

const std::string kCli = TESSARO_BINARY_DIR "/cli/gcode-tessaro-cli";

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), kCli);
  return RunProcess(args, {});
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
  struct Sink final : SegmentSink {
    std::vector<std::string>* out;
    void Line(std::string_view line) override { out->emplace_back(line); }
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

}  // namespace
}  // namespace tessaro
