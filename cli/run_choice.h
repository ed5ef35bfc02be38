#pragma once

// Which run the command line's options ask for: arcs as segments (-l), or
// the line rules alone.

#include <cstdint>

#include "arcs/arc_run.h"
#include "rules/line_transform.h"
#include "run/conversion_options.h"

namespace tessaro {

class LineReader;
class LineWriter;

// The command line's line loop: LinearizeArcLines when options.ArcTolerance
// > 0, else ConvertLines with StateLifetime::kThisRunOnly (refusal untouched).
std::int64_t ConvertCommandLineLines(LineReader& reader, LineWriter& writer,
                                     const ConversionOptions& options, PositionState& state,
                                     ArcRefusal& refusal);

}  // namespace tessaro
