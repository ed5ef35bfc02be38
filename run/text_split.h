#pragma once

// The tracked run's texts split between two threads: this thread converts the
// first part of a text with the one-pass walk while the second thread
// prepares the rest (PrepareLines: classes, move points, arc words), which
// this thread then joins in order (JoinPreparedLines: modes, the last kept
// point, short moves as comments). The lines come out as one thread would
// write them: the split changes who does the work, never the bytes.

#include <cstddef>
#include <memory>
#include <string_view>

#include "rules/prepared_lines.h"
#include "rules/rule_options.h"
#include "textfile/worker_thread.h"

namespace tessaro {

// How a text is split; tests make the pieces small and fix the share.
struct TextSplitLimits {
  static constexpr std::size_t kShareSteps = 64;
  std::size_t lines = 8192;  // lines the second thread prepares at a time
  std::size_t bodies =
      512 * 1024;  // bytes of prepared bodies at a time (PreparedBodyRoom() at least)
  std::size_t min_text = 16 * 1024;  // a shorter text is converted on this thread alone
  // This thread's part of a text, in kShareSteps of its bytes (1 to
  // kShareSteps - 1); 0 to let it move as the run goes.
  std::size_t share = 0;
};

class TextSplit {
 public:
  explicit TextSplit(const TextSplitLimits& limits);

  // Where `text` (whole lines, as LineReader::TakeBufferedText gives them)
  // splits: the start of the first line at or after this thread's share of
  // its bytes; text.size() when it is too short to be worth a second thread.
  std::size_t SplitPoint(std::string_view text) const;

  // Starts preparing the lines of `rest` on the second thread; `rest` and
  // `options` must stay as they are until Wait() returns.
  void Start(std::string_view rest, const RuleOptions& options);

  // Waits for what Start() began and returns it; the records are lines() and
  // bodies(), valid until the next Start(). Moves this thread's share towards
  // the point where neither side waits for the other.
  PreparedRun Wait();

  const PreparedLine* lines() const { return lines_.get(); }
  const char* bodies() const { return bodies_.get(); }

 private:
  const TextSplitLimits limits_;
  std::unique_ptr<PreparedLine[]> lines_;  // room for limits_.lines records
  std::unique_ptr<char[]> bodies_;         // room for limits_.bodies bytes
  PreparedRun prepared_;                   // the second thread's, until Wait() returns
  // This thread's part of a text, in TextSplitLimits::kShareSteps of its bytes.
  std::size_t share_;
  WorkerThread second_;  // last: stopped before the buffers it writes go
};

}  // namespace tessaro
