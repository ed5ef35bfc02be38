#include "cli/cli_main.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/in_place.h"
#include "cli/input_file.h"
#include "cli/output_error.h"
#include "cli/quoted_name.h"
#include "cli/run_choice.h"
#include "platform/replaced_output.h"
#include "platform/same_file.h"
#include "run/conversion_run.h"
#include "tessaro_version.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro::cli {
namespace {

constexpr const char* kProgram = "gcode-tessaro-cli";

// One line on standard error for a run that failed; nothing for success, and
// nothing for a reader of standard output that went away (a closed pipe).
int Report(const RunOutcome& outcome, bool output_is_stdout) {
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
                 DescribeOutputError(outcome.error).c_str());
  }
  return kExitFailed;
}

// The reader and writer ends of one run, opened from the command line. The
// output replaces an existing file only once complete (ReplacedOutput).
CommandLineRun ConvertStreams(const CommandLine& line, PositionState& state) {
  const ConversionOptions& options = line.options;
  ConversionOptions output_options = options;
  output_options.SameFolder = true;
  const std::string output = line.output.empty() ? OutputPath(output_options) : line.output;
  // Before anything is opened: an output that is the input would be
  // destroyed by the run, whether the input is named or standard input.
  if (output != "-" && (options.InputPath == "-" ? SameFileAsStandardInput(output)
                                                 : SameFile(output, options.InputPath))) {
    return {{RunStatus::kOutputNotCreated, 0, output, kIsTheInput}, {}};
  }
  InputFile input;
  if (const FileError error = input.Open(options.InputPath); error != 0) {
    return {{RunStatus::kInputNotOpened, 0, options.InputPath, error}, {}};
  }
  ReplacedOutput replaced;
  LineWriter writer;
  if (output == "-") {
    writer.AttachDescriptor(STDOUT_FILENO, /*owns=*/false);
  } else if (const FileError error = replaced.Open(output); error != 0) {
    return {{RunStatus::kOutputNotCreated, 0, output, error}, {}};
  } else {
    writer.AttachDescriptor(replaced.fd(), /*owns=*/false);
  }
  const LinearizeResult run = ConvertCommandLineLines(input.reader(), writer, options, state);
  const std::int64_t count = run.lines;
  const bool written = writer.Close();
  // A run stopped on an arc puts no file in place (`replaced` drops it); on
  // standard output what was written stays, and the exit status says the run failed.
  if (run.refusal.line != 0) return {{RunStatus::kDone, count, output, 0}, run.refusal};
  const RunOutcome finished =
      FinishedRun(written, writer, input.reader(), count, output, options.InputPath);
  if (finished.status != RunStatus::kDone || output == "-") return {finished, {}};
  if (const FileError error = replaced.Commit(); error != 0) {
    return {{RunStatus::kOutputIncomplete, count, output, error}, {}};
  }
  return {finished, {}};
}

// The message of a run that stopped on a line -l cannot convert, or else
// Report's; the exit status either way.
int ReportRun(const CommandLineRun& run, const std::string& input, bool output_is_stdout) {
  const ArcRefusal& refusal = run.refusal;
  if (refusal.line != 0) {
    const std::string where = input == "-" ? "standard input" : QuotedName(input);
    std::fprintf(stderr, "%s: %s line %lld: %s\n", kProgram, where.c_str(),
                 static_cast<long long>(refusal.line), EscapeForTerminal(refusal.reason).c_str());
    return kExitFailed;
  }
  return Report(run.outcome, output_is_stdout);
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
  if (line.in_place) {
    // Each file on its own, from a fresh start; one that fails stays as it
    // was, with its message, and the others still go.
    int status = kExitConverted;
    for (const std::string& input : line.inputs) {
      ConversionOptions options = line.options;
      options.InputPath = input;
      PositionState state;
      const CommandLineRun run = ConvertInPlace(options, state);
      if (ReportRun(run, input, false) != kExitConverted) status = kExitFailed;
    }
    return status;
  }
  PositionState state;  // each call is one run from a fresh start; the state dies at exit
  const CommandLineRun run = ConvertStreams(line, state);
  return ReportRun(run, line.options.InputPath, line.output == "-");
}

}  // namespace tessaro::cli
