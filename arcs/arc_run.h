#pragma once

// The command line's run with arcs turned into segments (-l): every line goes
// through the modal reader; arc lines become their segments, every other line
// gets exactly the line rules a run without -l gives it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "rules/line_transform.h"
#include "rules/rule_options.h"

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

// How LinearizeArcLines cuts its input into batches: the main thread reads
// one batch while the second thread writes the one before, and the second
// thread's part of a batch is collected in memory, so these bound it. The
// defaults are the sizes the programs use; tests and fuzz targets pass small
// ones so that a short input crosses many batch boundaries. The output is the
// same bytes whatever the sizes.
struct ArcBatchLimits {
  // Lines a batch holds at most, 1 to 2^31 (values outside are clamped).
  // Between batches the threads meet once, some microseconds.
  std::size_t lines = 4096;
  // Estimated segments of the arcs a batch collects at most, a few MB of
  // output (below 1 is taken as 1); much larger batches ran longer.
  double segments = 32768;
  // An arc estimated above this many segments is written by the main thread
  // straight to the writer, however long it gets (up to kMaxArcSegments), and
  // the second thread takes nothing before it in its batch.
  double big_arc_segments = 16384;
};

// What LinearizeArcLines did: the lines it read, and the line it stopped on.
struct LinearizeResult {
  std::int64_t lines = 0;
  ArcRefusal refusal;  // refusal.line 0: the run did not stop on a line
};

// The run with arcs as segments within `tolerance_mm` (> 0): reads every line,
// writes each arc line as its segments (arcs/arc_lines.h) and each other
// line as TransformLine makes it with `options` (RemoveArcs must be false).
// Segments are never short moves: the end of an arc becomes `state`'s last
// kept point (see KeptPointAfterArc). Stops at the first line whose arc
// cannot be computed exactly, with the result's refusal filled; the lines
// before it are written, it and the rest are not. Closes neither end. `threads` and `limits` change
// how the work is done, never the output, the refusal or the count.
LinearizeResult LinearizeArcLines(LineReader& reader, LineWriter& writer,
                                  const RuleOptions& options, double tolerance_mm,
                                  PositionState& state, ArcThreads threads = ArcThreads::kAuto,
                                  const ArcBatchLimits& limits = {});

}  // namespace tessaro
