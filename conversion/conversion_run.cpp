#include "conversion/conversion_run.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "conversion/line_scan.h"
#include "conversion/line_transform.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {

std::string CurrentFolder() {
  // getcwd with a growing buffer: a working directory has no length limit here.
  std::string folder(256, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string OutputPath(const ConversionOptions& options) {
  std::string path = options.SameFolder ? CurrentFolder() : options.OutputFolder;
  // A folder typed without its trailing separator still names the folder:
  // "/home/me/out" must not become "/home/me/outtessarot.gcode".
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(kOutputFileName);
  return path;
}

std::int64_t ConvertLines(LineReader& reader, LineWriter& writer, const ConversionOptions& options,
                          PositionState& state, LineCountSink on_count) {
  static_assert(LineReader::kLinePadding >= kScanWindow, "the masked path reads whole windows");
  std::int64_t count = 0;
  std::string out;  // reused for every line: no allocation once it fits the longest line
  while (!reader.AtEnd()) {
    const std::string_view line = reader.ReadLine();
    on_count(++count);
    // The short line is built straight in the writer's buffer, with no copy
    // through `out`: part of the change (with the masked line rules) that took
    // the -a -s run over 100 MB from 970 to 350 ms; not measured alone.
    if (line.size() < kMaskedLineLimit) {
      if (char* room = writer.Reserve(kScanWindow + kTransformSlack)) {
        writer.Commit(TransformLineInto(line, options, state, room));
        continue;
      }
    }
    TransformLine(line, options, state, out);
    writer.WriteLine(out);
  }
  return count;
}

RunOutcome ConvertFile(const ConversionOptions& options, PositionState& state,
                       LineCountSink on_count) {
  LineReader reader;
  if (!reader.Open(options.InputPath)) {
    return {RunStatus::kInputNotOpened, 0, options.InputPath, reader.error()};
  }
  const std::string output_path = OutputPath(options);
  LineWriter writer;
  if (!writer.Create(output_path)) {
    // Stop before reading: a run that cannot write must not advance the state
    // or pretend to have converted anything.
    return {RunStatus::kOutputNotCreated, 0, output_path, writer.error()};
  }
  const std::int64_t count = ConvertLines(reader, writer, options, state, on_count);
  const bool written = writer.Close();
  const FileError read_error = reader.error();
  reader.Close();
  if (!written) return {RunStatus::kOutputIncomplete, count, output_path, writer.error()};
  if (read_error != 0) return {RunStatus::kInputIncomplete, count, options.InputPath, read_error};
  return {RunStatus::kDone, count, output_path, 0};
}

}  // namespace tessaro
