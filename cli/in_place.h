#pragma once

#include "conversion/arc_run.h"
#include "conversion/conversion_options.h"
#include "conversion/conversion_run.h"

namespace tessaro::cli {

// Replaces the file options.InputPath by its converted copy, the way slicers
// run post-processors. The copy goes to a temporary file in the same folder
// and is renamed over the input (keeping the input's permission bits) only
// after every byte was written and flushed to disk; on any failure, or on
// SIGINT/SIGTERM/SIGHUP, the temporary file is removed. So the input is either
// untouched or completely converted, even if the process is killed.
// A symlink is followed: the file it points to is replaced. A line -l cannot
// convert fills `refusal` and leaves the input as it was.
RunOutcome ConvertInPlace(const ConversionOptions& options, PositionState& state,
                          ArcRefusal& refusal);

}  // namespace tessaro::cli
