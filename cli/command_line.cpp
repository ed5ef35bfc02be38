#include "cli/command_line.h"

#include <getopt.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "numbers/parse_single.h"

namespace tessaro::cli {

const char kUsage[] =
    "Usage: gcode-tessaro-cli [OPTIONS] INPUT\n"
    "       gcode-tessaro-cli [OPTIONS] --in-place INPUT...\n"
    "Converts a G-code file line by line; every line read yields one line written, ending in CR "
    "LF.\n"
    "\n"
    "  -a, --remove-arcs          arcs become straight G1 moves; I and J words are dropped\n"
    "  -s, --remove-short-moves   moves shorter than the threshold become comments\n"
    "  -d, --min-distance MM      the threshold, 0 or more (default 0.1; 0 removes nothing)\n"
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

// The option that getopt_long reports by its value (a short letter or a
// LongOnly), or nullptr.
const option* OptionOf(int value) {
  for (const option* o = kOptions; o->name != nullptr; ++o) {
    if (o->val == value) return o;
  }
  return nullptr;
}

// What is wrong with a long option that getopt_long refused without naming
// one (optopt 0): a prefix of several long options, or no option at all.
std::string UnknownLongOption(std::string_view argument) {
  const std::string_view name = argument.substr(2, argument.find('=') - 2);
  std::string possibilities;
  int matches = 0;
  for (const option* o = kOptions; o->name != nullptr; ++o) {
    if (!std::string_view(o->name).starts_with(name)) continue;
    ++matches;
    possibilities += std::string(" '--") + o->name + "'";
  }
  if (matches > 1) {
    return "option '--" + std::string(name) + "' is ambiguous; possibilities:" + possibilities;
  }
  return "unknown option: " + std::string(argument);
}

// The usage error for an option that getopt_long refused. Its return value
// and optopt do not say enough on their own: glibc and mingw-w64 differ in
// whether a value given to an option that takes none returns ':' or '?'.
std::string OptionError(int optopt_value, const char* at_fault) {
  if (const option* known = OptionOf(optopt_value)) {
    // A known option is refused only for its value: one missing, or one
    // given ("--help=x") where none belongs, which only a long option can be.
    if (known->has_arg == no_argument) {
      return std::string("option '--") + known->name + "' doesn't allow an argument";
    }
    return std::string("option needs a value: ") + at_fault;
  }
  if (optopt_value != 0) {
    return std::string("unknown option: -") + static_cast<char>(optopt_value);
  }
  const std::string_view argument = at_fault;
  if (argument.starts_with("--")) return UnknownLongOption(argument);
  return "unknown option: " + std::string(argument);
}

// Windows opens CON, the console, as a device that is not a file; as the
// output it means what "-" means. Windows takes the name in any case, with
// an extension or a colon after it and trailing spaces ("con.gcode", "CON:").
bool NamesConsole(std::string_view path) {
  const std::string_view stem = path.substr(0, path.find_first_of(".:"));
  const std::size_t end = stem.find_last_not_of(' ');
  if (end != 2) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((stem[i] | 0x20) != "con"[i]) return false;
  }
  return true;
}

// The millimetres an option's value gives: the whole value one number
// (ParseWholeSingle: "1,5" and "0.05mm" are none), finite as a float, and at
// least 0; nothing otherwise.
std::optional<float> Millimetres(std::string_view text) {
  const std::optional<float> value = ParseWholeSingle(text);
  if (!value || !std::isfinite(*value) || !(*value >= 0.0f)) return std::nullopt;
  return value;
}

CommandLine UsageError(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(message);
  return line;
}

// -d's value into `line`; false, with `line` the usage error, when it is no
// threshold. 0 is a threshold no move is below: the rule removes nothing.
bool ReadMinDistance(const char* value, CommandLine& line) {
  const std::optional<float> threshold = Millimetres(value);
  if (!threshold) {
    line = UsageError(std::string("--min-distance needs a number of millimetres of 0 or "
                                  "more (e.g. -d 0.1), not '") +
                      value + "'");
    return false;
  }
  line.options.MinDistance = *threshold;
  return true;
}

// -l's value into `line`, read like -d; a tolerance must be above zero.
bool ReadArcTolerance(const char* value, CommandLine& line) {
  const std::optional<float> tolerance = Millimetres(value);
  if (!tolerance || !(*tolerance > 0.0f)) {
    line = UsageError(std::string("--linearize-arcs needs a number of millimetres above 0 "
                                  "(e.g. -l 0.01), not '") +
                      value + "'");
    return false;
  }
  line.options.ArcTolerance = *tolerance;
  return true;
}

// Sets `line` as the option getopt_long reported as `c` asks (its value in
// optarg; `at_fault` the argument an error is about). False when the option
// ends the parse: --help, --version, or a usage error, which `line` then is.
bool ApplyOption(int c, const char* at_fault, CommandLine& line, bool& output_given) {
  switch (c) {
    case 'a':
      line.options.RemoveArcs = true;
      return true;
    case 's':
      line.options.RemoveShortMoves = true;
      return true;
    case 'd':
      return ReadMinDistance(optarg, line);
    case 'l':
      return ReadArcTolerance(optarg, line);
    case 'o':
      line.output = optarg;
      output_given = true;
      return true;
    case kInPlace:
      line.in_place = true;
      return true;
    case 'h':
      line.action = CommandLine::Action::kHelp;
      return false;
    case 'V':
      line.action = CommandLine::Action::kVersion;
      return false;
    default:  // ':' or '?'
      line = UsageError(OptionError(optopt, at_fault));
      return false;
  }
}

// Reads the options of argv into `line` and leaves optind at the first
// INPUT (getopt_long moves the INPUTs behind the options). False when an
// option ended the parse (ApplyOption).
bool ReadOptions(int argc, char** argv, CommandLine& line, bool& output_given) {
  optind = 0;  // a full re-initialisation, so a process may parse more than once
  opterr = 0;  // errors are reported by the caller, in its own words
  for (;;) {
    optopt = 0;  // set by an error only; a stale value would name the wrong option
    const int c = getopt_long(argc, argv, ":asd:l:o:hV", kOptions, nullptr);
    // After an error getopt has stepped past the argument at fault (it moves
    // INPUT behind the options it reads, so counting before the call is wrong).
    const char* const at_fault = argv[optind > 1 ? optind - 1 : 1];
    if (c == -1) return true;
    if (!ApplyOption(c, at_fault, line, output_given)) return false;
  }
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv, Conventions conventions) {
  CommandLine line;
  // "/?" is how Windows programs are asked for their help.
  if (conventions == Conventions::kWindows && argc == 2 && std::string_view(argv[1]) == "/?") {
    line.action = CommandLine::Action::kHelp;
    return line;
  }
  bool output_given = false;
  if (!ReadOptions(argc, argv, line, output_given)) return line;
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
  if (conventions == Conventions::kWindows && NamesConsole(line.output)) line.output = "-";
  if (line.options.RemoveArcs && line.options.ArcTolerance > 0.0) {
    return UsageError("-a and -l exclude each other: both remove arcs");
  }
  if (line.in_place && output_given)
    return UsageError("--in-place and --output exclude each other");
  return line;
}

}  // namespace tessaro::cli
