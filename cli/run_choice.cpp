/*
 * Picks the command line's line loop from ArcTolerance, returning a LinearizeResult either way.
 */
#include "cli/run_choice.h"

#include "run/conversion_run.h"

namespace tessaro {

LinearizeResult ConvertCommandLineLines(LineReader& reader, LineWriter& writer,
                                        const ConversionOptions& options, PositionState& state) {
  // A tolerance of zero, below zero, or NaN keeps the plain line rules.
  if (options.ArcTolerance > 0.0) {
    return LinearizeArcLines(reader, writer, options, options.ArcTolerance, state);
  }
  // The refusal stays empty because no line is refused here.
  return {ConvertLines(reader, writer, options, state, {}, StateLifetime::kThisRunOnly), {}};
}

}  // namespace tessaro
