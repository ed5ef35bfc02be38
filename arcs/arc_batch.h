#pragma once

// A batch of the -l run: lines read by the main thread, every line that is
// no arc already turned into its output and every arc noted with the modal
// reader's view of it, so that either thread can write it while the main
// thread reads the next batch. For arc_run.cpp only.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arcs/arc_lines.h"
#include "arcs/gcode_reader.h"
#include "rules/line_transform.h"
#include "rules/rule_options.h"

namespace tessaro {

class LineWriter;

// Collects lines in memory, for the part of a batch written on the second
// thread; the main thread hands them to the writer in their turn.
class BufferSink final : public LineSink {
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
  void Put(std::string_view text) override {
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
void KeepArcEnd(const GcodeReader& reader, PositionState& state);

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
      if (untaken.compare_exchange_weak(now, std::uint64_t{to} << 32 | back,
                                        std::memory_order_acq_rel)) {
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
      if (untaken.compare_exchange_weak(now, std::uint64_t{front} << 32 | from,
                                        std::memory_order_acq_rel)) {
        return {from, back};
      }
    }
  }
};

// Writes lines [from, to) of `batch` to `sink`: each line's text, or an
// arc's segments. Returns the index of the line whose arc failed (with
// `reason`), or `to`.
std::size_t WriteBatchLines(const Batch& batch, std::size_t from, std::size_t to,
                            double tolerance_mm, LineSink& sink, std::string& reason);

// Fills batches: every line through the modal reader, a line that is no arc
// turned into its output at once (the line rules, which carry `state` from
// line to line), an arc noted for whichever thread writes its segments.
class BatchReader {
 public:
  BatchReader(const RuleOptions& options, double tolerance_mm, PositionState& state,
              double big_arc_segments)
      : options_(options),
        tolerance_mm_(tolerance_mm),
        state_(state),
        big_arc_segments_(big_arc_segments) {}

  // Reads lines[from, to) into `batch` until it is full or a line is
  // refused (batch.refused); returns the index of the first line not read.
  std::size_t Read(Batch& batch, const std::string_view* lines, std::size_t from, std::size_t to);

  // The modal reader, which the run also hands the lines it converts alone.
  GcodeReader& gcode() { return gcode_; }
  std::int64_t count() const { return count_; }  // lines read
  void CountLine() { ++count_; }

 private:
  void AddText(Batch& batch, std::string_view line);
  void AddArc(Batch& batch, std::string_view line);

  const RuleOptions& options_;
  const double tolerance_mm_;
  PositionState& state_;
  // An arc estimated above this is written by the main thread straight to the
  // writer, however long it gets (up to kMaxArcSegments).
  const double big_arc_segments_;
  GcodeReader gcode_;
  std::int64_t count_ = 0;
};

}  // namespace tessaro
