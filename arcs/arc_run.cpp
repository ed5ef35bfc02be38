#include "arcs/arc_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include "arcs/arc_lines.h"
#include "arcs/arc_segments.h"
#include "arcs/gcode_reader.h"
#include "numbers/units.h"
#include "rules/line_scan.h"
#include "rules/long_line.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"
#include "textfile/worker_thread.h"

namespace tessaro {
namespace {

// A sink of the run's lines that also takes text as it is (whole lines,
// each with its terminator): a line that is no arc, or the second thread's
// collected lines.
class RunSink : public SegmentSink {
 public:
  virtual void Text(std::string_view text) = 0;

 protected:
  ~RunSink() = default;
};

class WriterSink final : public RunSink {
 public:
  explicit WriterSink(LineWriter& writer) : writer_(writer) {}
  void Line(std::string_view line) override { writer_.WriteLine(line); }
  char* Reserve(std::size_t size) override { return writer_.Reserve(size); }
  void Commit(std::size_t size) override { writer_.Commit(size); }
  void Text(std::string_view text) override { writer_.Write(text); }

 private:
  LineWriter& writer_;
};

// Collects lines in memory, for the part of a batch written on the second
// thread; the main thread hands them to the writer in their turn.
class BufferSink final : public RunSink {
 public:
  void Clear() { used_ = 0; }
  std::string_view Collected() const { return {data_.get(), used_}; }
  void Line(std::string_view line) override {
    char* at = Reserve(line.size() + 2);
    if (!line.empty()) std::memcpy(at, line.data(), line.size());
    std::memcpy(at + line.size(), "\r\n", 2);
    Commit(line.size() + 2);
  }
  char* Reserve(std::size_t size) override {
    if (size > capacity_ - used_) Grow(used_ + size);
    return data_.get() + used_;
  }
  void Commit(std::size_t size) override { used_ += size; }
  void Text(std::string_view text) override {
    if (!text.empty()) std::memcpy(Reserve(text.size()), text.data(), text.size());
    Commit(text.size());
  }

 private:
  void Grow(std::size_t needed) {
    const std::size_t capacity = std::max(needed, 2 * capacity_);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (used_ != 0) std::memcpy(data.get(), data_.get(), used_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  // used_ <= capacity_; the bytes [0, used_) are the lines collected.
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// The short-move rule measures the numbers of a move's X and Y words as they
// are written, in the file's own units (the threshold converted in G20), and
// keeps no point in G91, where the numbers are increments.
// The point an arc leaves in G90 is therefore its end in the same terms: the
// absolute X and Y of the program, as a G1 line written at the end would give
// them (and as -a, which keeps the arc's own end words, gives). When an axis
// is unknown (after G28, say) the last kept point stays where it was, as it
// would for a line the rule cannot read.
void KeepArcEnd(const GcodeReader& reader, PositionState& state) {
  // The arc line's own G20/G21 and G90/G91, as the rule would have read them.
  state.Inches = reader.Inch();
  state.Incremental = !reader.Absolute();
  if (state.Incremental) {
    state.Current = NoMovePoint;
    state.LastKept = NoMovePoint;
    return;
  }
  if (!reader.PositionKnown(kAxisX) || !reader.PositionKnown(kAxisY)) return;
  const XYPoint end{static_cast<float>(reader.Position(kAxisX)),
                    static_cast<float>(reader.Position(kAxisY))};
  state.Current = end;
  state.LastKept = end;
}

// About how many segments an arc becomes at `tolerance` (program units):
// the count of a full circle of its start radius for each turn, from the
// sagitta r (1 - cos(step / 2)) ~ r step^2 / 8. Only sizes the work handed
// to the second thread; the plan itself is PlanArc's.
double SegmentEstimate(const ArcMove& arc, double tolerance) {
  const double radius = arc.radius_form ? std::fabs(arc.radius)
                                        : std::sqrt(arc.centre[0] * arc.centre[0] +
                                                    arc.centre[1] * arc.centre[1]);
  return static_cast<double>(arc.turns) * std::numbers::pi * std::sqrt(radius / (2.0 * tolerance)) +
         1.0;
}

// One arc line as the reading pass left it, for whichever thread writes its
// segments: the modal reader's view of it, copied.
struct ArcJob {
  std::vector<GcodeWord> words;  // empty when read_words
  bool read_words = false;       // a long line: its words are read from its text
  ArcMove arc;
};

// One line of a batch: its text in Batch::text, which is the line's output
// (terminator included) for a line that is no arc, and the arc line itself
// for an arc.
struct BatchLine {
  std::uint32_t begin;
  std::uint32_t size;
  std::int32_t job;  // index in Batch::jobs, or -1: no arc
};

// A run of lines read by the main thread and written by one or both threads.
// Everything the writing needs is in here, owned, so the main thread can read
// the next lines (and the reader reuse its buffer) while the second thread
// still writes this batch's part.
struct Batch {
  std::int64_t lines_before = 0;  // lines of the file before lines[0]
  std::vector<BatchLine> lines;
  std::string text;
  std::vector<ArcJob> jobs;  // [0, job_count) in use; the rest keep their capacity
  std::size_t job_count = 0;
  double segments = 0;  // SegmentEstimate of its arcs but the big ones
  // lines[last_big_arc] is the last arc too big (SegmentEstimate) to be
  // collected in memory: it and the lines before it stay on the main thread.
  std::size_t last_big_arc = 0;
  bool has_big_arc = false;
  // The line after lines.back() was refused by the modal reader.
  bool refused = false;
  std::string refusal;

  // Lines [front, back) not yet taken by either thread, as front << 32 |
  // back: the main thread takes lines from the front and writes them straight
  // to the writer, the second thread takes them from the back (never at or
  // below second_floor) and collects their output in `out`, chunk by chunk.
  // On cache lines of their own: what each thread writes while the other
  // works must not share a line with what the other reads.
  alignas(64) std::atomic<std::uint64_t> untaken{0};
  std::size_t second_floor = 0;
  std::atomic<bool> stop{false};  // the main thread failed: take no more
  // The second thread's chunks, in the order taken (the last is the first in
  // the file): their output is out[begin, end).
  struct Chunk {
    std::size_t begin, end;
  };
  alignas(64) std::vector<Chunk> chunks;
  BufferSink out;
  std::size_t failed = 0;  // index of the line whose arc failed there, or lines.size()
  std::string reason;
  bool out_of_memory = false;  // the second thread's part could not be collected
  // Puts the next batch of batches_ on other cache lines than the second
  // thread's part of this one.
  alignas(64) char end_of_second_threads_part = 0;

  // Lines and estimated segments a batch holds at most (ArcBatchLimits).
  std::size_t max_lines = 0;
  double max_segments = 0;
  // Bytes of text a batch holds at most (the last line may take it past):
  // 4096 lines of medium length (a reader's block holds lines of up to
  // 256 KiB) would otherwise make a batch of a gigabyte.
  static constexpr std::size_t kTextBytes = 4 * 1024 * 1024;

  bool Full() const {
    return lines.size() >= max_lines || segments >= max_segments || text.size() >= kTextBytes;
  }

  void Clear(std::int64_t before) {
    lines_before = before;
    lines.clear();
    text.clear();
    job_count = 0;
    segments = 0;
    has_big_arc = false;
    refused = false;
  }

  // Makes every line untaken; the second thread may not take big arcs or
  // anything before them.
  void OpenForTaking() {
    untaken.store(static_cast<std::uint64_t>(lines.size()), std::memory_order_relaxed);
    second_floor = has_big_arc ? last_big_arc + 1 : 0;
    stop.store(false, std::memory_order_relaxed);
    chunks.clear();
    out.Clear();
    failed = lines.size();
    out_of_memory = false;
  }

  // Takes up to `count` lines from the front: [from, to), empty when none is
  // left.
  std::pair<std::size_t, std::size_t> TakeFront(std::size_t count) {
    std::uint64_t now = untaken.load(std::memory_order_relaxed);
    for (;;) {
      const std::size_t front = now >> 32, back = now & 0xffffffffu;
      if (front >= back) return {front, front};
      const std::size_t to = std::min(front + count, back);
      if (untaken.compare_exchange_weak(now, std::uint64_t{to} << 32 | back, std::memory_order_acq_rel)) {
        return {front, to};
      }
    }
  }

  // Takes up to `count` lines from the back, above second_floor.
  std::pair<std::size_t, std::size_t> TakeBack(std::size_t count) {
    std::uint64_t now = untaken.load(std::memory_order_relaxed);
    for (;;) {
      const std::size_t front = now >> 32, back = now & 0xffffffffu;
      const std::size_t floor = std::max(front, second_floor);
      if (back <= floor) return {back, back};
      const std::size_t from = back - std::min(count, back - floor);
      if (untaken.compare_exchange_weak(now, std::uint64_t{front} << 32 | from, std::memory_order_acq_rel)) {
        return {from, back};
      }
    }
  }
};

// Writes lines [from, to) of `batch` to `sink`: each line's text, or an
// arc's segments. Returns the index of the line whose arc failed (with
// `reason`), or `to`.
std::size_t WriteBatchLines(const Batch& batch, std::size_t from, std::size_t to, double tolerance_mm,
                            RunSink& sink, std::string& reason) {
  ArcPlan plan;
  for (std::size_t i = from; i < to; ++i) {
    const BatchLine& line = batch.lines[i];
    const std::string_view text(batch.text.data() + line.begin, line.size);
    if (line.job < 0) {
      sink.Text(text);
      continue;
    }
    const ArcJob& job = batch.jobs[static_cast<std::size_t>(line.job)];
    const GcodeWords words = job.read_words ? GcodeWords::OfText(text) : GcodeWords(job.words);
    if (!PlanArc(job.arc, tolerance_mm, plan, reason) ||
        !WriteArcSegments(text, words, job.arc, plan, sink, reason)) {
      return i;
    }
  }
  return to;
}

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
         PositionState& state, ArcRefusal& refusal, bool two_threads, const ArcBatchLimits& limits)
      : reader_(reader),
        writer_(writer),
        sink_(writer),
        options_(options),
        tolerance_mm_(tolerance_mm),
        state_(state),
        refusal_(refusal),
        two_threads_(two_threads),
        // Batch::untaken packs two line indices into 32 bits each.
        batch_lines_(std::clamp<std::size_t>(limits.lines, 1, std::size_t{1} << 31)),
        big_arc_segments_(limits.big_arc_segments) {
    for (Batch& batch : batches_) {
      batch.max_lines = batch_lines_;
      batch.max_segments = std::max(limits.segments, 1.0);  // never full while empty
    }
  }

  std::int64_t Run();
  std::int64_t count() const { return count_; }  // lines read

 private:
  std::size_t Read(Batch& batch, const std::string_view* lines, std::size_t from, std::size_t to);
  void AddText(Batch& batch, std::string_view line);
  void AddArc(Batch& batch, std::string_view line);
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
  ArcRefusal& refusal_;
  const bool two_threads_;
  const std::size_t batch_lines_;
  // An arc estimated above this is written by the main thread straight to the
  // writer, however long it gets (up to kMaxArcSegments).
  const double big_arc_segments_;

  GcodeReader gcode_;
  ArcPlan plan_;     // ConvertAlone's
  std::int64_t count_ = 0;  // lines read
  Batch batches_[2];
  Batch* pending_ = nullptr;  // the batch read but not yet written
  // Batches follow each other within microseconds: polling before it sleeps
  // took -l 0.01 over 100 MB arc-heavy from 1545 to 1397 ms to a file and
  // from 1308 to 1068 ms to /dev/null (11 alternating runs).
  WorkerThread second_{std::chrono::microseconds(300)};
};

void ArcRun::AddText(Batch& batch, std::string_view line) {
  const std::size_t begin = batch.text.size();
  if (line.size() < kMaskedLineLimit) {
    batch.text.resize(begin + kScanWindow + kTransformSlack);
    const std::size_t size = TransformLineInto(line, options_, state_, batch.text.data() + begin);
    batch.text.resize(begin + size);
  } else {
    AppendToString sink(batch.text);  // no copy of the result on the way
    TransformLongLine(line, options_, state_, sink);
    batch.text += "\r\n";
  }
  batch.lines.push_back({static_cast<std::uint32_t>(begin),
                         static_cast<std::uint32_t>(batch.text.size() - begin), -1});
}

void ArcRun::AddArc(Batch& batch, std::string_view line) {
  if (batch.job_count == batch.jobs.size()) batch.jobs.emplace_back();
  ArcJob& job = batch.jobs[batch.job_count];
  const GcodeWords words = gcode_.words();
  job.read_words = words.list() == nullptr;
  if (job.read_words) {
    job.words.clear();
  } else {
    job.words = *words.list();
  }
  job.arc = gcode_.arc();
  const std::size_t begin = batch.text.size();
  batch.text.append(line);
  batch.lines.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(line.size()),
                         static_cast<std::int32_t>(batch.job_count)});
  ++batch.job_count;
  KeepArcEnd(gcode_, state_);
}

// Reads lines[from, to) into `batch` until it is full or a line is refused;
// returns the index of the first line not read.
std::size_t ArcRun::Read(Batch& batch, const std::string_view* lines, std::size_t from,
                         std::size_t to) {
  const double tolerance = tolerance_mm_;
  std::size_t i = from;
  while (i < to && !batch.Full()) {
    const std::string_view line = lines[i++];
    ++count_;
    switch (gcode_.ReadPadded(line)) {
      case LineKind::kOther:
        AddText(batch, line);
        break;
      case LineKind::kArc: {
        const double estimate =
            SegmentEstimate(gcode_.arc(), gcode_.arc().inch ? tolerance / kMillimetresPerInch : tolerance);
        if (!(estimate <= big_arc_segments_)) {
          batch.has_big_arc = true;
          batch.last_big_arc = batch.lines.size();
        } else {
          batch.segments += estimate;
        }
        AddArc(batch, line);
        break;
      }
      case LineKind::kRefused:
        batch.refused = true;
        batch.refusal = gcode_.refusal();
        return i;
    }
  }
  return i;
}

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
    const std::size_t failed = WriteBatchLines(batch, from, to, tolerance_mm, batch.out, batch.reason);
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
    sink_.Text(batch.out.Collected().substr(chunk->begin, chunk->end - chunk->begin));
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
  ++count_;
  switch (gcode_.ReadPadded(line)) {
    case LineKind::kOther:
      if (line.size() < kMaskedLineLimit) {
        if (char* room = writer_.Reserve(kScanWindow + kTransformSlack)) {
          writer_.Commit(TransformLineInto(line, options_, state_, room));
          return true;
        }
      }
      {
        WriteToWriter sink(writer_);  // no copy of a long line's result
        TransformLongLine(line, options_, state_, sink);
        writer_.Write("\r\n");
      }
      return true;
    case LineKind::kArc:
      if (PlanArc(gcode_.arc(), tolerance_mm_, plan_, refusal_.reason) &&
          WriteArcSegments(line, gcode_.words(), gcode_.arc(), plan_, sink_, refusal_.reason)) {
        KeepArcEnd(gcode_, state_);
        return true;
      }
      break;
    case LineKind::kRefused:
      refusal_.reason = gcode_.refusal();
      break;
  }
  refusal_.line = count_;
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
    batch.Clear(count_);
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
      next = Read(batch, lines, next, taken);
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
      if (reader_.AtEnd()) return count_;
      if (!ConvertAlone(reader_.ReadLine())) return count_;
      continue;
    }
    current ^= 1;
    // The batch read before this one comes first; then this one goes to the
    // second thread while the main thread reads the next.
    if (!FinishBatch(&batch)) return refusal_.line;
  }
}

}  // namespace

std::int64_t LinearizeArcLines(LineReader& reader, LineWriter& writer, const RuleOptions& options,
                               double tolerance_mm, PositionState& state,
                               ArcRefusal& refusal, ArcThreads threads,
                               const ArcBatchLimits& limits) {
  static_assert(LineReader::kLinePadding >= GcodeReader::kReadPadding,
                "the reader's lines go to ReadPadded as they are");
  const bool two = threads == ArcThreads::kTwo ||
                   (threads == ArcThreads::kAuto && std::thread::hardware_concurrency() > 1);
  ArcRun run(reader, writer, options, tolerance_mm, state, refusal, two, limits);
  // The one place the run's memory can run out (a long line's buffer, its
  // words, a batch): the run ends there as a write that failed.
  try {
    return run.Run();
  } catch (const std::bad_alloc&) {
    writer.Fail(ENOMEM);
    return run.count();
  }
}

}  // namespace tessaro
