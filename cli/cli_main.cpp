#include "cli/cli_main.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/in_place.h"
#include "cli/quoted_name.h"
#include "cli/same_file.h"
#include "conversion/conversion_run.h"
#include "tessaro_version.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro::cli {
namespace {

constexpr const char* kProgram = "gcode-tessaro-cli";

std::string Reason(const RunOutcome& outcome, const std::string& input) {
  if (outcome.status == RunStatus::kOutputNotCreated && outcome.error == kFileInUse &&
      SameFile(outcome.path, input)) {
    return "it is the input file";
  }
  return DescribeFileError(outcome.error);
}

// One line on standard error for a run that failed; nothing for success, and
// nothing for a reader of standard output that went away (a closed pipe).
int Report(const RunOutcome& outcome, const std::string& input, bool output_is_stdout) {
  const char* what = nullptr;
  switch (outcome.status) {
    case RunStatus::kDone:
      return kExitConverted;
    case RunStatus::kInputNotOpened:
      what = "cannot open input";
      break;
    case RunStatus::kOutputNotCreated:
      what = "cannot create output";
      break;
    case RunStatus::kOutputIncomplete:
      what = "error writing output";
      break;
    case RunStatus::kInputIncomplete:
      what = "error reading input";
      break;
  }
  const bool closed_pipe =
      output_is_stdout && outcome.status == RunStatus::kOutputIncomplete && outcome.error == EPIPE;
  if (!closed_pipe) {
    // "-" names standard input on the reading side and standard output on the writing side.
    const bool about_output = outcome.status == RunStatus::kOutputNotCreated ||
                              outcome.status == RunStatus::kOutputIncomplete;
    const std::string path = outcome.path != "-" ? QuotedName(outcome.path)
                             : about_output      ? "standard output"
                                                 : "standard input";
    std::fprintf(stderr, "%s: %s %s: %s\n", kProgram, what, path.c_str(),
                 Reason(outcome, input).c_str());
  }
  return kExitFailed;
}

// The reader and writer ends of one run, opened from the command line.
RunOutcome ConvertStreams(const CommandLine& line, PositionState& state, ArcRefusal& refusal) {
  const ConversionOptions& options = line.options;
  LineReader reader;
  if (options.InputPath == "-") {
    reader.AttachDescriptor(STDIN_FILENO);
  } else if (!reader.Open(options.InputPath)) {
    return {RunStatus::kInputNotOpened, 0, options.InputPath, reader.error()};
  }
  ConversionOptions output_options = options;
  output_options.SameFolder = true;
  const std::string output = line.output.empty() ? OutputPath(output_options) : line.output;
  LineWriter writer;
  if (output == "-") {
    writer.AttachDescriptor(STDOUT_FILENO, /*owns=*/false);
  } else if (!writer.Create(output)) {
    return {RunStatus::kOutputNotCreated, 0, output, writer.error()};
  }
  const std::int64_t count = ConvertCommandLineLines(reader, writer, options, state, refusal);
  const bool written = writer.Close();
  // A run stopped on an arc leaves no partial file; on standard output what
  // was written stays, and the exit status says the run failed.
  if (refusal.line != 0 && output != "-") ::unlink(output.c_str());
  return FinishedRun(written, writer, reader, count, output, options.InputPath);
}

// Help and version on standard output, with the line ends of the messages on
// standard error: CR LF on Windows, where standard error is in text mode and
// standard output in binary mode for the G-code.
void PrintText(const std::string& text) {
#ifdef _WIN32
  for (const char c : text) {
    if (c == '\n') std::fputc('\r', stdout);
    std::fputc(c, stdout);
  }
#else
  std::fputs(text.c_str(), stdout);
#endif
}

}  // namespace

int Main(int argc, char** argv) {
  // A full disk or a file-size limit must end in a message, not in SIGXFSZ.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      PrintText(kUsage);
      return kExitConverted;
    case CommandLine::Action::kVersion:
      PrintText(std::string(kProgram) + " " + TESSARO_VERSION + "\n");
      return kExitConverted;
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                   EscapeForTerminal(line.error).c_str(), kProgram);
      return kExitUsage;
    case CommandLine::Action::kConvert:
      break;
  }
  PositionState state;  // each call is one run from a fresh start; the state dies at exit
  ArcRefusal refusal;
  const RunOutcome outcome = line.in_place ? ConvertInPlace(line.options, state, refusal)
                                           : ConvertStreams(line, state, refusal);
  if (refusal.line != 0) {
    const std::string& input = line.options.InputPath;
    const std::string where = input == "-" ? "standard input" : QuotedName(input);
    std::fprintf(stderr, "%s: %s line %lld: %s\n", kProgram, where.c_str(),
                 static_cast<long long>(refusal.line), EscapeForTerminal(refusal.reason).c_str());
    return kExitFailed;
  }
  return Report(outcome, line.options.InputPath, line.output == "-");
}

}  // namespace tessaro::cli
