#include "cli/in_place.h"

#include "platform/replaced_output.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro::cli {

CommandLineRun ConvertInPlace(const ConversionOptions& options, PositionState& state) {
  const std::string& input = options.InputPath;
  LineReader reader;
  // Held alone: a second --in-place run of the same file would read it
  // while this one replaces it, and put its result over ours.
  if (!reader.Open(input, ReadHold::kAlone)) {
    return {{RunStatus::kInputNotOpened, 0, input, reader.error()}, {}};
  }
  ReplacedOutput output;
  OutputOpenOptions output_options;
  output_options.hold_existing = false;  // the reader holds it
  if (const FileError error = output.Open(input, output_options); error != 0) {
    return {{RunStatus::kOutputNotCreated, 0, input, error}, {}};
  }
  LineWriter writer;
  writer.AttachDescriptor(output.fd(), /*owns=*/false);

  // The command line's state lives for this one run (see Main).
  const LinearizeResult run = ConvertCommandLineLines(reader, writer, options, state);
  const std::int64_t count = run.lines;
  const bool written = writer.Close();
  if (run.refusal.line != 0) {  // the output drops its file
    return {{RunStatus::kDone, count, input, 0}, run.refusal};
  }
  const RunOutcome finished = FinishedRun(written, writer, reader, count, input, input);
  if (finished.status != RunStatus::kDone) return {finished, {}};
  // On Windows the reader's hold (share mode 0) would refuse the replacement.
  reader.Close();
  if (const FileError error = output.Commit(); error != 0) {
    return {{RunStatus::kOutputIncomplete, count, input, error}, {}};
  }
  return {finished, {}};
}

}  // namespace tessaro::cli
