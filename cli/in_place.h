#pragma once

#include "cli/run_choice.h"
#include "run/conversion_options.h"
#include "run/conversion_run.h"

namespace tessaro::cli {

// Replaces the file options.InputPath by its converted copy, the way slicers
// run post-processors: the copy is a ReplacedOutput for the input's path, so
// the input is either untouched or completely converted, however the run
// ends, and keeps its owner, group and permission bits. A symlink is
// followed: the file it points to is replaced. A read-only file, a file with
// more than one name, and a file whose owner or group the copy could not
// keep are refused before anything is read. A line -l cannot convert is the
// result's refusal and leaves the input as it was. Every outcome names the
// input.
CommandLineRun ConvertInPlace(const ConversionOptions& options, PositionState& state);

}  // namespace tessaro::cli
