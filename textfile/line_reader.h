#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_error.h"
#include "platform/system_file.h"
#include "textfile/byte_block.h"
#include "textfile/worker_thread.h"

namespace tessaro {

// Reads a text file line by line.
//
// Lines end at LF, CR, CR LF or NUL; the terminator is consumed and belongs to
// no line, and a last line without a terminator is a line. Each line comes out
// as well-formed UTF-8: a byte 0x80..0xBF or 0xF8..0xFF that does not belong
// to a sequence becomes "?", a sequence started by 0xC0..0xF7 takes only the
// continuation bytes 0x80..0xBF that follow it (so CR, LF and NUL always end a
// line), an ill-formed sequence becomes U+FFFD per maximal subpart, and a
// sequence cut short by the end of the file is dropped. A well-formed UTF-8
// file comes through byte for byte.
//
// The file is held while open, shared with other readers: any reader of this
// program, in this process or another, may read it too, but no writer may
// create it (see posix_file.h for what the hold binds on each system).
//
// From a regular file longer than one block, a thread of the reader's own
// reads the next block while the caller works on the current one. Pipes,
// FIFOs and terminals are read only when the caller needs more, so the reader
// never waits for input nobody asked for.
class LineReader {
 public:
  // Minimum read-ahead: one read() call asks for at least this many bytes.
  // 256 KiB read fastest of the sizes tried, from 4 KiB to 1 MiB.
  static constexpr std::size_t kDefaultBlockSize = 256 * 1024;

  // Readable bytes that follow every line ReadLine hands out (their values do
  // not matter), so that a caller may load whole vector windows of a line.
  static constexpr std::size_t kLinePadding = 64;

  // When the thread reads ahead. Handing a block to the thread and back costs
  // some microseconds each time, nothing against the read() of a large block
  // but far more than a read of a few bytes.
  enum class ReadAhead {
    kLargeBlocks,  // for blocks of kReadAheadMinimum bytes or more (the default)
    kAnyBlock,     // whatever the block size: for tests of the block boundaries
  };
  static constexpr std::size_t kReadAheadMinimum = 64 * 1024;

  // Bytes kept free before each block read ahead: the unfinished last line of
  // the previous block is copied there, in front of the new bytes. A longer
  // line takes the new block appended to it instead, one more copy.
  static constexpr std::size_t PrefixFor(std::size_t block_size) { return block_size / 4; }

  explicit LineReader(std::size_t block_size = kDefaultBlockSize,
                      ReadAhead read_ahead = ReadAhead::kLargeBlocks);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens an existing regular file for reading and holds it against writers
  // (ReadHold::kAlone: against everyone). Fails (false, error() says why) for
  // an empty path, a missing file, a folder, a FIFO, a device, an unreadable
  // file, a file a writer holds (kFileInUse). Other readers' holds do not
  // stop it, unless `hold` is kAlone. An open reader is closed first. Never
  // blocks on a FIFO.
  bool Open(std::string_view path, ReadHold hold = ReadHold::kShared);

  // Reads from an already open descriptor (standard input); takes no hold and
  // does not close `fd` on Close.
  void AttachDescriptor(int fd);

  // True when no unread byte is left, also after a failed read. Consumes nothing.
  bool AtEnd();

  // The next line, without its terminator. The view stays valid until the next
  // call on this reader, and kLinePadding readable bytes follow it. Empty at
  // the end of the file, and for a line that memory ran out for (error() is
  // then ENOMEM, and the file ends there).
  std::string_view ReadLine();

  // ReadLine for a caller that can take a line in pieces: the same text, but
  // a line longer than a block comes as pieces of at least a block each
  // (`ends_line` false) and then its last piece (`ends_line` true), so that
  // the buffer never grows to hold it. A piece ends at no terminator and in
  // no character. After a piece, the next call continues the line; at the end
  // of the file (AtEnd) the line has ended with its last piece. Empty, with
  // `ends_line` true, as ReadLine.
  std::string_view ReadLinePiece(bool& ends_line);

  // What CopyBufferedLines did.
  struct CopiedLines {
    std::size_t bytes = 0;  // bytes written to `out`
    std::size_t lines = 0;  // lines consumed, each written followed by CR LF
  };

  // The fast lane of a plain line copy: the lines ReadLine would hand out next,
  // each followed by CR LF, written to `out` (room for `room` bytes) and
  // consumed, as long as they are complete in the bytes already read and
  // need no repair: their bytes >= 0x80, if any, are well-formed UTF-8, so
  // ReadLine would give them unchanged. Stops before the first line that is
  // not, or that would not fit; reads nothing from the file. A result of 0
  // lines means: take the next line with AtEnd and ReadLine.
  CopiedLines CopyBufferedLines(char* out, std::size_t room);

  // The same lines as views, without a copy: up to `capacity` of the next
  // lines, as long as they are complete in the bytes already read and need no
  // repair (as CopyBufferedLines), go to `lines` and are consumed. Returns how many; 0 means:
  // take the next line with AtEnd and ReadLine. The views stay valid until the
  // next call on this reader, and kLinePadding readable bytes follow each.
  std::size_t TakeBufferedLines(std::string_view* lines, std::size_t capacity);

  // The same lines as one text, without a copy: all of the next lines that are
  // complete in the bytes already read and need no repair (as
  // CopyBufferedLines), each followed by its terminator (LF, CR, CR LF or NUL), consumed. The text
  // never ends between a CR and an LF still to be read. Empty means: take the next line with AtEnd
  // and ReadLine. The view stays valid until the next call on this reader, and kLinePadding
  // readable bytes follow it.
  std::string_view TakeBufferedText();

  // Releases the file and its hold; nothing when closed.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  // Why Open failed, or the first read that failed (a failed read ends the
  // file at that point; so does a line too long for the memory left, with
  // ENOMEM); 0 when nothing failed.
  FileError error() const { return error_; }

 private:
  void ResetBuffer();
  // Makes more bytes follow end_: the block read ahead, or one read() here,
  // first moving the unfinished line to the front of the buffer or growing it
  // so that at least block_size_ bytes are free. False at the end of the file
  // or on a read error (then eof_ is set).
  bool Fill();
  // Fill from the block the thread read: swaps it in behind a copy of the
  // unfinished line, and starts reading the next one.
  bool TakeReadAhead();
  // Has the thread read the next block into ahead_, after PrefixFor(block_size_) bytes.
  void StartReadAhead();
  // Ends the file after `got`, a read that gave no byte.
  void EndOfFile(const ReadResult& got);
  // Grows buffer_ to `size` bytes; false, with the file ended and ENOMEM
  // noted, when memory is short.
  bool GrowBuffer(std::size_t size);
  // Zeroes the kLinePadding bytes after end_, which may be read as the padding
  // of the last line: the buffer's grown bytes are not zeroed (ByteBlock).
  void ClearPadding();
  // Bytes of buffer_ that file data may occupy: all but the padding.
  std::size_t Capacity() const { return buffer_.empty() ? 0 : buffer_.size() - kLinePadding; }
  // ReadLine (`piece` the largest size) or ReadLinePiece (a block).
  std::string_view ReadUpTo(std::size_t piece, bool& ends_line);
  // Consumes an LF that follows a CR which ended the previous line as the last
  // byte read at that time.
  void SkipPendingLf();
  // Hands out [begin_, line_end) as the next line (repaired when line_dirty_)
  // and moves begin_ and scan_ to `next`. `file_ended`: no terminator followed.
  std::string_view TakeLine(std::size_t line_end, std::size_t next, bool file_ended);
  // The first byte after the terminator at buffer_[terminator] (CR, LF or
  // NUL), taking the LF of a CR LF; sets pending_lf_ for a CR that is the last
  // byte read.
  std::size_t AfterTerminator(std::size_t terminator);
  // Calls take(begin, end) for each next line [begin, end) of buffer_ that is
  // complete and needs no repair, consuming it, until `take` returns
  // false (that line is left unread) or there is none.
  template <typename Take>
  void TakeCleanLines(Take take);
  // Moves begin_ and scan_ to `next`, the end of what TakeCleanLines took.
  void Consume(std::size_t next);

  int fd_ = -1;
  bool owns_fd_ = false;
  bool regular_ = false;     // fd_ is a regular file: reading ahead never waits for a writer
  bool read_ahead_;          // the block size and ReadAhead let the thread read ahead
  bool eof_ = false;         // read() returned 0 or failed; nothing more will come
  bool pending_lf_ = false;  // the last line ended in CR at end_; an LF next belongs to it
  FileError error_ = 0;
  std::size_t block_size_;  // >= 1
  // buffer_[begin_, end_) holds the bytes read but not yet consumed;
  // begin_ <= scan_ <= end_ <= Capacity() = buffer_.size() - kLinePadding.
  ByteBlock buffer_;
  std::size_t begin_ = 0;    // first byte of the line being read
  std::size_t scan_ = 0;     // bytes in [begin_, scan_) are classified already
  std::size_t end_ = 0;      // one past the last byte read from the file
  bool line_dirty_ = false;  // [begin_, scan_) holds bytes that need repair
  std::string repaired_;  // the line's text, then kLinePadding NULs, when its bytes needed repair
  // The next block, which the thread reads into ahead_ from PrefixFor(block_size_)
  // on while thread_.Busy(); ahead_ and ahead_result_ are the thread's until
  // thread_.Wait(). Otherwise ahead_ is the buffer swapped out last.
  ByteBlock ahead_;
  ReadResult ahead_result_;
  WorkerThread thread_;
};

}  // namespace tessaro
