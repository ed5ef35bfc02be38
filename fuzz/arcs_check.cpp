// fuzz_arcs: byte 0 picks the tolerance (bits 0..2; bits 3..7 are
// CheckArcRun's, fuzz/arc_run_check.cpp), the rest is a G-code program (lines
// separated by LF). Each line goes through the modal reader; each arc is
// planned and written as segments, and the segments are read back by a second
// reader that follows the converted program, as a controller would. For every
// arc: the second reader ends exactly where the first one says the arc ends
// (absolute axes to the bit; relative axes' increments add up to the written
// increment digit for digit), and every vertex and chord lies within the
// tolerance of the arc (tests/support/arc_distance.h). Work is bounded:
// lines beyond 4096 bytes are cut by the input's own size limit, arcs of more
// than 20000 segments are planned but not written.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "arcs/arc_lines.h"
#include "arcs/arc_segments.h"
#include "arcs/gcode_reader.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/arc_distance.h"
#include "tests/support/segment_sinks.h"

namespace tessaro::fuzz {
namespace {

constexpr std::int64_t kMaxCheckedSegments = 20000;

using testing::Lines;
using testing::RoomLines;

bool SameDecimal(Decimal a, Decimal b) {
  Decimal difference;
  b.digits = -b.digits;
  return AddDecimals(a, b, difference) && difference.digits == 0;
}

// Checks one arc: `original` has just read it; `replay` follows the converted
// program and reads the segments. The arc starts at arc.start, after any
// G20/G21 of its own line converted the position.
void CheckArc(const GcodeReader& original, const ArcPlan& plan,
              const std::vector<std::string>& segments, GcodeReader& replay) {
  const ArcMove& arc = original.arc();
  const double* before = arc.start;
  const PlaneAxes axes = AxesOf(arc.plane);
  testing::CanonArc canon;
  canon.first = axes.first, canon.second = axes.second, canon.normal = axes.normal;
  for (int axis = 0; axis < 3; ++axis) {
    canon.start[axis] = before[axis];
    canon.end[axis] = before[axis] + arc.delta[axis];
  }
  canon.centre[0] = before[axes.first] + plan.centre[0];
  canon.centre[1] = before[axes.second] + plan.centre[1];
  canon.rotation = arc.clockwise ? -arc.turns : arc.turns;
  const testing::ArcShape shape(canon);
  double previous[3] = {before[0], before[1], before[2]};
  double magnitude = 1.0;
  for (int axis = 0; axis < 3; ++axis) {
    magnitude = std::max({magnitude, std::fabs(canon.start[axis]), std::fabs(canon.end[axis]),
                          std::fabs(plan.centre[0]) + std::fabs(plan.centre[1])});
  }
  // Floating-point noise of the vertices and the distance, far below any
  // tolerance the check picks relative to the numbers it sees.
  const double allowed = plan.tolerance + 1e-9 * magnitude;
  Decimal increments[kAxisCount] = {};
  // The vertices sit at equal steps of the arc's parameter; the chord of
  // segment k spans k/n to (k+1)/n, a hint for the distance search.
  const double steps = static_cast<double>(segments.size());
  double step = 0.0;
  for (const std::string& line : segments) {
    TESSARO_CHECK(replay.Read(line) == LineKind::kOther);
    for (const GcodeWord& word : replay.words()) {
      const int axis = AxisOfLetter(word.letter);
      if (axis >= 0 && arc.relative[axis]) {
        TESSARO_CHECK(word.exact && AddDecimals(increments[axis], word.decimal, increments[axis]));
      }
    }
    // Where the controller is: relative axes from their increments (their
    // start may be unknown to both readers), absolute ones from the replay.
    double p[3];
    for (int axis = 0; axis < 3; ++axis) {
      const bool moves = arc.named[axis] || axis == axes.first || axis == axes.second;
      p[axis] = !moves               ? before[axis]
                : arc.relative[axis] ? before[axis] + DecimalValue(increments[axis])
                                     : replay.Position(axis);
    }
    TESSARO_CHECK(shape.ChordDeviation(previous, p, step / steps, (step + 1.0) / steps) <= allowed);
    std::copy(p, p + 3, previous);
    step += 1.0;
  }
  for (int axis = 0; axis < kAxisCount; ++axis) {
    if (!arc.named[axis] && axis != axes.first && axis != axes.second) continue;
    if (arc.relative[axis]) {
      TESSARO_CHECK(!arc.end_exact[axis] || SameDecimal(increments[axis], arc.end[axis]));
    } else if (arc.end_exact[axis]) {
      TESSARO_CHECK(replay.Position(axis) == original.Position(axis));
    }
  }
}

}  // namespace

int CheckArcs(const std::uint8_t* data, std::size_t size) {
  static const double kTolerances[] = {0.01, 0.001, 0.1, 1.0, 0.002, 5.0, 0.0005, 25.4};
  ByteSource source(data, size);
  const std::uint8_t options = source.Next();
  const double tolerance = kTolerances[options % std::size(kTolerances)];
  std::string_view program(reinterpret_cast<const char*>(data) + source.Consumed(),
                           size - source.Consumed());
  CheckArcRun(tolerance, static_cast<std::uint8_t>(options >> 3), program);
  GcodeReader original, replay;
  // Both start with every axis known, so that arcs are planned from the start.
  const std::string_view origin = "G0 X0 Y0 Z0 A0 B0 C0 U0 V0 W0 E0";
  original.Read(origin);
  replay.Read(origin);
  ArcPlan plan;
  std::string reason;
  Lines sink;
  while (!program.empty()) {
    const std::size_t end = std::min(program.find('\n'), program.size());
    const std::string_view line = program.substr(0, end);
    program.remove_prefix(std::min(end + 1, program.size()));
    const LineKind kind = original.Read(line);
    if (kind == LineKind::kRefused) return 0;  // the run stops here
    if (kind == LineKind::kOther) {
      TESSARO_CHECK(replay.Read(line) == LineKind::kOther);
      continue;
    }
    if (!PlanArc(original.arc(), tolerance, plan, reason)) return 0;
    TESSARO_CHECK(plan.segments >= 1 && plan.segments <= kMaxArcSegments);
    if (plan.segments > kMaxCheckedSegments) return 0;
    sink.lines.clear();
    if (!WriteArcSegments(line, original.words(), original.arc(), plan, sink, reason)) return 0;
    // Built in the sink's room or handed over one by one: the same lines.
    RoomLines in_room;
    TESSARO_CHECK(WriteArcSegments(line, original.words(), original.arc(), plan, in_room, reason));
    TESSARO_CHECK(in_room.lines == sink.lines);
    CheckArc(original, plan, sink.lines, replay);
  }
  return 0;
}

}  // namespace tessaro::fuzz
