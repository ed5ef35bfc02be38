#pragma once

#include <string>
#include <vector>

#include "run/conversion_options.h"

namespace tessaro::cli {

// What the command line asked for.
struct CommandLine {
  enum class Action { kConvert, kHelp, kVersion, kUsageError };
  Action action = Action::kConvert;
  std::string error;  // for kUsageError: what was wrong, one line

  ConversionOptions options;        // InputPath "-" means standard input; the first of `inputs`
  std::vector<std::string> inputs;  // every INPUT; more than one only with --in-place
  std::string output;  // empty: tessarot.gcode in the current folder; "-": standard output
  bool in_place = false;
};

// The habits of the system's command lines that the parser follows.
// kWindows: a lone "/?" asks for the help, and the console's device name CON
// (any case, with or without an extension) as the output means standard
// output, as "-" does.
enum class Conventions { kPosix, kWindows };
#ifdef _WIN32
inline constexpr Conventions kNativeConventions = Conventions::kWindows;
#else
inline constexpr Conventions kNativeConventions = Conventions::kPosix;
#endif

// Parses argv with getopt_long (argv[0] is the program). Never exits, never
// prints. A usage error's message holds the arguments as given, unescaped.
CommandLine ParseCommandLine(int argc, char** argv, Conventions conventions = kNativeConventions);

// The --help text.
extern const char kUsage[];

}  // namespace tessaro::cli
