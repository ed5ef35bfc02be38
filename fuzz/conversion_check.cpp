// fuzz_conversion: byte 0 holds the options (bit 0 RemoveArcs, bit 1
// RemoveShortMoves, bits 2..3 pick MinDistance, bits 4..6 the line path), the
// rest is the input file. ConvertFile runs on real files in a scratch folder,
// with a fresh state, and must write what the plain reference path writes
// for the lines the reader hands out; so must the command line's run and a
// run whose texts are split between two threads in small pieces.

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "run/conversion_run.h"
#include "rules/line_scan.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_support.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro::fuzz {
namespace {

// The file with every terminator (CR LF, CR, LF, NUL) made CR LF, and CR LF
// after a last line that had none.
std::string WithCrLfTerminators(std::string_view file) {
  std::string text;
  bool line_open = false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (c == '\0' || c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
      text.append("\r\n");
      line_open = false;
    } else {
      text.push_back(c);
      line_open = true;
    }
  }
  if (line_open) text.append("\r\n");
  return text;
}

// What the run must write: every line the reader hands out, through the
// plain word-by-word path of TransformLine, followed by CR LF.
std::string ReferenceOutput(std::string_view input, const ConversionOptions& options) {
  static MemoryFile file;
  file.Assign(input);
  const LinePath active = ActiveLinePath();
  TESSARO_CHECK(ForceLinePath(LinePath::kReference));
  LineReader reader;
  reader.AttachDescriptor(file.fd());
  PositionState state;
  std::string output;
  std::string out;
  while (!reader.AtEnd()) {
    TransformLine(reader.ReadLine(), options, state, out);
    output.append(out).append("\r\n");
  }
  TESSARO_CHECK(ForceLinePath(active));
  return output;
}

constexpr LinePath kLinePaths[] = {LinePath::kReference, LinePath::kScalar, LinePath::kSse2,
                                   LinePath::kAvx2, LinePath::kAvx512};

// Follows the line count the run reports: 1, 2, 3 ... one call per line.
struct LineCounts {
  std::int64_t last = 0;
  bool in_order = true;
  static void Notify(void* context, std::int64_t lines) {
    auto* counts = static_cast<LineCounts*>(context);
    counts->in_order = counts->in_order && lines == counts->last + 1;
    counts->last = lines;
  }
};

ConversionOptions OptionsFrom(std::uint8_t flags) {
  static const float kDistances[] = {0.1f, 0.0f, 1000.0f, std::numeric_limits<float>::quiet_NaN()};
  ConversionOptions options;
  options.RemoveArcs = (flags & 1) != 0;
  options.RemoveShortMoves = (flags & 2) != 0;
  options.MinDistance = kDistances[(flags >> 2) & 3];
  options.InputPath = ScratchFolder() + "/input.gcode";
  options.OutputFolder = ScratchFolder();
  return options;
}

}  // namespace

int CheckConversion(const std::uint8_t* data, std::size_t size) {
  const ConversionOptions options = OptionsFrom(size == 0 ? 0 : data[0]);
  const std::string_view input =
      size == 0 ? std::string_view()
                : std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
  WriteWholeFile(options.InputPath, input);

  const std::uint8_t flags = size == 0 ? 0 : data[0];
  const std::string reference = ReferenceOutput(input, options);

  // The path picked when this processor runs it, else the one it would use anyway.
  const LinePath active = ActiveLinePath();
  const LinePath picked = kLinePaths[((flags >> 4) & 7) % std::size(kLinePaths)];
  ForceLinePath(picked);
  PositionState state;
  LineCounts counts;
  const RunOutcome outcome = ConvertFile(options, state, {&LineCounts::Notify, &counts});
  TESSARO_CHECK(ForceLinePath(active));
  TESSARO_CHECK(counts.in_order);
  TESSARO_CHECK(counts.last == outcome.line_count);
  TESSARO_CHECK(outcome.status == RunStatus::kDone);
  TESSARO_CHECK(outcome.line_count == CountLines(input));
  TESSARO_CHECK(ReadWholeFile(options.InputPath) == input);
  const std::string output = ReadWholeFile(OutputPath(options));
  TESSARO_CHECK(output == reference);

  // The command line's run, which drops its position at exit and so may skip
  // reading coordinates (and, with no option, copy lines in blocks): the same
  // bytes, with a tiny read-ahead or the default one.
  {
    LineReader reader((flags & 0x80) != 0 ? 7 : LineReader::kDefaultBlockSize);
    LineWriter writer;
    const std::string cli_output_path = ScratchFolder() + "/cli-output.gcode";
    TESSARO_CHECK(reader.Open(options.InputPath));
    TESSARO_CHECK(writer.Create(cli_output_path));
    PositionState fresh;
    const std::int64_t lines =
        ConvertLines(reader, writer, options, fresh, {}, StateLifetime::kThisRunOnly);
    TESSARO_CHECK(writer.Close());
    reader.Close();
    TESSARO_CHECK(lines == outcome.line_count);
    TESSARO_CHECK(ReadWholeFile(cli_output_path) == reference);
  }

  // The window's run with every text split between two threads in pieces of
  // one to five lines at a share the input picks: the same bytes and the
  // same state, every line counted once and in order.
  {
    ForceLinePath(picked);
    LineReader reader((flags & 0x80) != 0 ? 7 : 64, LineReader::ReadAhead::kAnyBlock);
    LineWriter writer;
    const std::string split_output_path = ScratchFolder() + "/split-output.gcode";
    TESSARO_CHECK(reader.Open(options.InputPath));
    TESSARO_CHECK(writer.Create(split_output_path));
    TextSplitLimits split;
    split.lines = 1 + input.size() % 5;
    split.min_text = 1;
    split.share = 1 + input.size() % (TextSplitLimits::kShareSteps - 1);
    PositionState carried;
    LineCounts split_counts;
    const std::int64_t lines =
        ConvertLines(reader, writer, options, carried, {&LineCounts::Notify, &split_counts},
                     StateLifetime::kCarried, split);
    TESSARO_CHECK(ForceLinePath(active));
    TESSARO_CHECK(writer.Close());
    reader.Close();
    TESSARO_CHECK(split_counts.in_order);
    TESSARO_CHECK(split_counts.last == lines && lines == outcome.line_count);
    TESSARO_CHECK(carried == state);
    TESSARO_CHECK(ReadWholeFile(split_output_path) == reference);
  }

  // One CR LF-terminated, well-formed line per line read, and no other CR, LF or NUL.
  std::int64_t lines_written = 0;
  std::size_t line_start = 0;
  while (line_start < output.size()) {
    const std::size_t end = output.find_first_of(std::string_view("\r\n\0", 3), line_start);
    TESSARO_CHECK(end != std::string::npos);
    TESSARO_CHECK(output.compare(end, 2, "\r\n") == 0);
    TESSARO_CHECK(IsWellFormedUtf8(std::string_view(output).substr(line_start, end - line_start)));
    ++lines_written;
    line_start = end + 2;
  }
  TESSARO_CHECK(lines_written == outcome.line_count);

  // Without arc removal a well-formed line comes out as it was read, or as a
  // comment: in parentheses, or behind ';' when it holds one; with both
  // options off the whole file is a copy.
  if (!options.RemoveArcs && IsWellFormedUtf8(input)) {
    const std::string expected = WithCrLfTerminators(input);
    if (!options.RemoveShortMoves) TESSARO_CHECK(output == expected);
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < expected.size()) {
      const std::size_t in_end = expected.find("\r\n", in);
      const std::size_t out_end = output.find("\r\n", out);
      TESSARO_CHECK(out_end != std::string::npos);
      const std::string_view read = std::string_view(expected).substr(in, in_end - in);
      const std::string_view written = std::string_view(output).substr(out, out_end - out);
      const bool parenthesis = read.find_first_of("()") != std::string_view::npos;
      const bool wrapped =
          parenthesis ? written.size() == read.size() + 1 && written.front() == ';' &&
                            written.substr(1) == read
                      : written.size() == read.size() + 2 && written.front() == '(' &&
                            written.back() == ')' && written.substr(1, read.size()) == read;
      TESSARO_CHECK(written == read || wrapped);
      in = in_end + 2;
      out = out_end + 2;
    }
    TESSARO_CHECK(out == output.size());
  }
  return 0;
}

}  // namespace tessaro::fuzz
