#pragma once

// Runs LinuxCNC's G-code interpreter, rs274 (Debian package linuxcnc-uspace),
// on a program and reads back what it made of it: the canonical machining
// calls it printed, or the error that stopped it. Tests use it as an outside
// judge of whether a converted program is still G-code a machine would run,
// and of which motions it describes.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::testing::rs274 {

// One canonical call as rs274 prints it, e.g.
// `ARC_FEED(9.0000, 6.0000, 2.0000, 6.0000, -1, 13.0000, 0.0000, 0.0000, 0.0000)`.
// `args` holds each comma-separated argument's text, trimmed; `numbers` holds
// the same arguments read as numbers, NaN where one is not a number (an enum
// such as CANON_PLANE_XY, a quoted text, or a blank-separated group).
struct CanonicalCall {
  std::string name;
  std::vector<std::string> args;
  std::vector<double> numbers;
};

struct Result {
  int status = -1;          // rs274's exit status (0 accepted, 1 refused), or 128 + signal
  bool timed_out = false;   // killed after the time limit: the program waited or looped
  std::string error;        // what rs274 printed on standard error, without its "executing" banner:
                            // the reason, then the offending line
  std::vector<CanonicalCall> calls;  // every canonical call printed, in order

  // True when rs274 ran the program to its end without an error.
  bool Accepted() const { return status == 0 && !timed_out; }
};

// rs274's path found along PATH, or nothing when it is not installed.
std::optional<std::string> Find();

// A tool table for rs274's -t option: tools 1 to 99 (and 1000, 7000, which
// sample programs select), each kToolDiameterInch across with no length
// offset. One diameter for all keeps the corner arcs of cutter compensation
// recognisable by their radius (see InterpreterArc).
inline constexpr double kToolDiameterInch = 0.125;
std::string ToolTable();

// Runs `rs274 -g -t tool_table program` with standard input from /dev/null,
// in a fresh temporary folder as its working folder and HOME (so that runs in
// parallel share no file), and kills it (with every process it started) after
// `limit`. `rs274` is the interpreter's path (see
// Find). Never throws; a failed start shows as status 127.
Result Run(const std::string& rs274, const std::string& program, const std::string& tool_table,
           std::chrono::seconds limit = std::chrono::seconds(60));

// The calls in rs274's standard output: lines of the form
// `   12 N..... NAME(ARG, ARG, ...)`; other lines are ignored. Quoted
// arguments (COMMENT, MESSAGE) may hold commas and parentheses.
std::vector<CanonicalCall> ParseCalls(std::string_view output);

// The ARC_FEED calls that come from the program itself, in order: every
// ARC_FEED except the corner arcs the interpreter inserts while cutter radius
// compensation (G41/G42) is on. rs274 does not print compensation as calls,
// only as the comments "interpreter: cutter radius compensation on ..." and
// "... off"; in between, an arc whose radius is the tool radius (in the length
// units then in force) is taken for a corner arc. Valid for runs with
// ToolTable() and tool-table compensation, not for G41.1/G42.1 with their own
// diameter.
std::vector<CanonicalCall> ProgramArcs(const std::vector<CanonicalCall>& calls);

}  // namespace tessaro::testing::rs274
