#include "arcs/arc_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "arcs/arc_batch.h"
#include "arcs/arc_lines.h"
#include "arcs/arc_segments.h"
#include "arcs/gcode_reader.h"
#include "rules/line_scan.h"
#include "rules/long_line.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"
#include "textfile/string_and_writer_sinks.h"
#include "textfile/worker_thread.h"

namespace tessaro {
namespace {

// The run of -l. The main thread reads the lines in order (the modal state
// and the short-move rule's position go from line to line), turns every line
// that is no arc into its output at once and notes every arc; the arcs'
// segments depend on nothing but their own line. A batch once read goes to a
// second thread, which writes its lines from the end backwards, chunk by
// chunk, while the main thread reads the next batch; then the main thread
// writes the batch's lines from the front until the two meet, and hands the
// second thread's chunks to the writer after its own, so the output is the
// same bytes as from one thread. Meeting wherever the work leaves them, the
// two threads finish a batch together.
class ArcRun {
 public:
  ArcRun(LineReader& reader, LineWriter& writer, const RuleOptions& options, double tolerance_mm,
         PositionState& state, bool two_threads, const ArcBatchLimits& limits)
      : reader_(reader),
        writer_(writer),
        sink_(writer),
        options_(options),
        tolerance_mm_(tolerance_mm),
        state_(state),
        two_threads_(two_threads),
        // Batch::untaken packs two line indices into 32 bits each.
        batch_lines_(std::clamp<std::size_t>(limits.lines, 1, std::size_t{1} << 31)),
        batch_reader_(options, tolerance_mm, state, limits.big_arc_segments) {
    for (Batch& batch : batches_) {
      batch.max_lines = batch_lines_;
      batch.max_segments = std::max(limits.segments, 1.0);  // never full while empty
    }
  }

  std::int64_t Run();
  std::int64_t count() const { return batch_reader_.count(); }  // lines read
  const ArcRefusal& refusal() const { return refusal_; }

 private:
  void StartSecondThread(Batch& batch);
  bool FinishBatch(Batch* next);
  bool ConvertAlone(std::string_view line);
  std::int64_t Refuse(std::int64_t line, const std::string& reason);

  LineReader& reader_;
  LineWriter& writer_;
  WriterSink sink_;
  const RuleOptions& options_;
  const double tolerance_mm_;
  PositionState& state_;
  ArcRefusal refusal_;
  const bool two_threads_;
  const std::size_t batch_lines_;

  BatchReader batch_reader_;
  ArcPlan plan_;  // ConvertAlone's
  Batch batches_[2];
  Batch* pending_ = nullptr;  // the batch read but not yet written
  // Batches follow each other within microseconds: it polls before it sleeps.
  WorkerThread second_{std::chrono::microseconds(300)};
};

// The second thread's work on a batch: chunks from the back until the lines
// left meet the main thread's, or an arc fails.
void TakeChunksFromTheBack(Batch& batch, double tolerance_mm) {
  // A chunk of 32 lines is some 30 microseconds of work on the arc-heavy
  // benchmark file: the threads meet at most that far from even.
  constexpr std::size_t kChunk = 32;
  while (!batch.stop.load(std::memory_order_relaxed)) {
    const auto [from, to] = batch.TakeBack(kChunk);
    if (from == to) return;
    const std::size_t begin = batch.out.Collected().size();
    const std::size_t failed =
        WriteBatchLines(batch, from, to, tolerance_mm, batch.out, batch.reason);
    batch.chunks.push_back({begin, batch.out.Collected().size()});
    if (failed != to) {
      batch.failed = failed;
      return;
    }
  }
}

// The same, with memory running out on this thread reaching the main thread
// as a flag: an exception that leaves a thread ends the process.
void WriteFromTheBack(Batch& batch, double tolerance_mm) {
  try {
    TakeChunksFromTheBack(batch, tolerance_mm);
  } catch (const std::bad_alloc&) {
    batch.out_of_memory = true;
  }
}

void ArcRun::StartSecondThread(Batch& batch) {
  batch.OpenForTaking();
  pending_ = &batch;
  if (!two_threads_) return;
  second_.Start([&batch, tolerance = tolerance_mm_] { WriteFromTheBack(batch, tolerance); });
}

// Writes the pending batch: its lines from the front until they meet the
// second thread's, then the second thread's chunks in file order. `next`, when
// given, goes to the second thread as soon as that is free, before the chunks
// are copied (the copy, and the writer's wait for the disk, kept the second
// thread idle a tenth of the run). False (with the refusal noted) when an
// arc failed; the lines before it are written.
bool ArcRun::FinishBatch(Batch* next) {
  if (pending_ == nullptr) {
    if (next != nullptr) StartSecondThread(*next);
    return true;
  }
  Batch& batch = *pending_;
  pending_ = nullptr;
  // Eight lines at a time: the two threads share the counter of untaken lines
  // only once every few microseconds.
  constexpr std::size_t kTake = 8;
  std::string reason;
  for (;;) {
    const auto [from, to] = batch.TakeFront(kTake);
    if (from == to) break;
    const std::size_t failed = WriteBatchLines(batch, from, to, tolerance_mm_, sink_, reason);
    if (failed != to) {
      batch.stop.store(true, std::memory_order_relaxed);
      second_.Wait();  // its lines come after the failed one: none is written
      Refuse(batch.lines_before + static_cast<std::int64_t>(failed) + 1, reason);
      return false;
    }
  }
  second_.Wait();
  // Ends the run at LinearizeArcLines, as memory running out here would.
  if (batch.out_of_memory) throw std::bad_alloc();
  if (next != nullptr) StartSecondThread(*next);
  // The chunk taken last is the first in the file. When an arc failed there,
  // it is the chunk taken last (the second thread took no more), its lines
  // before the failed one are written, and the chunks after it are not.
  for (auto chunk = batch.chunks.rbegin(); chunk != batch.chunks.rend(); ++chunk) {
    sink_.Put(batch.out.Collected().substr(chunk->begin, chunk->end - chunk->begin));
    if (batch.failed != batch.lines.size()) break;
  }
  if (batch.failed == batch.lines.size()) return true;
  Refuse(batch.lines_before + static_cast<std::int64_t>(batch.failed) + 1, batch.reason);
  return false;
}

std::int64_t ArcRun::Refuse(std::int64_t line, const std::string& reason) {
  refusal_.line = line;
  refusal_.reason = reason;
  return line;
}

// A line the reader could not hand out in a batch (a long one, or one with
// bytes >= 0x80), converted and written at once.
bool ArcRun::ConvertAlone(std::string_view line) {
  batch_reader_.CountLine();
  GcodeReader& gcode = batch_reader_.gcode();
  switch (gcode.ReadPadded(line)) {
    case LineKind::kOther:
      if (line.size() < kMaskedLineLimit) {
        if (char* room = writer_.Reserve(kScanWindow + kTransformSlack)) {
          writer_.Commit(TransformLineInto(line, options_, state_, room));
          return true;
        }
      }
      TransformLongLine(line, options_, state_, sink_);  // no copy of a long line's result
      writer_.Write("\r\n");
      return true;
    case LineKind::kArc:
      if (PlanArc(gcode.arc(), tolerance_mm_, plan_, refusal_.reason) &&
          WriteArcSegments(line, gcode.words(), gcode.arc(), plan_, sink_, refusal_.reason)) {
        KeepArcEnd(gcode, state_);
        return true;
      }
      break;
    case LineKind::kRefused:
      refusal_.reason = gcode.refusal();
      break;
  }
  refusal_.line = batch_reader_.count();
  return false;
}

std::int64_t ArcRun::Run() {
  // Views of the lines taken from the reader's buffer, a batch's worth at a
  // time (up to the default batch: a larger batch fills across takes).
  constexpr std::size_t kTakeLines = ArcBatchLimits{}.lines;
  std::string_view lines[kTakeLines];
  const std::size_t take = std::min(batch_lines_, kTakeLines);
  std::size_t taken = 0, next = 0;
  int current = 0;
  for (;;) {
    Batch& batch = batches_[current];
    batch.Clear(batch_reader_.count());
    // Filled across the reader's blocks, so that batches follow each other
    // at an even size: a batch cut at every block's end left every other one
    // a third as long, and the thread that finished first waited for the
    // other in every batch (a fifth of the run's time, 100 MB arc-heavy).
    while (!batch.Full() && !batch.refused) {
      if (next == taken) {
        next = 0;
        taken = reader_.TakeBufferedLines(lines, take);
        if (taken == 0) break;
      }
      next = batch_reader_.Read(batch, lines, next, taken);
    }
    // A refusal comes first, also when the refused line would have been the
    // batch's first: that line is consumed already, and the views after it
    // in `lines` die with the reader's next read, so the run must end here.
    if (batch.refused) {
      if (!FinishBatch(&batch) || !FinishBatch(nullptr)) return refusal_.line;
      return Refuse(batch.lines_before + static_cast<std::int64_t>(batch.lines.size()) + 1,
                    batch.refusal);
    }
    if (batch.lines.empty()) {  // a line the reader hands out alone, or the end
      if (!FinishBatch(nullptr)) return refusal_.line;
      if (reader_.AtEnd()) return batch_reader_.count();
      if (!ConvertAlone(reader_.ReadLine())) return batch_reader_.count();
      continue;
    }
    current ^= 1;
    // The batch read before this one comes first; then this one goes to the
    // second thread while the main thread reads the next.
    if (!FinishBatch(&batch)) return refusal_.line;
  }
}

}  // namespace

LinearizeResult LinearizeArcLines(LineReader& reader, LineWriter& writer,
                                  const RuleOptions& options, double tolerance_mm,
                                  PositionState& state, ArcThreads threads,
                                  const ArcBatchLimits& limits) {
  static_assert(LineReader::kLinePadding >= GcodeReader::kReadPadding,
                "the reader's lines go to ReadPadded as they are");
  const bool two = threads == ArcThreads::kTwo ||
                   (threads == ArcThreads::kAuto && std::thread::hardware_concurrency() > 1);
  ArcRun run(reader, writer, options, tolerance_mm, state, two, limits);
  // The one place the run's memory can run out (a long line's buffer, its
  // words, a batch): the run ends there as a write that failed.
  try {
    const std::int64_t lines = run.Run();
    return {lines, run.refusal()};
  } catch (const std::bad_alloc&) {
    writer.Fail(ENOMEM);
    return {run.count(), run.refusal()};
  }
}

}  // namespace tessaro
