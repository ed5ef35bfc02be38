#include "cli/run_choice.h"

#include "run/conversion_run.h"

namespace tessaro {

std::int64_t ConvertCommandLineLines(LineReader& reader, LineWriter& writer,
                                     const ConversionOptions& options, PositionState& state,
                                     ArcRefusal& refusal) {
  if (options.ArcTolerance > 0.0) {
    return LinearizeArcLines(reader, writer, options, options.ArcTolerance, state, refusal);
  }
  return ConvertLines(reader, writer, options, state, {}, StateLifetime::kThisRunOnly);
}

}  // namespace tessaro
