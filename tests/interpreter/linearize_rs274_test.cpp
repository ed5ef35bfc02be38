// LinuxCNC's interpreter (rs274) judges gcode-tessaro-cli -l: for every
// program of LinuxCNC's samples and of the shared corpus that rs274 accepts
// and that has arcs, the converted program is accepted too, has no program
// arc left, reaches every end point of the original in order, and every
// vertex and chord stays within the tolerance of the ARC_FEED it replaces
// (computed from rs274's canonical output of both files, in millimetres).
// Skipped when rs274 is not installed (failed instead when TESSARO_REQUIRE_TOOLS is set).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/arc_distance.h"
#include "../support/gcode_corpus.h"
#include "../support/missing_tool.h"
#include "../support/random_arc_program.h"
#include "../support/rs274.h"
#include "../support/test_files.h"

namespace tessaro {
namespace {

using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteFile;

const std::string kCli = TESSARO_BINARY_DIR "/cli/gcode-tessaro-cli";
constexpr double kToleranceMm = 0.01;
constexpr double kToolDiameterInch = testing::rs274::kToolDiameterInch;  // every tool

using testing::rs274::CanonicalCall;

// The call as rs274 printed it, for messages.
std::string Text(const CanonicalCall& call) {
  std::string text = call.name + "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) text.append(i == 0 ? "" : ", ").append(call.args[i]);
  return text + ")";
}

// The motions of a run with the state needed to read them.
struct Motion {
  enum Kind { kTraverse, kFeed, kArc } kind;
  double end[6];          // x y z a b c
  double start[6];        // where it starts
  double centre[2] = {0, 0};
  int rotation = 0;
  int first = 0, second = 1, normal = 2;
  double scale = 1.0;     // to millimetres
  bool start_as_printed = true;  // not converted (G20/G21) or shifted (offsets) since
  bool compensated = false;  // cutter radius compensation on
  std::string text;
};

bool IsCornerArc(const Motion& m) {
  // rs274 inserts corner arcs of the tool's radius while compensation is on.
  if (m.kind != Motion::kArc || !m.compensated) return false;
  const double r = std::hypot(m.start[m.first] - m.centre[0], m.start[m.second] - m.centre[1]);
  const double tool = kToolDiameterInch / 2 * (m.scale == 1.0 ? 25.4 : 1.0);
  return std::fabs(r - tool) < 2e-4;
}

// rs274 prints every position in the program's coordinates (after the work
// and G92 offsets) and in the units in force, so the position a motion
// starts from moves with a change of either.
std::vector<Motion> Motions(const std::vector<CanonicalCall>& calls) {
  std::vector<Motion> motions;
  double position[6] = {0, 0, 0, 0, 0, 0};
  double work_offset[6] = {0, 0, 0, 0, 0, 0}, g92_offset[6] = {0, 0, 0, 0, 0, 0};
  int first = 0, second = 1, normal = 2;
  double scale = 1.0;
  bool position_as_printed = true;  // neither converted nor shifted since printed
  bool compensated = false;
  // The offset `offset` becomes the one printed from numbers[from].
  const auto shift = [&](double offset[6], const std::vector<double>& n, std::size_t from) {
    if (n.size() < from + 6) return;
    for (std::size_t axis = 0; axis < 6; ++axis) {
      position[axis] -= n[from + axis] - offset[axis];
      offset[axis] = n[from + axis];
    }
    position_as_printed = false;
  };
  for (const CanonicalCall& c : calls) {
    const std::string first_arg = c.args.empty() ? "" : c.args[0];
    if (c.name == "SET_G5X_OFFSET") {
      shift(work_offset, c.numbers, 1);
    } else if (c.name == "SET_G92_OFFSET") {
      shift(g92_offset, c.numbers, 0);
    } else if (c.name == "SELECT_PLANE") {
      if (first_arg == "CANON_PLANE_XZ") {
        first = 2, second = 0, normal = 1;
      } else if (first_arg == "CANON_PLANE_YZ") {
        first = 1, second = 2, normal = 0;
      } else {
        first = 0, second = 1, normal = 2;
      }
    } else if (c.name == "USE_LENGTH_UNITS") {
      const double next = first_arg == "CANON_UNITS_INCHES" ? 25.4 : 1.0;
      for (double* length : {position, work_offset, g92_offset}) {
        for (int axis = 0; axis < 3; ++axis) length[axis] *= scale / next;
      }
      scale = next;
      position_as_printed = false;
    } else if (c.name == "COMMENT") {
      if (first_arg.find("cutter radius compensation on") != std::string::npos) compensated = true;
      if (first_arg.find("cutter radius compensation off") != std::string::npos) compensated = false;
    } else if (c.name == "STRAIGHT_TRAVERSE" || c.name == "STRAIGHT_FEED" || c.name == "ARC_FEED") {
      Motion m{};
      std::copy(position, position + 6, m.start);
      m.first = first, m.second = second, m.normal = normal;
      m.scale = scale;
      m.start_as_printed = position_as_printed;
      m.compensated = compensated;
      m.text = Text(c);
      const std::vector<double>& n = c.numbers;
      if (c.name == "ARC_FEED") {
        if (n.size() < 9) continue;
        m.kind = Motion::kArc;
        std::copy(position, position + 6, m.end);
        m.end[first] = n[0];
        m.end[second] = n[1];
        m.centre[0] = n[2];
        m.centre[1] = n[3];
        m.rotation = static_cast<int>(n[4]);
        m.end[normal] = n[5];
        m.end[3] = n[6], m.end[4] = n[7], m.end[5] = n[8];
        // A full circle from a start that was converted or shifted: its end,
        // printed afresh, differs from that start by the rounding of the
        // prints (the position's, the old and new offsets' and the end's,
        // each up to 0.00005 inch along each axis), which would make it a
        // sliver of an arc or a full turn more. rs274 decided on its exact
        // numbers; an end this near the start can only be a full circle's.
        const double near = 4 * std::numbers::sqrt2 * 0.00005 * 25.4 / scale;
        if (!position_as_printed &&
            std::hypot(m.end[first] - m.start[first], m.end[second] - m.start[second]) <= near) {
          m.start[first] = m.end[first];
          m.start[second] = m.end[second];
        }
      } else {
        if (n.size() < 6) continue;
        m.kind = c.name == "STRAIGHT_FEED" ? Motion::kFeed : Motion::kTraverse;
        std::copy(n.begin(), n.begin() + 6, m.end);
      }
      std::copy(m.end, m.end + 6, position);
      position_as_printed = true;
      motions.push_back(m);
    }
  }
  return motions;
}

// rs274 prints four decimals: each printed coordinate is off by up to half
// of 0.0001 program units. The start, centre and end of an arc and each
// vertex carry that rounding, so the comparison allows 6 * 0.00005 program
// units on top of the tolerance (0.0003 mm in mm programs, 0.0076 mm in inch
// programs); the exact tolerance, rounding included, is held by the unit
// tests on the converter's own numbers.
// A start converted from inches or shifted by offsets carries more: up to
// the inch allowance.
double Allowance(const Motion& m) {
  return kToleranceMm + 6 * 0.00005 * (m.start_as_printed ? m.scale : 25.4);
}

bool SamePoint(const double a[6], const double b[6]) {
  for (int i = 0; i < 6; ++i) {
    if (std::fabs(a[i] - b[i]) > 1.5e-4) return false;
  }
  return true;
}

struct Verdict {
  bool ok = true;
  std::string why;
  double worst_mm = 0.0;  // largest deviation measured, in mm
  bool inch = false;      // some arc was in inches
  long arcs = 0, segments = 0;
  long grbl = 0;     // segments grbl's arc formula gives the same arcs
  long minimum = 0;  // the fewest equal steps whose sagitta keeps the tolerance, rounding aside
  long grbl_over = 0;  // arcs whose grbl count has a sagitta above the tolerance
};

// Walks both motion lists: every non-arc motion of the original appears in
// the converted one with the same end; every program arc is replaced by
// straight feeds (and, with compensation, corner arcs) that end on its end.
Verdict Compare(const std::vector<Motion>& original, const std::vector<Motion>& converted) {
  Verdict v;
  std::size_t j = 0;
  for (const Motion& o : original) {
    if (o.kind != Motion::kArc || IsCornerArc(o)) {
      while (j < converted.size() && IsCornerArc(converted[j]) && !SamePoint(converted[j].end, o.end)) ++j;
      if (j >= converted.size() || !SamePoint(converted[j].end, o.end) ||
          (o.kind != Motion::kArc && converted[j].kind != o.kind)) {
        v.ok = false;
        v.why.assign("motion not found in order: ").append(o.text);
        return v;
      }
      ++j;
      continue;
    }
    ++v.arcs;
    v.inch = v.inch || o.scale != 1.0;
    testing::CanonArc arc;
    std::copy(o.start, o.start + 3, arc.start);
    std::copy(o.end, o.end + 3, arc.end);
    arc.centre[0] = o.centre[0], arc.centre[1] = o.centre[1];
    arc.rotation = o.rotation;
    arc.first = o.first, arc.second = o.second, arc.normal = o.normal;
    const testing::ArcShape shape(arc);
    {  // grbl's mc_arc: floor(0.5 * angle * r / sqrt(tol * (2r - tol))), at least 1
      const double r = shape.radius(), tol = kToleranceMm / o.scale;
      const long g = std::max(1L, static_cast<long>(std::floor(0.5 * std::fabs(shape.sweep()) * r /
                                                                std::sqrt(tol * (2 * r - tol)))));
      const double half_step = tol >= r ? 3.14159 / 2 : std::acos(1 - tol / r);
      v.grbl += g;
      v.minimum += std::max(1L, static_cast<long>(std::ceil(std::fabs(shape.sweep()) / (2 * half_step))));
      if (r * (1 - std::cos(std::fabs(shape.sweep()) / (2.0 * static_cast<double>(g)))) > tol) ++v.grbl_over;
    }
    // Under compensation the path is offset by the tool radius r, which
    // scales the arc's radius R to R + r: the chords' error grows with it.
    double allowance = Allowance(o);
    if (o.compensated) {
      const double tool = kToolDiameterInch / 2 * (o.scale == 1.0 ? 25.4 : 1.0);
      allowance *= (shape.radius() + tool) / std::max(shape.radius() - tool, tool);
    }
    // The angle turned so far around the arc's centre: an arc of more than
    // a turn passes its end point (within rs274's printed digits) before it
    // ends there.
    const auto angle_of = [&](const double p[6]) {
      return std::atan2(p[o.second] - o.centre[1], p[o.first] - o.centre[0]);
    };
    double turned = 0.0, last_angle = angle_of(o.start);
    for (;; ++j) {
      if (j >= converted.size()) {
        v.ok = false;
        v.why.assign("arc end never reached: ").append(o.text);
        return v;
      }
      const Motion& c = converted[j];
      if (c.kind == Motion::kTraverse || (c.kind == Motion::kArc && !IsCornerArc(c))) {
        v.ok = false;
        v.why.assign("arc replaced by something else than feeds: ").append(c.text).append(" for ").append(o.text);
        return v;
      }
      ++v.segments;
      const double deviation = shape.ChordDeviation(c.start, c.end) * o.scale;
      v.worst_mm = std::max(v.worst_mm, deviation);
      if (deviation > allowance) {
        v.ok = false;
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "segment %.6f mm off (allowed %.6f): ", deviation, allowance);
        v.why.assign(buffer).append(c.text).append(" for ").append(o.text);
        return v;
      }
      const double angle = angle_of(c.end);
      turned += std::remainder(angle - last_angle, 2 * std::numbers::pi);
      last_angle = angle;
      if (SamePoint(c.end, o.end) && std::fabs(turned) > std::fabs(shape.sweep()) - std::numbers::pi) {
        ++j;
        break;
      }
    }
  }
  return v;
}

std::vector<std::filesystem::path> Programs() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path samples = TESSARO_LINUXCNC_NCFILES;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(samples, ignored)) {
    if (entry.path().extension() == ".ngc") files.push_back(entry.path());
  }
  // Without the shared corpus, LinuxCNC's samples alone.
  for (const std::string& file : test_corpus::CorpusFiles()) files.push_back(file);
  std::sort(files.begin(), files.end());
  return files;
}

// What rs274 made of a set of programs and of their conversions.
struct Tally {
  int accepted = 0, with_arcs = 0, passing = 0;
  long arcs = 0, segments = 0, grbl = 0, minimum = 0, grbl_over = 0;
  double worst = 0.0, worst_inch = 0.0;
  std::vector<std::string> stopped;  // "file: line N: reason"
};

// Runs rs274 on each program and, where it is accepted and has arcs, on its
// -l 0.01 conversion, and judges the two (a failed judgement fails the
// test). A conversion that stops must say so with exit status 1 and the
// line.
Tally JudgeAll(const std::string& rs274, const std::vector<std::filesystem::path>& programs) {
  TempDir tools;
  WriteFile(tools / "tools.tbl", testing::rs274::ToolTable());
  Tally tally;
  for (const std::filesystem::path& file : programs) {
    SCOPED_TRACE(file.string());
    TempDir dir;
    // rs274 stops at the first M2; a copy keeps the sample folder untouched.
    WriteFile(dir / "in.ngc", ReadFile(file));
    const testing::rs274::Result original = testing::rs274::Run(rs274, dir / "in.ngc", tools / "tools.tbl");
    if (!original.Accepted()) continue;
    ++tally.accepted;
    const std::vector<Motion> before = Motions(original.calls);
    if (std::none_of(before.begin(), before.end(),
                     [](const Motion& m) { return m.kind == Motion::kArc && !IsCornerArc(m); })) {
      continue;
    }
    ++tally.with_arcs;
    const ProcessResult cli = RunProcess({kCli, "-l", "0.01", "-o", dir / "out.ngc", dir / "in.ngc"});
    if (cli.status != 0) {
      EXPECT_EQ(cli.status, 1);
      EXPECT_NE(cli.err.find("' line "), std::string::npos) << cli.err;
      std::string entry = file.filename().string();
      entry.append(": ").append(cli.err.substr(cli.err.find("' line ") + 2));
      tally.stopped.push_back(std::move(entry));
      continue;
    }
    const testing::rs274::Result converted =
        testing::rs274::Run(rs274, dir / "out.ngc", tools / "tools.tbl");
    EXPECT_TRUE(converted.Accepted()) << converted.error;
    if (!converted.Accepted()) continue;
    const Verdict verdict = Compare(before, Motions(converted.calls));
    EXPECT_TRUE(verdict.ok) << verdict.why;
    if (!verdict.ok) continue;
    ++tally.passing;
    tally.arcs += verdict.arcs;
    tally.segments += verdict.segments;
    tally.grbl += verdict.grbl;
    tally.minimum += verdict.minimum;
    tally.grbl_over += verdict.grbl_over;
    double& worst = verdict.inch ? tally.worst_inch : tally.worst;
    worst = std::max(worst, verdict.worst_mm);
  }
  std::printf("rs274: %d programs accepted, %d with arcs, %d pass (%ld arcs, %ld segments; grbl's "
              "formula %ld, beyond the tolerance on %ld arcs; fewest within it %ld; "
              "largest deviation %.5f mm in mm programs, %.5f mm in inch programs, as rs274 "
              "prints them; tolerance %.2f mm), %zu stopped with an error:\n",
              tally.accepted, tally.with_arcs, tally.passing, tally.arcs, tally.segments, tally.grbl,
              tally.grbl_over, tally.minimum, tally.worst, tally.worst_inch, kToleranceMm,
              tally.stopped.size());
  for (const std::string& s : tally.stopped) std::printf("  %s", s.c_str());
  return tally;
}

TEST(LinearizeRs274, EveryAcceptedProgramWithArcsStaysWithinTheTolerance) {
  const std::optional<std::string> rs274 = testing::rs274::Find();
  if (!rs274) TESSARO_SKIP_WITHOUT_TOOL("rs274 (linuxcnc-uspace) is not installed");
  const Tally tally = JudgeAll(*rs274, Programs());
  EXPECT_GT(tally.passing, 0);
  EXPECT_EQ(tally.passing + static_cast<int>(tally.stopped.size()), tally.with_arcs);
}

// Programs no sample has: unit and offset changes between arcs, every plane
// and mode, the spellings a reader must take. Each is accepted by rs274 and
// holds arcs, and none may stop.
TEST(LinearizeRs274, RandomProgramsOfEveryArcFormStayWithinTheTolerance) {
  const std::optional<std::string> rs274 = testing::rs274::Find();
  if (!rs274) TESSARO_SKIP_WITHOUT_TOOL("rs274 (linuxcnc-uspace) is not installed");
  constexpr int kPrograms = 120;
  TempDir dir;
  std::vector<std::filesystem::path> programs;
  for (int i = 0; i < kPrograms; ++i) {
    programs.push_back(dir / ("random_" + std::to_string(i) + ".ngc"));
    WriteFile(programs.back(), testing::RandomArcProgram(static_cast<std::uint64_t>(i)).Make(60));
  }
  const Tally tally = JudgeAll(*rs274, programs);
  EXPECT_EQ(tally.accepted, kPrograms);
  EXPECT_EQ(tally.with_arcs, kPrograms);
  EXPECT_EQ(tally.passing, kPrograms);
}

// A G code between a known position and an arc that needs it: a full circle
// from where the tool stands (the arc line names no end). Where the reader
// follows the code, rs274 accepts the program and -l draws the arc where
// rs274 draws it. Every code rs274 refuses is refused by -l too, at the arc,
// naming the code; so are those rs274 accepts that move the tool or the
// origin by what the program does not say (a stored home, a tool length, a
// work offset changed, the G92 offset cleared), for which it takes its own
// parameter file's zeros. G52 X5 was read as a move to X5: the arc was drawn
// after a 9 mm line, around a centre 9 mm from rs274's; the codes rs274
// refuses were read the same way, and the run went on.
struct CodeBeforeAnArc {
  const char* name;
  const char* lines;    // between the position and the arc
  const char* refusal;  // null: drawn; else what the refusal must say
  bool rs274_refuses = false;
};

const CodeBeforeAnArc kCodesBeforeAnArc[] = {
    {"G52", "G52 X5", nullptr},
    {"G52_two_axes", "G52 X5 Y-3", nullptr},
    {"G52_in_G91", "G91 G52 X5\nG90", nullptr},
    {"G52_after_G92", "G92 X0\nG52 X5", nullptr},
    {"G92_after_G52", "G52 X5\nG92 X0", nullptr},
    {"G52_moved_then_cancelled", "G52 X5 Y-3\nG0 X3 Y2\nG52 X0", nullptr},
    {"G52_across_a_unit_change", "G52 X5\nG20\nG52 X0.1", nullptr},
    {"G92", "G92 X5", nullptr},
    {"G4", "G4 P0.1", nullptr},
    {"G17", "G17", nullptr},
    {"G40", "G40", nullptr},
    {"G43", "G43 H1", nullptr},  // Z alone: the arc does not move it
    {"G49", "G49", nullptr},
    {"G61", "G61", nullptr},
    {"G61_1", "G61.1", nullptr},
    {"G64", "G64 P0.01", nullptr},
    {"G80", "G80", nullptr},
    {"G90_1", "G90.1", nullptr},  // the centre I5 J0 is then absolute
    {"G94", "G94", nullptr},
    {"G96", "G96 S100", nullptr},
    {"G97", "G97", nullptr},
    {"G98", "G98", nullptr},
    {"G99", "G99", nullptr},
    {"G28_1", "G28.1", nullptr},
    {"G30_1", "G30.1", nullptr},
    // rs274 accepts these; where they leave the tool is not in the program.
    {"G28", "G28", "arc start unknown (after G28): set X and Y absolutely first"},
    {"G30", "G30", "arc start unknown (after G30)"},
    {"G53", "G53 G0 X5", "arc start unknown (after G53)"},
    {"G10_L2", "G10 L2 P1 X5", "arc start unknown (after G10)"},
    {"G10_L20", "G10 L20 P0 X5", "arc start unknown (after G10)"},
    {"G43_1", "G43.1 Z1", "arc start unknown (after G43.1)"},
    {"G55", "G55", "arc start unknown (after G55)"},
    {"G92_1", "G92.1", "arc start unknown (after G92.1)"},
    {"G92_3", "G92.3", "arc start unknown (after G92.3)"},
    // rs274 refuses these.
    {"G68", "G68 X0 Y0 R45", "arc start unknown (after G68): set X and Y absolutely first", true},
    {"G51", "G51 X0 Y0 P2", "arc start unknown (after G51)", true},
    {"G16", "G16 X5", "arc start unknown (after G16)", true},
    {"G65", "G65 P100 X5", "arc start unknown (after G65)", true},
    {"G31", "G31 X5", "arc start unknown (after G31)", true},
    {"G27", "G27 X5", "arc start unknown (after G27)", true},
    {"G60", "G60 X5", "arc start unknown (after G60)", true},
    {"G12", "G12 I5", "arc start unknown (after G12)", true},
    {"G100", "G100 X5", "arc start unknown (after G100)", true},
    {"G29", "G29", "arc start unknown (after G29)", true},
    {"G5_3", "G5.3", "arc start unknown (after G5.3)", true},
    {"G1_5", "G1.5 X5", "arc start unknown (after G1.5)", true},
    {"G17_1", "G17.1", "arc in a plane of U, V and W (G17.1)", true},
};

TEST(LinearizeRs274, ACodeBeforeAnArcIsFollowedAsRs274DoesOrNamedInTheRefusal) {
  const std::optional<std::string> rs274 = testing::rs274::Find();
  if (!rs274) TESSARO_SKIP_WITHOUT_TOOL("rs274 (linuxcnc-uspace) is not installed");
  TempDir tools;
  WriteFile(tools / "tools.tbl", testing::rs274::ToolTable());
  for (const CodeBeforeAnArc& c : kCodesBeforeAnArc) {
    SCOPED_TRACE(c.name);
    const std::string lines = c.lines;
    const long arc_line = 4 + std::count(lines.begin(), lines.end(), '\n') + 1;
    TempDir dir;
    WriteFile(dir / "in.ngc", "G21 G90 G17\nG0 X0 Y0 Z0\nG1 X1 Y1 F100\n" + lines +
                                  "\nG2 I5 J0 F100\nG1 X0 Y0\nM2\n");
    const testing::rs274::Result original = testing::rs274::Run(*rs274, dir / "in.ngc", tools / "tools.tbl");
    const ProcessResult cli = RunProcess({kCli, "-l", "0.01", "-o", dir / "out.ngc", dir / "in.ngc"});
    EXPECT_EQ(original.Accepted(), !c.rs274_refuses) << original.error;
    if (c.refusal != nullptr) {
      EXPECT_EQ(cli.status, 1) << cli.err;
      EXPECT_NE(cli.err.find("' line " + std::to_string(arc_line) + ": " + c.refusal), std::string::npos)
          << cli.err;
      continue;
    }
    ASSERT_TRUE(original.Accepted());
    ASSERT_EQ(cli.status, 0) << cli.err;
    const testing::rs274::Result converted =
        testing::rs274::Run(*rs274, dir / "out.ngc", tools / "tools.tbl");
    ASSERT_TRUE(converted.Accepted()) << converted.error;
    const Verdict verdict = Compare(Motions(original.calls), Motions(converted.calls));
    EXPECT_TRUE(verdict.ok) << verdict.why;
    EXPECT_EQ(verdict.arcs, 1);
  }
}

}  // namespace
}  // namespace tessaro
