#pragma once

// Which run the command line's options ask for: arcs as segments (-l), or
// the line rules alone.

#include <cstdint>

#include "arcs/arc_run.h"
#include "rules/line_transform.h"
#include "run/conversion_options.h"
#include "run/conversion_run.h"

namespace tessaro {

class LineReader;
class LineWriter;

// A command-line run's outcome, and the line -l stopped on (refusal.line 0:
// none).
struct CommandLineRun {
  RunOutcome outcome;
  ArcRefusal refusal;
};

// The command line's line loop: LinearizeArcLines when options.ArcTolerance
// > 0, else ConvertLines with StateLifetime::kThisRunOnly (no refusal).
LinearizeResult ConvertCommandLineLines(LineReader& reader, LineWriter& writer,
                                        const ConversionOptions& options, PositionState& state);

}  // namespace tessaro
