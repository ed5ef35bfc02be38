#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/current_folder.h"
#include "platform/file_error.h"
#include "rules/line_transform.h"
#include "run/conversion_options.h"
#include "run/text_split.h"

namespace tessaro {

class LineReader;
class LineWriter;

// The fixed name of the output file.
inline constexpr std::string_view kOutputFileName = "tessarot.gcode";

// Told the number of lines read so far, after every line. Must cost next to
// nothing; a caller that shows the count decides itself how often to repaint.
struct LineCountSink {
  void (*notify)(void* context, std::int64_t lines) = nullptr;
  void* context = nullptr;
  void operator()(std::int64_t lines) const {
    if (notify != nullptr) notify(context, lines);
  }
};

enum class RunStatus {
  kDone,              // every line read, transformed and written
  kInputNotOpened,    // nothing read, nothing written, state untouched
  kOutputNotCreated,  // nothing read, no file made or changed, state untouched
  kOutputIncomplete,  // every line read and counted, but a write or close failed
  kInputIncomplete,   // a read failed part-way (EIO ...): the file ended there early,
                      // everything before it was converted and written
};

// What a run ended with; the caller turns it into words.
struct RunOutcome {
  RunStatus status = RunStatus::kDone;
  std::int64_t line_count = 0;  // lines read
  std::string path;             // the file the status is about
  FileError error = 0;          // the system's reason, for kInput*/kOutput*
};

// Where the output goes: CurrentFolder() when options.SameFolder, otherwise
// options.OutputFolder followed by "tessarot.gcode", with kFolderSeparator between
// them when the folder is not empty and does not end in one. An empty folder gives
// the bare name, which lands in the current working directory.
std::string OutputPath(const ConversionOptions& options);

// The whole conversion: opens options.InputPath, creates OutputPath(options),
// transforms every line with `state`, closes the writer, then the reader. A
// failed write is reported before a failed read.
RunOutcome ConvertFile(const ConversionOptions& options, PositionState& state,
                       LineCountSink on_count = {});

// Who sees the position state after a run.
enum class StateLifetime {
  kCarried,      // the caller keeps it for its next run (the window): every line updates it
  kThisRunOnly,  // the caller made it fresh for this run and drops it after (one CLI call)
};

// The line loop alone, over an open reader and an open writer; closes neither.
// Returns the number of lines read. With StateLifetime::kThisRunOnly the bytes
// written are the same, but `state` is left unspecified: a run that does not
// remove short moves then need not read a single coordinate.
std::int64_t ConvertLines(LineReader& reader, LineWriter& writer, const ConversionOptions& options,
                          PositionState& state, LineCountSink on_count = {},
                          StateLifetime lifetime = StateLifetime::kCarried,
                          const TextSplitLimits& split = {});

// How a run that handled every line it could read ended: a failed write or
// close (`written` false; reported first, since the output is what the user
// relies on), else a read that failed part-way, else done. Closes neither end;
// call it before closing the reader, whose error it reads.
RunOutcome FinishedRun(bool written, const LineWriter& writer, const LineReader& reader,
                       std::int64_t count, const std::string& output_path,
                       const std::string& input_path);

}  // namespace tessaro
