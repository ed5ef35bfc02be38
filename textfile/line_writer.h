#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/file_error.h"
#include "textfile/worker_thread.h"

namespace tessaro {

// Writes a text file line by line: each line's bytes, then CR LF. No byte-order
// mark. Lines are expected to be well-formed UTF-8 (LineReader delivers that)
// and are written as given.
//
// Unlike a fire-and-forget writer it remembers the first write that failed
// (ENOSPC, EFBIG, EIO ...): Close() says whether every byte reached the file.
//
// A full buffer is written by a thread of the writer's own while the caller
// fills a second one, so the kernel's copy overlaps the caller's work; an
// output smaller than one buffer never starts the thread. Writes still happen
// one at a time and in order, and error() and Close() wait for the one under
// way, so what they report is what a writer without the thread would report.
class LineWriter {
 public:
  // Bytes collect here until they are written; a piece at least this large
  // goes to the file in one write. 256 KiB: smaller wrote slower, larger no
  // faster for more memory.
  static constexpr std::size_t kDefaultBlockSize = 256 * 1024;
  // Buffers from this size on pass a piece larger than themselves through
  // both buffers in turn; smaller ones write it at once, as handing a buffer
  // to the thread and back costs some microseconds each time.
  static constexpr std::size_t kPieceMinimum = 64 * 1024;

  explicit LineWriter(std::size_t block_size = kDefaultBlockSize);
  ~LineWriter();  // closes, writing out the buffer
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Creates the file, or empties an existing one, and holds it exclusively.
  // Never empties a file it cannot hold: it opens without truncating, takes
  // the hold, and only then truncates. First attempt read-write and create;
  // second, write-only, for an existing file that may be written but not read.
  // Fails (false, error() says why) for a missing folder, a folder, a
  // non-regular file, a file that may not be written, a file any reader or
  // writer holds (kFileInUse: the run's own input, however the path is
  // spelled, or another run's). An open writer is closed first.
  bool Create(std::string_view path);

  // Writes to an already open descriptor (standard output, a temporary file);
  // takes no hold. Closes `fd` on Close only when `owns` is true.
  void AttachDescriptor(int fd, bool owns);

  // Appends `line` and CR LF; nothing when not open.
  void WriteLine(std::string_view line);

  // Appends `bytes` as they are (lines with their terminators, however
  // many); nothing when not open.
  void Write(std::string_view bytes) {
    if (fd_ >= 0) Put(bytes.data(), bytes.size());
  }

  // Room for `size` bytes at the end of the buffered output, for a caller that
  // builds a line in place instead of handing it over; Commit says how many
  // of them it used. Writes the buffer out first when it lacks the room.
  // Null when the writer is not open or `size` exceeds the buffer; the caller
  // then writes with WriteLine. Nothing else may be called between the two.
  char* Reserve(std::size_t size);
  // Appends the first `size` bytes at the pointer of the last Reserve (at
  // most as many as it reserved) to the output.
  void Commit(std::size_t size) { used_ += size; }

  // Writes out the buffer and releases the file. True when every byte written
  // since Create reached the file and close() succeeded; also true when the
  // writer was not open. Safe to call twice.
  bool Close();

  // Writes out the buffer and flushes the file to disk (fsync). True when
  // nothing written so far has failed; false when not open.
  bool Sync();

  // Marks the output as failed with `error`, as a failed write would (a run
  // that ran out of memory for a line: ENOMEM): error() and Close() report it,
  // unless a failure came first. What is buffered is still written.
  void Fail(FileError error);

  bool IsOpen() const { return fd_ >= 0; }
  // Why Create failed, or the first write or close that failed; 0 otherwise.
  // Waits for a write under way.
  FileError error() const;

 private:
  void Put(const char* data, std::size_t size);
  // Hands the full buffer to the write thread and goes on in the other one.
  void WriteBehind();
  // Writes out the buffer here, after the write under way.
  void Flush();
  // Waits for the write under way and keeps its failure, if the first.
  void Settle() const;
  void WriteOut(const char* data, std::size_t size);  // remembers the first failure

  int fd_ = -1;
  bool owns_fd_ = false;
  mutable FileError error_ = 0;
  // buffer_[0, used_) holds bytes not yet written; used_ <= buffer_.size()
  // (equal only after a Commit that filled the buffer).
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  // The buffer the write thread is writing, or the next one to fill; the same
  // size as buffer_ once the thread first ran, empty before.
  std::vector<char> behind_;
  // What the write of behind_ failed with; the thread's until Settle().
  mutable FileError behind_error_ = 0;
  mutable WorkerThread thread_;
};

}  // namespace tessaro
