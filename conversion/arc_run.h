#pragma once

// The command line's run with arcs turned into segments (-l): every line goes
// through the modal reader; arc lines become their segments, every other line
// gets exactly the line rules a run without -l gives it.

#include <cstdint>
#include <string>

#include "conversion/conversion_options.h"
#include "conversion/line_transform.h"

namespace tessaro {

class LineReader;
class LineWriter;

// Why a run stopped on a line it could not convert.
struct ArcRefusal {
  std::int64_t line = 0;  // 1-based input line number; 0: no refusal
  std::string reason;
};

// How LinearizeArcLines spreads its work: kOne keeps it on the calling
// thread; kTwo writes the segments of part of the arcs on a second thread
// (the same bytes, in the same order); kAuto is kTwo on a machine with more
// than one core.
enum class ArcThreads { kAuto, kOne, kTwo };

// ConvertLines for options.ArcTolerance > 0 (millimetres): reads every line,
// writes each arc line as its segments (conversion/arc_lines.h) and each other
// line as TransformLine makes it with `options` (RemoveArcs must be false).
// Segments are never short moves: the end of an arc becomes `state`'s last
// kept point (see KeptPointAfterArc). Stops at the first line whose arc
// cannot be computed exactly, with `refusal` filled; the lines before it are
// written, it and the rest are not. Returns the number of lines read. Closes
// neither end.
std::int64_t LinearizeArcLines(LineReader& reader, LineWriter& writer,
                               const ConversionOptions& options, PositionState& state,
                               ArcRefusal& refusal, ArcThreads threads = ArcThreads::kAuto);

// The command line's line loop: LinearizeArcLines when options.ArcTolerance
// > 0, else ConvertLines with StateLifetime::kThisRunOnly (refusal untouched).
std::int64_t ConvertCommandLineLines(LineReader& reader, LineWriter& writer,
                                     const ConversionOptions& options, PositionState& state,
                                     ArcRefusal& refusal);

}  // namespace tessaro
