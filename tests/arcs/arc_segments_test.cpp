#include "arcs/arc_segments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "arcs/arc_lines.h"
#include "arcs/gcode_reader.h"
#include "tests/support/arc_distance.h"
#include "tests/support/segment_sinks.h"

namespace tessaro {
namespace {

constexpr double kPi = std::numbers::pi;

using testing::Lines;
using testing::RoomLines;

// grbl's segment count for the same arc (mc_arc: floor(0.5 * angle * r /
// sqrt(tol * (2r - tol)))), for comparison; at least 1.
std::int64_t GrblSegmentCount(double radius, double sweep, double tolerance) {
  const double count =
      std::floor(std::fabs(0.5 * sweep * radius) / std::sqrt(tolerance * (2.0 * radius - tolerance)));
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(count));
}

// Reads `program` up to its last line, which must be an arc, and plans it.
struct PlannedArc {
  GcodeReader reader;
  ArcPlan plan;
  std::string reason;
  bool planned = false;
  std::string last_line;
  std::vector<std::string> before;

  PlannedArc(std::string_view program, double tolerance_mm) {
    for (;;) {
      const std::size_t end = program.find('\n');
      const std::string_view line = program.substr(0, end);
      const LineKind kind = reader.Read(line);
      if (end == std::string_view::npos) {
        last_line = std::string(line);
        if (kind == LineKind::kArc) planned = PlanArc(reader.arc(), tolerance_mm, plan, reason);
        if (kind == LineKind::kRefused) reason = reader.refusal();
        return;
      }
      before.emplace_back(line);
      program.remove_prefix(end + 1);
    }
  }
};

struct GeometryCase {
  const char* name;
  const char* program;
  double centre_first, centre_second;  // centre - start, as rs274's ARC_FEED places it
  double sweep;                         // signed, radians
};

const GeometryCase kGeometry[] = {
    {"xy_cw_half", "G0 X0 Y0\nG2 X10 I5", 5, 0, -kPi},
    {"xy_ccw_half", "G0 X0 Y0\nG3 X10 I5", 5, 0, kPi},
    {"xy_cw_three_quarters", "G0 X0 Y0\nG2 X5 Y5 J5", 0, 5, -3 * kPi / 2},
    {"xy_ccw_quarter", "G0 X0 Y0\nG3 X5 Y5 J5", 0, 5, kPi / 2},
    {"full_circle_cw", "G0 X0 Y0\nG2 X0 Y0 I5", 5, 0, -2 * kPi},
    {"full_circle_centre_minus_zero", "G0 X0 Y0\nG3 X0 Y0 I5 J-0", 5, 0, 2 * kPi},
    {"full_circle_centre_on_negative_x", "G0 X0 Y0\nG2 X0 Y0 I-5 J0", -5, 0, -2 * kPi},
    {"full_circle_ccw_p3", "G0 X0 Y0\nG3 I5 P3", 5, 0, 6 * kPi},
    {"half_p2_cw", "G0 X0 Y0\nG2 X10 I5 P2", 5, 0, -3 * kPi},
    {"zx_cw", "G0 X0 Y0 Z0\nG18 G2 X10 I5 K0", 0, 5, -kPi},
    {"yz_ccw", "G0 X0 Y0 Z0\nG19 G3 Y10 J5", 5, 0, kPi},
    {"r_positive_short_arc", "G0 X0 Y0\nG2 X10 R10", 5, -std::sqrt(75.0), -kPi / 3},
    {"r_negative_long_arc", "G0 X0 Y0\nG2 X10 R-10", 5, std::sqrt(75.0), -5 * kPi / 3},
    {"r_ccw_positive", "G0 X0 Y0\nG3 X10 R10", 5, std::sqrt(75.0), kPi / 3},
    {"r_just_beyond_the_diameter_is_a_half", "G0 X0 Y0\nG2 X10 R4.999", 5, 0, -kPi},
    {"absolute_centre", "G0 X2 Y3\nG90.1 G2 X12 Y3 I7 J3", 5, 0, -kPi},
    {"incremental_centre_and_end", "G0 X2 Y3\nG91 G3 X-10 I-5", -5, 0, kPi},
};

class ArcGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(ArcGeometry, MatchesTheInterpreter) {
  const GeometryCase& c = GetParam();
  PlannedArc arc(c.program, 0.01);
  ASSERT_TRUE(arc.planned) << arc.reason;
  EXPECT_NEAR(arc.plan.centre[0], c.centre_first, 1e-9);
  EXPECT_NEAR(arc.plan.centre[1], c.centre_second, 1e-9);
  EXPECT_NEAR(arc.plan.sweep, c.sweep, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, ArcGeometry, ::testing::ValuesIn(kGeometry),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

struct RefusedCase {
  const char* name;
  const char* program;
  const char* reason;
};

const RefusedCase kRefusedGeometry[] = {
    {"r_full_circle", "G0 X0 Y0\nG2 X0 Y0 R5", "full circle"},
    {"r_too_small", "G0 X0 Y0\nG2 X10 R4.998", "too small"},
    {"radii_differ_beyond_0_028_mm", "G0 X0 Y0\nG2 X10.0283 I5", "radius"},
    {"radii_differ_beyond_0_1_percent", "G0 X0 Y0\nG2 X1000.6 I500", "radius"},
    {"radii_differ_beyond_2_83_mm", "G0 X0 Y0\nG2 X100002.83 I50000", "radius"},
    {"radii_differ_inch", "G20 G0 X0 Y0\nG2 X1.00283 I.5", "radius"},
    {"zero_radius", "G0 X0 Y0\nG2 X0.002 I0.001", "zero-radius"},
    {"too_many_segments", "G0 X0 Y0\nG2 I1000 P100000", "segments"},
};

class ArcGeometryRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ArcGeometryRefused, AsTheInterpreterDoes) {
  const RefusedCase& c = GetParam();
  PlannedArc arc(c.program, 0.01);
  EXPECT_FALSE(arc.planned);
  EXPECT_NE(arc.reason.find(c.reason), std::string::npos) << arc.reason;
}

INSTANTIATE_TEST_SUITE_P(Table, ArcGeometryRefused, ::testing::ValuesIn(kRefusedGeometry),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The limits themselves are accepted (rs274 takes them too).
TEST(ArcGeometryLimits, AcceptedJustInside) {
  for (const char* program : {"G0 X0 Y0\nG2 X10.0282 I5", "G0 X0 Y0\nG2 X1000.5 I500",
                              "G0 X0 Y0\nG2 X10 R4.9988", "G20 G0 X0 Y0\nG2 X1.00282 I.5",
                              "G0 X0 Y0\nG2 X0.003 I0.0015"}) {
    PlannedArc arc(program, 0.01);
    EXPECT_TRUE(arc.planned) << program << ": " << arc.reason;
  }
}

// Everything the segments promise, checked on the lines written: read back
// by a fresh reader, every vertex and every chord lies within the tolerance
// of the arc (in mm), and the last point is the written end.
struct Segmented {
  std::vector<std::string> lines;
  double worst_mm = 0.0;
  double end_error = 0.0;
  std::int64_t segments = 0;
};

Segmented SegmentAndCheck(std::string_view program, double tolerance_mm) {
  Segmented result;
  PlannedArc arc(program, tolerance_mm);
  EXPECT_TRUE(arc.planned) << program << ": " << arc.reason;
  if (!arc.planned) return result;
  Lines sink;
  std::string reason;
  EXPECT_TRUE(WriteArcSegments(arc.last_line, arc.reader.words(), arc.reader.arc(), arc.plan, sink,
                               reason));
  result.lines = sink.lines;
  result.segments = arc.plan.segments;

  const ArcMove& move = arc.reader.arc();
  const PlaneAxes axes = AxesOf(move.plane);
  // The replay starts at the origin, so that a G91 arc from an unknown start
  // is followed too; lines before the arc that set the position override it.
  GcodeReader replay;
  replay.Read("G0 X0 Y0 Z0");
  for (const std::string& line : arc.before) replay.Read(line);
  testing::CanonArc canon;
  canon.first = axes.first;
  canon.second = axes.second;
  canon.normal = axes.normal;
  for (int axis = 0; axis < 3; ++axis) {
    canon.start[axis] = replay.Position(axis);
    canon.end[axis] = canon.start[axis] + move.delta[axis];
  }
  canon.centre[0] = canon.start[axes.first] + arc.plan.centre[0];
  canon.centre[1] = canon.start[axes.second] + arc.plan.centre[1];
  const int turns = move.turns;
  canon.rotation = move.clockwise ? -turns : turns;
  const testing::ArcShape shape(canon);
  EXPECT_NEAR(shape.sweep(), arc.plan.sweep, 1e-9);

  const double scale = move.inch ? 25.4 : 1.0;
  double previous[3] = {canon.start[0], canon.start[1], canon.start[2]};
  for (const std::string& line : sink.lines) {
    replay.Read(line);
    const double p[3] = {replay.Position(0), replay.Position(1), replay.Position(2)};
    result.worst_mm = std::max(result.worst_mm, shape.ChordDeviation(previous, p) * scale);
    for (int axis = 0; axis < 3; ++axis) previous[axis] = p[axis];
  }
  for (int axis = 0; axis < 3; ++axis) {
    result.end_error = std::max(result.end_error, std::fabs(previous[axis] - canon.end[axis]));
  }
  return result;
}

struct ToleranceCase {
  const char* name;
  const char* program;
  double tolerance_mm;
};

const ToleranceCase kTolerance[] = {
    {"quarter_r20", "G0 X0 Y0\nG3 X20 Y20 J20", 0.01},
    {"full_circle_r5", "G0 X0 Y0\nG2 I5", 0.01},
    {"full_circle_coarse", "G0 X0 Y0\nG2 I5", 1.0},
    {"tolerance_above_the_radius", "G0 X0 Y0\nG2 I0.5", 2.0},
    {"tiny_arc_fine", "G0 X0 Y0\nG3 X0.02 Y0.02 J0.02", 0.0005},
    {"big_radius", "G0 X0 Y0\nG2 X2000 I1000", 0.002},
    {"r_long_arc", "G0 X0 Y0\nG2 X10 R-7", 0.01},
    {"helix_steep_p4", "G0 X0 Y0 Z0\nG3 X0 Y0 Z-40 I3 P4", 0.01},
    {"helix_zx", "G0 X0 Y0 Z0\nG18 G2 X10 Y-5 I5", 0.01},
    {"spiral_at_the_limit", "G0 X0 Y0\nG3 X10.028 I5", 0.01},
    {"spiral_large_at_0_1_percent", "G0 X0 Y0\nG2 X0 Y2000 J1000 X2", 0.01},
    {"incremental_unknown_start", "G91 G2 X10 Y10 I10", 0.01},
    {"incremental_known_start", "G0 X1.234 Y5.678\nG91 G3 X-2.2 Y4.4 I-1.1 J2.2", 0.001},
    {"inch", "G20 G0 X0 Y0\nG2 X2 I1", 0.01},
    {"inch_incremental_helix", "G20 G0 X0 Y0 Z0\nG91 G3 X0 Y0 Z-.1 I.25 P3", 0.01},
    {"centre_absolute", "G0 X5 Y5\nG90.1 G2 X15 Y5 I10 J5", 0.01},
    {"yz_plane", "G0 X0 Y0 Z0\nG19 G3 Y10 J5 K0 X4", 0.01},
};

class ArcTolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(ArcTolerance, HoldsWithRoundingAndEndsOnTheWrittenPoint) {
  const ToleranceCase& c = GetParam();
  const Segmented s = SegmentAndCheck(c.program, c.tolerance_mm);
  EXPECT_LE(s.worst_mm, c.tolerance_mm);
  EXPECT_LT(s.end_error, 1e-9);
  EXPECT_GE(s.lines.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, ArcTolerance, ::testing::ValuesIn(kTolerance),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// As few segments as the bound allows: one fewer would break it; against
// grbl's formula (which floors, so its chords may pass the tolerance) at
// most one more, plus the hundredth of the tolerance the rounding takes.
TEST(ArcSegmentCount, MinimalForTheBoundAndNearGrbl) {
  for (double radius : {0.5, 5.0, 20.0, 200.0}) {
    for (double sweep : {kPi / 2, kPi, 2 * kPi}) {
      const double tolerance = 0.01;
      const std::string program =
          "G0 X0 Y0\nG3 X" + std::to_string(radius - radius * std::cos(sweep)) + " Y" +
          std::to_string(-radius * std::sin(sweep)) + " I" + std::to_string(radius);
      PlannedArc arc(program, tolerance);
      ASSERT_TRUE(arc.planned) << program << arc.reason;
      const double budget = arc.plan.tolerance - 0.5 * std::sqrt(3.0) * std::pow(10.0, -arc.plan.places);
      const double r = std::max(arc.plan.start_radius, arc.plan.end_radius);
      const double change = arc.plan.end_radius - arc.plan.start_radius;
      EXPECT_LE(ChordErrorBound(r, change, arc.plan.sweep, arc.plan.segments, false), budget);
      if (arc.plan.segments > 1) {
        EXPECT_GT(ChordErrorBound(r, change, arc.plan.sweep, arc.plan.segments - 1, false), budget);
      }
      EXPECT_LE(arc.plan.segments,
                GrblSegmentCount(r, arc.plan.sweep, tolerance) * 101 / 100 + 1)
          << "r " << radius << " sweep " << sweep;
    }
  }
}

// The first guess of the segment count is the acos formula's to the bit:
// on a spread of radii, budgets and sweeps, and on sweeps whose quotient
// lies on a whole number or a hair beside it, where the series must defer.
TEST(ArcSegmentCount, GuessIsTheAcosFormulas) {
  const auto formula = [](double sweep, double budget, double radius) {
    const double half_step =
        budget >= radius ? kPi / 2 : std::min(kPi / 2, PortableAcos(1.0 - budget / radius));
    return std::ceil(sweep / (2.0 * half_step));
  };
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> exponent(-3.0, 4.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const double radius = std::pow(10.0, exponent(random));
    const double budget = std::pow(10.0, -6.0 + 6.0 * unit(random));
    double sweep = 2 * kPi * 5 * unit(random);
    if (i % 2 == 1 && budget < radius) {
      // A whole number of half steps exactly, or within 1e-12 .. 1e-8 of it.
      const double half_step = PortableAcos(1.0 - budget / radius);
      const double whole = std::floor(1.0 + 100.0 * unit(random));
      const double nudge = (i % 4 == 1 ? 1.0 : -1.0) * std::pow(10.0, -12.0 + 4.0 * unit(random));
      sweep = 2.0 * half_step * whole * (i % 8 < 4 ? 1.0 : 1.0 + nudge);
    }
    ASSERT_EQ(SagittaSegmentGuess(sweep, budget, radius), formula(sweep, budget, radius))
        << sweep << " " << budget << " " << radius;
  }
}

// The shortcut of the bound's comparison answers as the bound itself: on
// random arcs, and with the budget on the bound or a hair beside it.
TEST(ArcSegmentCount, BoundComparisonIsTheBounds) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const double radius = std::pow(10.0, -3.0 + 7.0 * unit(random));
    const double change = i % 3 == 0 ? 0.0 : radius * 1e-3 * (unit(random) - 0.5);
    const double sweep = (i % 2 == 0 ? 1.0 : -1.0) * 2 * kPi * 4 * unit(random);
    const auto segments = static_cast<std::int64_t>(1 + std::pow(10.0, 4.0 * unit(random)));
    const bool helix = i % 5 == 0;
    const double bound = ChordErrorBound(radius, change, sweep, segments, helix);
    double budget = std::pow(10.0, -6.0 + 6.0 * unit(random));
    if (i % 4 == 1) budget = bound;
    if (i % 4 == 2) budget = bound * (1.0 + (unit(random) - 0.5) * std::pow(10.0, -14.0 + 6.0 * unit(random)));
    ASSERT_EQ(ChordErrorBoundExceeds(radius, change, sweep, segments, helix, budget), bound > budget)
        << radius << " " << change << " " << sweep << " " << segments << " " << budget;
  }
}

struct LinesCase {
  const char* name;
  const char* program;
  double tolerance_mm;
  std::vector<std::string> lines;
};

const LinesCase kLines[] = {
    {"first_line_keeps_n_f_comments", "G0 X0 Y0\nN7 G2 X10 Y0 I5 J0 F300 (cut) ; done", 4.0,
     {"N7 G1 X5 Y5 F300 (cut) ; done", "G1 X10 Y0"}},
    {"modal_arc_gets_g1", "G0 X0 Y0\nG2 X10 I5\nX0 I-5", 4.0, {"G1 X5 Y-5", "G1 X0 Y0"}},
    {"packed_lower_case", "G0 X0 Y0\ng2x10i5f100", 4.0, {"G1X5 Y5f100", "G1 X10 Y0"}},
    {"block_delete_on_every_segment", "G0 X0 Y0\n/G2 X10 I5", 4.0, {"/G1 X5 Y5", "/G1 X10 Y0"}},
    {"incremental_steps_sum_to_the_word", "G0 X0 Y0\nG91 G2 X10 I5", 4.0,
     {"G91 G1 X5 Y5", "G1 X5 Y-5"}},
    {"no_negative_zero_no_exponent", "G0 X0 Y0\nG2 X0.000002 Y-0.000002 R0.000002 I0", 4.0, {}},
    {"end_written_as_written", "G0 X0 Y0\nG92 E0\nG3 X10.000 Y0.0 R5 E1.00000", 4.0,
     {"G1 X5 Y-5 E0.5", "G1 X10 Y0 E1"}},
    {"relative_extrusion_shares", "M83\nG0 X0 Y0\nG2 X10 I5 E0.00001", 1.0,
     {"G1 X2.5 Y4.33 E0", "G1 X7.5 E0.00001", "G1 X10 Y0"}},
};

class ArcLinesText : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ArcLinesText, AsWritten) {
  const LinesCase& c = GetParam();
  PlannedArc arc(c.program, c.tolerance_mm);
  if (c.lines.empty()) {  // a refused line: the reason stands in for the lines
    EXPECT_FALSE(arc.planned);
    return;
  }
  ASSERT_TRUE(arc.planned) << arc.reason;
  Lines sink;
  std::string reason;
  ASSERT_TRUE(WriteArcSegments(arc.last_line, arc.reader.words(), arc.reader.arc(), arc.plan, sink,
                               reason));
  EXPECT_EQ(sink.lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Table, ArcLinesText, ::testing::ValuesIn(kLines),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// An arc line longer than the reader's word list (its words read again from
// its text) becomes the same lines as when its words are in the list: only
// its comment, long or short, tells the first lines apart.
TEST(ArcLinesText, LongLineAsShortLine) {
  const std::string short_comment = "(c)";
  const std::string long_comment = "(" + std::string(GcodeReader::kWordListLimit, 'c') + ")";
  // The comment goes in place of '@'.
  const std::string arcs[] = {"N7 G2 @ X10 Y0 I5 J0 F300", "X10 @I5 E0.38 ", "/G3 X10 R5 P2 @S100",
                              "G17 G2 X10 Y0 I5@", "@g2 x10 i5 e-1"};
  for (const std::string& arc_line : arcs) {
    std::vector<std::string> lines[2];
    for (int long_line = 0; long_line < 2; ++long_line) {
      std::string line = arc_line;
      line.replace(line.find('@'), 1, long_line != 0 ? long_comment : short_comment);
      PlannedArc arc("M83\nG0 X0 Y0\nG2\n" + line, 0.5);
      ASSERT_TRUE(arc.planned) << arc_line << ": " << arc.reason;
      ASSERT_EQ(arc.reader.words().list() == nullptr, long_line != 0) << arc_line;
      Lines sink;
      std::string reason;
      ASSERT_TRUE(WriteArcSegments(arc.last_line, arc.reader.words(), arc.reader.arc(), arc.plan,
                                   sink, reason));
      ASSERT_GT(sink.lines.size(), 1u) << arc_line;
      std::string& first = sink.lines.front();
      const std::size_t comment = first.find('(');
      ASSERT_NE(comment, std::string::npos) << arc_line;
      first.replace(comment, first.find(')') + 1 - comment, short_comment);
      lines[long_line] = sink.lines;
    }
    EXPECT_EQ(lines[1], lines[0]) << arc_line;
  }
}

// Numbers never come out as "-0" or with an exponent, whatever the grid.
TEST(ArcLinesNumbers, PlainDecimal) {
  PlannedArc arc("G0 X0 Y0\nG2 X0 Y0 I0.003", 0.0001);
  ASSERT_TRUE(arc.planned) << arc.reason;
  Lines sink;
  std::string reason;
  ASSERT_TRUE(WriteArcSegments(arc.last_line, arc.reader.words(), arc.reader.arc(), arc.plan, sink,
                               reason));
  for (const std::string& line : sink.lines) {
    EXPECT_EQ(line.find("-0 "), std::string::npos) << line;
    EXPECT_FALSE(line.ends_with("-0")) << line;
    EXPECT_EQ(line.find_first_of("eE"), std::string::npos) << line;
  }
}

// The lines built in the sink's room (the common arc's own loop) are those
// handed over one by one (the loop for every arc), on arcs that take the
// common loop and on arcs just outside it.
TEST(ArcLinesRoom, SameLinesAsOneByOne) {
  struct Case {
    const char* program;
    double tolerance_mm;
  };
  const Case cases[] = {
      {"G0 X150.28 Y150.49\nG3 X152.83 Y150.49 I1.275 J3.06", 0.01},
      {"G0 X0 Y0\nG2 X0 Y0 I5", 0.01},                             // across zero: "0", "-0.1"
      {"G0 X-3 Y-4\nG3 X-3 Y-4 I3 J4", 0.001},                      // negative, many segments
      {"M83\nG0 X0 Y0\nG2 X10 I5 E0.38", 0.01},                     // relative E shares
      {"M83\nG0 X0 Y0\nG2 X10 I5 E-2.5", 0.01},                     // a retraction
      {"M83\nG0 X0 Y0\nG2 X10 I5 E0.00002", 0.01},                  // E steps below the grid
      {"M83\nG0 X0 Y0\nG2 X12 I6 E0.0014", 0.01},                   // 28 segments: halves
      {"M83\nG0 X0 Y0\nG2 X12 I6 E-0.0014", 0.01},                  // away from zero
      {"M83\nG0 X0 Y0\nG2 X0 Y0 I20 E3.3333", 0.01},                // E steps of two sizes, long
      {"M83\nG0 X0 Y0\nG2 X0 Y0 I20 E-1.2345", 0.01},               // the same, retracting
      {"M83\nG0 X0 Y0\nG2 X0 Y0 I20 E0.0131", 0.01},                // E steps of 0 and 1 unit
      {"M83\nG0 X0 Y0\nG2 X0.02 Y0 I0.01 E0.0007", 0.00001},        // E on a grid of 7 places
      {"G92 E7\nG0 X0 Y0\nG3 X10 I5 E9.123", 0.01},                 // absolute E
      {"G0 X0 Y0 Z1\nG3 X0 Y0 Z-2 I3 P3", 0.01},                    // helix
      {"G0 X0 Y0\n/G2 X10 I5 F300", 0.01},                          // block delete
      {"G0 X0 Y0\nG2 X10.1234567 I5.05", 0.01},                     // 7 places from the end
      {"G0 X0 Y0\nG2 X10.12345678 I5.05", 0.01},                    // 8: the general loop
      {"G20 G0 X1 Y1\nG2 X3 I1", 0.01},                             // inch: 6 places
      {"G0 X9990 Y0\nG2 X9998 I4", 0.01},                           // just below 10^8 digits
      {"G0 X99990 Y0\nG2 X99998 I4", 0.01},                         // beyond: the general loop
      {"G0 X0 Y0\nG2 X0.02 Y0 I0.01", 0.00001},                     // steps the grid drops
      {"G0 X0 Y0 Z0\nG18 G2 X10 I5", 0.01},                         // another plane
      {"G0 X0 Y0\nG91 G2 X10 I5", 0.01},                            // relative plane axes
      {"G0 X0 Y0 Z0 A0\nG2 X10 I5 Z1 A3", 0.01},                    // two axes out of the plane
      {"G0 X0 Y0\nG2 X0 Y2000 J1000 X2", 0.01},                     // spiral, long
  };
  for (const Case& c : cases) {
    PlannedArc arc(c.program, c.tolerance_mm);
    ASSERT_TRUE(arc.planned) << c.program << ": " << arc.reason;
    Lines one_by_one;
    RoomLines in_room;
    std::string reason;
    ASSERT_TRUE(WriteArcSegments(arc.last_line, arc.reader.words(), arc.reader.arc(), arc.plan,
                                 one_by_one, reason));
    ASSERT_TRUE(WriteArcSegments(arc.last_line, arc.reader.words(), arc.reader.arc(), arc.plan,
                                 in_room, reason));
    EXPECT_EQ(in_room.lines, one_by_one.lines) << c.program;
    EXPECT_GT(one_by_one.lines.size(), 1u) << c.program;
  }
}

}  // namespace
}  // namespace tessaro
