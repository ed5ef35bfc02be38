#include "run/conversion_run.h"

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "platform/current_folder.h"
#include "rules/line_scan.h"
#include "rules/line_transform.h"
#include "rules/line_walk.h"
#include "rules/long_line.h"
#include "rules/prepared_lines.h"
#include "run/text_split.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"
#include "textfile/string_and_writer_sinks.h"

namespace tessaro {

std::string OutputPath(const ConversionOptions& options) {
  std::string path = options.SameFolder ? CurrentFolder() : options.OutputFolder;
  // A folder typed without its trailing separator still names the folder:
  // "/home/me/out" must not become "/home/me/outtessarot.gcode".
  if (!path.empty() && !IsFolderSeparator(path.back())) path.push_back(kFolderSeparator);
  path.append(kOutputFileName);
  return path;
}

namespace {

// Tells `on_count` of `lines` more lines, one by one, as its contract asks.
std::int64_t CountLines(std::int64_t count, std::size_t lines, const LineCountSink& on_count) {
  if (on_count.notify == nullptr) return count + static_cast<std::int64_t>(lines);
  for (std::size_t i = 0; i < lines; ++i) on_count(++count);
  return count;
}

// Hands every line to `convert`, in order: in batches of views into the
// reader's buffer where it can give them, through ReadLine (which repairs
// ill-formed UTF-8) elsewhere. Batches halve the reader's share of the run.
template <typename Convert>
void ForEachLine(LineReader& reader, const LineCountSink& on_count, std::int64_t& count,
                 Convert convert) {
  constexpr std::size_t kBatch = 256;
  std::string_view lines[kBatch];
  for (;;) {
    const std::size_t taken = reader.TakeBufferedLines(lines, kBatch);
    for (std::size_t i = 0; i < taken; ++i) {
      on_count(++count);
      convert(lines[i]);
    }
    if (taken != 0) continue;
    if (reader.AtEnd()) return;
    const std::string_view line = reader.ReadLine();
    on_count(++count);  // told once the line is read, never before
    convert(line);
  }
}

// The length of the first line of `text` (whole lines, as TakeBufferedText
// gives them) and of its terminator.
struct FirstLine {
  std::size_t size = 0;
  std::size_t terminated = 0;  // size plus the terminator's 1 or 2 bytes
};

FirstLine FirstLineOf(std::string_view text) {
  std::size_t size = 0;
  while (text[size] != '\n' && text[size] != '\r' && text[size] != '\0') ++size;
  const bool crlf = text[size] == '\r' && size + 1 < text.size() && text[size + 1] == '\n';
  return {size, size + (crlf ? 2 : 1)};
}

// Room for one walk's, join's or copy's lines; the writer holds 256 KiB.
constexpr std::size_t kRoom = 16 * 1024;

// Fills writer room through `fill(room, size)`, which returns what it did
// with the bytes it wrote in `written`: into the writer's own room, or into
// `scratch` when the writer has none (it is not open).
template <typename Fill>
auto FillRoom(LineWriter& writer, std::vector<char>& scratch, Fill fill) {
  char* room = writer.Reserve(kRoom);
  if (room == nullptr) {
    scratch.resize(kRoom);
    room = scratch.data();
  }
  const auto filled = fill(room, kRoom);
  if (room != scratch.data()) writer.Commit(filled.written);
  return filled;
}

// Every line of `text` (whole lines, as TakeBufferedText gives them) through
// `walk` (WalkLines with the run's rules) straight into the writer's buffer,
// and a line of 64 bytes or more through `convert` alone. One pass, with the
// rules inlined into the walk, rather than finding the lines first and
// converting them after.
template <typename Walk, typename Convert>
void WalkText(std::string_view text, LineWriter& writer, std::vector<char>& scratch,
              const LineCountSink& on_count, std::int64_t& count, Walk walk, Convert convert) {
  while (!text.empty()) {
    const WalkedLines walked = FillRoom(
        writer, scratch, [&](char* room, std::size_t size) { return walk(text, room, size); });
    count = CountLines(count, walked.lines, on_count);
    text.remove_prefix(walked.read);
    if (walked.lines == 0) {  // a long line
      const FirstLine line = FirstLineOf(text);
      convert(text.substr(0, line.size));
      on_count(++count);
      text.remove_prefix(line.terminated);
    }
  }
}

// Every line through `walk_text` (WalkText with the run's rules) in whole
// buffered runs of lines, and any line the reader does not hand out in a run
// (it needs repair, or is cut by the block's end) through ReadLine and
// `convert`.
template <typename WalkTextOf, typename Convert>
void WalkEveryLine(LineReader& reader, const LineCountSink& on_count, std::int64_t& count,
                   WalkTextOf walk_text, Convert convert) {
  for (;;) {
    if (const std::string_view text = reader.TakeBufferedText(); !text.empty()) {
      walk_text(text);
      continue;
    }
    if (reader.AtEnd()) return;
    const std::string_view line = reader.ReadLine();
    on_count(++count);  // told once the line is read, never before
    convert(line);
  }
}

// What the tracked run's conversion of a text needs besides the text.
template <typename Walk, typename Convert>
struct TrackedTextJob {
  const RuleOptions& options;
  PositionState& state;
  LineWriter& writer;
  std::vector<char>& scratch;
  const LineCountSink& on_count;
  std::int64_t& count;
  Walk walk;        // WalkLines with every rule
  Convert convert;  // a line of 64 bytes or more, alone
};

// The lines `split` prepared from `rest`, joined in order into the writer; a
// line of 64 bytes or more through the job's `convert` alone.
template <typename Job>
void JoinPrepared(const TextSplit& split, std::size_t prepared, std::string_view rest, Job& job) {
  for (std::size_t done = 0; done < prepared;) {
    const PreparedLine* const next = split.lines() + done;
    const JoinedLines joined = FillRoom(job.writer, job.scratch, [&](char* room, std::size_t size) {
      return JoinPreparedLines(next, prepared - done, rest, split.bodies(), job.options, job.state,
                               room, size);
    });
    job.count = CountLines(job.count, joined.lines, job.on_count);
    done += joined.lines;
    if (joined.lines == 0) {  // a long line
      job.convert(rest.substr(next->line, next->size));
      job.on_count(++job.count);
      ++done;
    }
  }
}

// WalkText with every rule, on two threads (TextSplit): the text's first part
// walked here while the second thread prepares the rest, which is then joined
// here in order.
template <typename Job>
void WalkTextSplit(std::string_view text, TextSplit& split, Job& job) {
  while (!text.empty()) {
    const std::size_t here = split.SplitPoint(text);
    const std::string_view rest = text.substr(here);
    if (!rest.empty()) split.Start(rest, job.options);
    WalkText(text.substr(0, here), job.writer, job.scratch, job.on_count, job.count, job.walk,
             job.convert);
    if (rest.empty()) return;
    const PreparedRun prepared = split.Wait();
    JoinPrepared(split, prepared.lines, rest, job);
    text = rest.substr(prepared.read);
  }
}

// Every line with every rule, updating the state line by line.
void TrackedLines(LineReader& reader, LineWriter& writer, const ConversionOptions& options,
                  PositionState& state, const LineCountSink& on_count, std::int64_t& count,
                  const TextSplitLimits& limits) {
  std::string out;  // reused for every short line
  const auto convert = [&](std::string_view line) {
    TransformLine(line, options, state, out);
    writer.WriteLine(out);
  };
  if (ActiveLinePath() == LinePath::kReference)
    return ForEachLine(reader, on_count, count, convert);
  const auto convert_any = [&](std::string_view line) {
    if (line.size() < kMaskedLineLimit) return convert(line);
    WriterSink sink(writer);  // no copy of a long line's result
    TransformLongLine(line, options, state, sink);
    writer.Write("\r\n");
  };
  const auto walk = [&](std::string_view text, char* room, std::size_t size) {
    return WalkLines(text, options, WalkRules::kTracked, state, room, size);
  };
  std::vector<char> scratch;
  TrackedTextJob<decltype(walk), decltype(convert_any)> job{options,  state, writer, scratch,
                                                            on_count, count, walk,   convert_any};
  TextSplit split(limits);
  const auto walk_text = [&](std::string_view text) { WalkTextSplit(text, split, job); };
  WalkEveryLine(reader, on_count, count, walk_text, convert_any);
}

// Arc words stripped, no coordinate read.
void StrippedLines(LineReader& reader, LineWriter& writer, const ConversionOptions& options,
                   const LineCountSink& on_count, std::int64_t& count) {
  std::string out;  // reused for every short line
  const auto convert = [&](std::string_view line) {
    if (line.size() < kMaskedLineLimit) {
      StripArcs(line, out);
      writer.WriteLine(out);
      return;
    }
    WriterSink sink(writer);  // no copy of a long line's result
    StripArcsLong(line, sink);
    writer.Write("\r\n");
  };
  const auto walk = [&](std::string_view text, char* room, std::size_t size) {
    PositionState unused;
    return WalkLines(text, options, WalkRules::kStripOnly, unused, room, size);
  };
  std::vector<char> scratch;
  const auto walk_text = [&](std::string_view text) {
    WalkText(text, writer, scratch, on_count, count, walk, convert);
  };
  WalkEveryLine(reader, on_count, count, walk_text, convert);
}

// Every line as it is read, followed by CR LF: whole buffered runs of ASCII
// lines in one go, any other line through ReadLinePiece's repair: no rule
// runs, so the run without options costs little more than the copy.
void CopiedLines(LineReader& reader, LineWriter& writer, const LineCountSink& on_count,
                 std::int64_t& count) {
  for (;;) {
    if (char* room = writer.Reserve(kRoom)) {
      const LineReader::CopiedLines copied = reader.CopyBufferedLines(room, kRoom);
      writer.Commit(copied.bytes);
      if (copied.lines != 0) {
        count = CountLines(count, copied.lines, on_count);
        continue;
      }
    }
    if (reader.AtEnd()) return;
    // A long line comes in pieces, each copied as it is read: the line is
    // never held whole, which cost time and the line's size in memory.
    bool ends_line = false;
    std::string_view piece = reader.ReadLinePiece(ends_line);
    while (!ends_line) {
      writer.Write(piece);
      if (reader.AtEnd()) {
        piece = {};
        break;
      }
      piece = reader.ReadLinePiece(ends_line);
    }
    writer.WriteLine(piece);
    on_count(++count);
  }
}

}  // namespace

std::int64_t ConvertLines(LineReader& reader, LineWriter& writer, const ConversionOptions& options,
                          PositionState& state, LineCountSink on_count, StateLifetime lifetime,
                          const TextSplitLimits& split) {
  static_assert(LineReader::kLinePadding >= kScanWindow, "the masked path reads whole windows");
  // Only the short-move rule reads the state, so when it is off and the state
  // dies with this run, no line's output depends on the position: the run
  // copies lines, or strips arcs, without reading one coordinate. The
  // reference path keeps the full rule, for the tests that compare with it.
  const bool state_unused = lifetime == StateLifetime::kThisRunOnly && !options.RemoveShortMoves &&
                            ActiveLinePath() != LinePath::kReference;
  std::int64_t count = 0;
  // The one place a run's memory can run out (a line's buffer, the repair of
  // a long line): the run ends there as a write that failed.
  try {
    if (!state_unused) {
      TrackedLines(reader, writer, options, state, on_count, count, split);
    } else if (options.RemoveArcs) {
      StrippedLines(reader, writer, options, on_count, count);
    } else {
      CopiedLines(reader, writer, on_count, count);
    }
  } catch (const std::bad_alloc&) {
    writer.Fail(ENOMEM);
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
  return FinishedRun(written, writer, reader, count, output_path, options.InputPath);
}

RunOutcome FinishedRun(bool written, const LineWriter& writer, const LineReader& reader,
                       std::int64_t count, const std::string& output_path,
                       const std::string& input_path) {
  if (!written) return {RunStatus::kOutputIncomplete, count, output_path, writer.error()};
  if (reader.error() != 0) return {RunStatus::kInputIncomplete, count, input_path, reader.error()};
  return {RunStatus::kDone, count, output_path, 0};
}

}  // namespace tessaro
