#pragma once

// What the -l run must write, worked out one line at a time: no batches, no
// second thread, every line taken with ReadLine. The reference the tests and
// the fuzz check hold LinearizeArcLines to, whatever its batch sizes,
// reader blocks and threads.

#include <cstdint>
#include <string>
#include <string_view>

#include "arcs/arc_lines.h"
#include "arcs/arc_run.h"
#include "arcs/arc_segments.h"
#include "arcs/gcode_reader.h"
#include "run/conversion_options.h"
#include "rules/line_transform.h"
#include "textfile/line_reader.h"
#include "textfile/string_and_writer_sinks.h"

namespace tessaro::testing {

struct LineByLineArcs {
  std::string output;        // every line written, each ended by CR LF
  std::int64_t count = 0;    // lines read, the refused one included
  ArcRefusal refusal;        // line 0: none
};

// Reads `reader` to its end or to the first line the modal reader refuses or
// whose arc cannot be planned or written; that line writes nothing. A line that is no arc gets
// TransformLine with `options`; an arc its segments, after which its end is
// the short-move rule's last kept point (in the arc line's own units; kept
// where it was when X or Y is unknown).
inline LineByLineArcs LinearizeLineByLine(LineReader& reader, const ConversionOptions& options) {
  LineByLineArcs result;
  std::string segments;  // the arc's, written only when all of them are
  StringSink sink(segments);
  GcodeReader gcode;
  PositionState state;
  ArcPlan plan;
  std::string transformed;
  while (!reader.AtEnd()) {
    const std::string_view line = reader.ReadLine();
    ++result.count;
    switch (gcode.Read(line)) {
      case LineKind::kOther:
        TransformLine(line, options, state, transformed);
        result.output.append(transformed).append("\r\n");
        continue;
      case LineKind::kRefused:
        result.refusal = {result.count, gcode.refusal()};
        return result;
      case LineKind::kArc:
        break;
    }
    std::string reason;
    segments.clear();
    if (!PlanArc(gcode.arc(), options.ArcTolerance, plan, reason) ||
        !WriteArcSegments(line, gcode.words(), gcode.arc(), plan, sink, reason)) {
      result.refusal = {result.count, reason};
      return result;
    }
    result.output += segments;
    state.Inches = gcode.Inch();
    if (gcode.PositionKnown(kAxisX) && gcode.PositionKnown(kAxisY)) {
      const XYPoint end{static_cast<float>(gcode.Position(kAxisX)),
                        static_cast<float>(gcode.Position(kAxisY))};
      state.Current = end;
      state.LastKept = end;
    }
  }
  return result;
}

}  // namespace tessaro::testing
