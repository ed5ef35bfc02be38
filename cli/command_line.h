#pragma once

#include <string>
#include <vector>

#include "conversion/conversion_options.h"

namespace tessaro::cli {

// What the command line asked for.
struct CommandLine {
  enum class Action { kConvert, kHelp, kVersion, kUsageError };
  Action action = Action::kConvert;
  std::string error;  // for kUsageError: what was wrong, one line

  ConversionOptions options;  // InputPath "-" means standard input; the first of `inputs`
  std::vector<std::string> inputs;  // every INPUT; more than one only with --in-place
  std::string output;         // empty: tessarot.gcode in the current folder; "-": standard output
  bool in_place = false;
};

// Parses argv with getopt_long (argv[0] is the program). Never exits, never prints.
CommandLine ParseCommandLine(int argc, char** argv);

// The --help text.
extern const char kUsage[];

}  // namespace tessaro::cli
