#pragma once

#include <string>

namespace tessaro {

// The values a run takes from the window's controls (or from the command
// line), read once when the run starts.
struct ConversionOptions {
  std::string InputPath;     // used exactly as typed or picked
  bool SameFolder = false;   // output into the current working directory
  std::string OutputFolder;  // output folder when !SameFolder
  bool RemoveArcs = false;
  bool RemoveShortMoves = false;
  float MinDistance = 0.1f;  // whatever ParseSingle made of the user's text
  double ArcTolerance = 0.0;  // mm; 0: arcs are not linearised (only the CLI's -l sets it)
};

}  // namespace tessaro
