#pragma once

#include <string>

#include "rules/rule_options.h"

namespace tessaro {

// The values a run takes from the window's controls (or from the command
// line), read once when the run starts: the rules' options, and where the
// files are.
struct ConversionOptions : RuleOptions {
  std::string InputPath;      // used exactly as typed or picked
  bool SameFolder = false;    // output into the current working directory
  std::string OutputFolder;   // output folder when !SameFolder
  double ArcTolerance = 0.0;  // mm; 0: arcs are not linearised (only the CLI's -l sets it)
};

}  // namespace tessaro
