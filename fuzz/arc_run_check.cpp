// fuzz_arcs' second property: the -l run as a whole (LinearizeArcLines),
// with batches and a reader block small enough that a short program crosses
// many of their ends. The program, after a line that makes every axis known,
// must come out as one line at a time makes it
// (tests/support/line_by_line_arcs.h): a run without a refusal has read and
// written every input line, in order; a refusal names a line within the
// input, with the line-by-line reason, and the output holds exactly the lines
// before it. Byte 0's bits 3..7 pick one or two threads, a file or a pipe,
// and the sizes (kSizes).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "arcs/arc_run.h"
#include "arcs/arc_segments.h"
#include "arcs/gcode_reader.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/line_by_line_arcs.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro::fuzz {
namespace {

struct RunSizes {
  std::size_t lines;
  double segments;
  double big_arc_segments;
  std::size_t read_block;
  bool short_moves;
};

// From one line a batch to the command line's sizes. Reader blocks of some
// lines: a line longer than the block is always read alone, never in a batch
// (7 bytes: nearly every line). Budgets of a few segments end batches in the
// middle of a run of arcs; low big-arc thresholds keep the second thread off
// the lines before them.
const RunSizes kSizes[] = {
    {1, 1e9, 1e9, 64, false},
    {2, 1e9, 1e9, 256, true},
    {3, 8, 1e9, 100, false},
    {4, 1e9, 4, 61, true},
    {5, 30, 20, 1000, false},
    {7, 100, 50, 4096, true},
    {16, 1, 1, 7, false},
    {4096, 32768, 16384, LineReader::kDefaultBlockSize, true},
};

// Beyond this many segments in all the check is skipped: the work of a
// program stays bounded (a few lines of many turns reach kMaxArcSegments).
constexpr std::int64_t kMaxRunSegments = 200000;

// The segments of the arcs the reader hands out from `file`, up to the first
// refusal; stops counting past `limit`.
std::int64_t PlannedSegments(MemoryFile& file, const ConversionOptions& options,
                             std::int64_t limit) {
  file.Rewind();
  LineReader reader;
  reader.AttachDescriptor(file.fd());
  GcodeReader gcode;
  ArcPlan plan;
  std::string reason;
  std::int64_t segments = 0;
  while (segments <= limit && !reader.AtEnd()) {
    const LineKind kind = gcode.Read(reader.ReadLine());
    if (kind == LineKind::kRefused) break;
    if (kind == LineKind::kOther) continue;
    if (!PlanArc(gcode.arc(), options.ArcTolerance, plan, reason)) break;
    segments += plan.segments;
  }
  return segments;
}

// A pipe holding `bytes`, its writing end closed: read as standard input
// from `cat file |` is once cat has written all. Fails (-1) when the pipe
// cannot hold them.
int FilledPipe(std::string_view bytes) {
  int fds[2];
  TESSARO_CHECK(::pipe(fds) == 0);
  if (::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(bytes.size())) < static_cast<int>(bytes.size())) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
    TESSARO_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  return fds[0];
}

}  // namespace

void CheckArcRun(double tolerance, std::uint8_t knobs, std::string_view program) {
  const bool two_threads = (knobs & 1) != 0;
  const bool from_pipe = (knobs & 2) != 0;
  const RunSizes& sizes = kSizes[(knobs >> 2) & 7];
  ConversionOptions options;
  options.ArcTolerance = tolerance;
  options.RemoveShortMoves = sizes.short_moves;
  options.MinDistance = 0.5f;
  std::string input = "G0 X0 Y0 Z0 A0 B0 C0 U0 V0 W0 E0\n";
  input.append(program);
  static MemoryFile in, out;
  in.Assign(input);
  if (PlannedSegments(in, options, kMaxRunSegments) > kMaxRunSegments) return;

  in.Rewind();
  LineReader reference_reader;
  reference_reader.AttachDescriptor(in.fd());
  const testing::LineByLineArcs expected = testing::LinearizeLineByLine(reference_reader, options);

  in.Rewind();
  const int pipe_end = from_pipe ? FilledPipe(input) : -1;
  LineReader reader(sizes.read_block, LineReader::ReadAhead::kAnyBlock);
  reader.AttachDescriptor(pipe_end >= 0 ? pipe_end : in.fd());
  out.Assign({});
  LineWriter writer;
  writer.AttachDescriptor(out.fd(), /*owns=*/false);
  ArcBatchLimits limits;
  limits.lines = sizes.lines;
  limits.segments = sizes.segments;
  limits.big_arc_segments = sizes.big_arc_segments;
  PositionState state;
  const LinearizeResult run = LinearizeArcLines(reader, writer, options, options.ArcTolerance,
                                                state,
                                                two_threads ? ArcThreads::kTwo : ArcThreads::kOne,
                                                limits);
  const ArcRefusal& refusal = run.refusal;
  const std::int64_t count = run.lines;
  TESSARO_CHECK(writer.Close());
  reader.Close();
  if (pipe_end >= 0) ::close(pipe_end);
  const std::string output = out.Contents();

  const std::int64_t input_lines = CountLines(input);
  TESSARO_CHECK(refusal.line == expected.refusal.line);
  TESSARO_CHECK(refusal.reason == expected.refusal.reason);
  TESSARO_CHECK(count == expected.count);
  if (refusal.line == 0) {
    TESSARO_CHECK(count == input_lines);  // exit 0: every line read ...
  } else {
    TESSARO_CHECK(refusal.line >= 1 && refusal.line <= input_lines);
    TESSARO_CHECK(count == refusal.line);
    TESSARO_CHECK(!refusal.reason.empty());
  }
  TESSARO_CHECK(output == expected.output);  // ... and written in order; or those before it alone
}

}  // namespace tessaro::fuzz
