#include "cli/command_line.h"

#include <getopt.h>

#include <cmath>

#include "conversion/parse_single.h"

namespace tessaro::cli {

const char kUsage[] =
    "Usage: gcode-tessaro-cli [OPTIONS] INPUT\n"
    "       gcode-tessaro-cli [OPTIONS] --in-place INPUT...\n"
    "Converts a G-code file line by line; every line read yields one line written, ending in CR "
    "LF.\n"
    "\n"
    "  -a, --remove-arcs          arcs become straight G1 moves; I and J words are dropped\n"
    "  -s, --remove-short-moves   moves shorter than the threshold become comments\n"
    "  -d, --min-distance MM      the threshold, read like the window's field (default 0.1)\n"
    "  -l, --linearize-arcs MM    arcs become G1 segments that stay within MM millimetres\n"
    "                             of the arc (not with -a)\n"
    "  -o, --output PATH          where to write; \"-\" is standard output\n"
    "                             (default: tessarot.gcode in the current folder)\n"
    "      --in-place             replace each INPUT by its converted copy\n"
    "  -h, --help                 show this help and exit\n"
    "  -V, --version              show the version and exit\n"
    "INPUT \"-\" reads standard input.\n"
    "Exit status: 0 converted, 1 input not opened, output not written or an arc that\n"
    "cannot be computed (-l; the line is named), 2 wrong usage.\n";

namespace {

enum LongOnly { kInPlace = 256 };

const option kOptions[] = {
    {"remove-arcs", no_argument, nullptr, 'a'},
    {"remove-short-moves", no_argument, nullptr, 's'},
    {"min-distance", required_argument, nullptr, 'd'},
    {"linearize-arcs", required_argument, nullptr, 'l'},
    {"output", required_argument, nullptr, 'o'},
    {"in-place", no_argument, nullptr, kInPlace},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

CommandLine UsageError(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(message);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool output_given = false;
  optind = 0;  // a full re-initialisation, so a process may parse more than once
  opterr = 0;  // errors are reported by the caller, in its own words
  for (;;) {
    const int c = getopt_long(argc, argv, ":asd:l:o:hV", kOptions, nullptr);
    // After an error getopt has stepped past the argument at fault (it moves
    // INPUT behind the options it reads, so counting before the call is wrong).
    const char* const at_fault = argv[optind > 1 ? optind - 1 : 1];
    if (c == -1) break;
    switch (c) {
      case 'a':
        line.options.RemoveArcs = true;
        break;
      case 's':
        line.options.RemoveShortMoves = true;
        break;
      case 'd':
        line.options.MinDistance = ParseSingle(optarg);
        break;
      case 'l': {
        // Read like -d; a tolerance must be a finite length above zero.
        const float tolerance = ParseSingle(optarg);
        if (!std::isfinite(tolerance) || !(tolerance > 0.0f)) {
          return UsageError(std::string("--linearize-arcs needs a number of millimetres above 0 "
                                        "(e.g. -l 0.01), not '") +
                            optarg + "'");
        }
        line.options.ArcTolerance = tolerance;
        break;
      }
      case 'o':
        line.output = optarg;
        output_given = true;
        break;
      case kInPlace:
        line.in_place = true;
        break;
      case 'h':
        line.action = CommandLine::Action::kHelp;
        return line;
      case 'V':
        line.action = CommandLine::Action::kVersion;
        return line;
      case ':':
        return UsageError(std::string("option needs a value: ") + at_fault);
      default:
        if (optopt != 0) {
          return UsageError(std::string("unknown option: -") + static_cast<char>(optopt));
        }
        return UsageError(std::string("unknown option: ") + at_fault);
    }
  }
  const int positional = argc - optind;
  if (positional == 0) return UsageError("no INPUT given");
  if (positional > 1 && !line.in_place) {
    return UsageError(std::string("more than one INPUT: ") + argv[optind + 1]);
  }
  line.inputs.assign(argv + optind, argv + argc);
  line.options.InputPath = line.inputs.front();
  for (const std::string& input : line.inputs) {
    if (input.empty()) return UsageError("INPUT is empty");
    if (line.in_place && input == "-") {
      return UsageError("--in-place needs a file, not standard input");
    }
  }
  if (output_given && line.output.empty()) return UsageError("--output is empty");
  if (line.options.RemoveArcs && line.options.ArcTolerance > 0.0) {
    return UsageError("-a and -l exclude each other: both remove arcs");
  }
  if (line.in_place && output_given)
    return UsageError("--in-place and --output exclude each other");
  return line;
}

}  // namespace tessaro::cli
