#include "textfile/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/system_file.h"
#include "textfile/utf8_sequence.h"

namespace tessaro {
namespace {

using Byte = unsigned char;
using utf8_sequence::ClassifyAt;
using utf8_sequence::EndOfWellFormed;
using Utf8Kind = utf8_sequence::Kind;
using Utf8Step = utf8_sequence::Step;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The bytes where the line scan must stop: a terminator, or a byte that is not ASCII.
bool IsSpecial(Byte b) {
  return b >= 0x80 || b == 0x00 || b == 0x0A || b == 0x0D;
}

bool IsTerminator(Byte b) {
  return b == 0x00 || b == 0x0A || b == 0x0D;
}

// Returns the first byte in [p, end) that is >= 0x80, or end; 64 bytes a
// step (four 16-byte loads, one test) where SSE2 is there, then 16: most
// text holds no such byte, and one test per 64 bytes is the cheapest way to say so.
const Byte* FindHigh(const Byte* p, const Byte* end) {
#if defined(__SSE2__)
  while (end - p >= 64) {
    const auto load = [p](int at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    const __m128i any =
        _mm_or_si128(_mm_or_si128(load(0), load(16)), _mm_or_si128(load(32), load(48)));
    if (_mm_movemask_epi8(any) != 0) break;  // the 16-byte steps find it
    p += 64;
  }
  while (end - p >= 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p < 0x80) ++p;
  return p;
}

// Bit i set when byte i of the 16 at p IsSpecial; all 16 must be readable.
unsigned SpecialMask16(const Byte* p) {
#if defined(__SSE2__)
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i terminators =
      _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_setzero_si128()),
                   _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')),
                                _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))));
  // movemask takes each byte's top bit: set for a terminator match and for every byte >= 0x80.
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(terminators, chunk)));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= IsSpecial(p[i]) ? 1u << i : 0u;
  return mask;
#endif
}

// Bit i set when byte i of the 64 at p IsSpecial; all 64 must be readable.
std::uint64_t SpecialMask64(const Byte* p) {
  std::uint64_t mask = 0;
  for (unsigned at = 0; at < 64; at += 16) mask |= std::uint64_t{SpecialMask16(p + at)} << at;
  return mask;
}

// Returns the first byte in [p, end) that IsSpecial, or end.
// SSE2, 16 bytes a step: the plain byte loop alone reads at a third of the speed.
const Byte* FindSpecial(const Byte* p, const Byte* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned mask = SpecialMask16(p);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && !IsSpecial(*p)) ++p;
  return p;
}

// Appends the text of the line bytes [p, end) to `out`. The line holds no
// terminator. A sequence cut short at `end` is dropped when the file ended
// there (`file_ended`) and replaced when a terminator cut it.
void AppendRepaired(const Byte* p, const Byte* end, bool file_ended, std::string& out) {
  while (p < end) {
    const Byte* special = FindSpecial(p, end);
    out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(special - p));
    if (special == end) return;
    const Utf8Step step = ClassifyAt(special, end);
    switch (step.kind) {
      case Utf8Kind::kWellFormed:
        out.append(reinterpret_cast<const char*>(special), step.length);
        break;
      case Utf8Kind::kStray:
        out.push_back('?');
        break;
      case Utf8Kind::kCutShort:
        if (file_ended) break;
        [[fallthrough]];
      case Utf8Kind::kIllFormed:
        for (std::size_t i = 0; i < step.replacements; ++i) out.append(kReplacement);
        break;
    }
    p = special + step.length;
  }
}

// The offset of EndOfWellFormed(base + at, base + end), or 0 when it is
// nullptr. Out of line: the loops that call it, most of them on lines of
// ASCII only, keep their registers to themselves.
__attribute__((noinline)) std::size_t WellFormedUpTo(const Byte* base, std::size_t at,
                                                     std::size_t end) {
  const Byte* const after = EndOfWellFormed(base + at, base + end);
  return after == nullptr ? 0 : static_cast<std::size_t>(after - base);
}

}  // namespace

LineReader::LineReader(std::size_t block_size, ReadAhead read_ahead)
    : read_ahead_(read_ahead == ReadAhead::kAnyBlock || block_size >= kReadAheadMinimum),
      block_size_(std::max<std::size_t>(block_size, 1)) {}

LineReader::~LineReader() {
  Close();
}

bool LineReader::Open(std::string_view path, ReadHold hold) {
  Close();
  const OpenResult opened = OpenHeldForReading(path, hold);
  error_ = opened.error;
  if (opened.fd < 0) return false;
  fd_ = opened.fd;
  owns_fd_ = true;
  regular_ = true;
  return true;
}

void LineReader::AttachDescriptor(int fd) {
  Close();
  error_ = 0;
  fd_ = fd;
  owns_fd_ = false;
  regular_ = IsRegularFile(fd);
}

void LineReader::Close() {
  thread_.Stop();                            // before the close: the thread may be reading fd_
  if (fd_ >= 0 && owns_fd_) CloseFile(fd_);  // a read-only close has nothing to report
  fd_ = -1;
  owns_fd_ = false;
  ResetBuffer();
}

void LineReader::ResetBuffer() {
  eof_ = false;
  pending_lf_ = false;
  line_dirty_ = false;
  begin_ = scan_ = end_ = 0;
  buffer_.Release();
  std::string().swap(repaired_);
  ahead_.Release();
  ahead_result_ = {};
}

bool LineReader::Fill() {
  if (eof_ || fd_ < 0) return false;
  if (thread_.Busy()) return TakeReadAhead();
  if (Capacity() - end_ < block_size_) {
    // The unfinished line moves to the front; [begin_, scan_) stays classified.
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      scan_ -= begin_;
      end_ -= begin_;
      begin_ = 0;
    }
    // Grows only when the unfinished line leaves less than a block free, so
    // the buffer stays within the longest line plus one block.
    if (Capacity() - end_ < block_size_ && !GrowBuffer(end_ + block_size_ + kLinePadding)) {
      return false;
    }
  }
  const std::size_t wanted = Capacity() - end_;
  const ReadResult got = ReadSome(fd_, buffer_.data() + end_, wanted);
  if (got.bytes == 0) {
    EndOfFile(got);
    return false;
  }
  end_ += got.bytes;
  ClearPadding();
  // A regular file gives less than asked only at its end: a file of one
  // block never starts the thread.
  if (read_ahead_ && regular_ && got.bytes == wanted) StartReadAhead();
  return true;
}

void LineReader::EndOfFile(const ReadResult& got) {
  eof_ = true;
  if (error_ == 0) error_ = got.error;
}

bool LineReader::GrowBuffer(std::size_t size) {
  if (buffer_.Resize(size)) return true;
  EndOfFile({0, ENOMEM});
  return false;
}

void LineReader::ClearPadding() {
  std::memset(buffer_.data() + end_, 0, kLinePadding);
}

// The read() copies run on the second core, beside the conversion.
void LineReader::StartReadAhead() {
  const std::size_t size = PrefixFor(block_size_) + block_size_ + kLinePadding;
  // Without the memory for a second block, the next read happens in Fill.
  if (ahead_.size() < size && !ahead_.Resize(size)) return;
  thread_.Start([this] {
    ahead_result_ = ReadSome(fd_, ahead_.data() + PrefixFor(block_size_), block_size_);
  });
}

bool LineReader::TakeReadAhead() {
  thread_.Wait();
  const ReadResult got = ahead_result_;
  if (got.bytes == 0) {
    EndOfFile(got);  // no read after the one that ended the file, as without the thread
    return false;
  }
  const std::size_t prefix = PrefixFor(block_size_);
  const std::size_t unfinished = end_ - begin_;
  if (unfinished <= prefix) {
    // The unfinished line goes in front of the new block, and the block becomes
    // the buffer: a copy of the line only, as the move to the front was before.
    const std::size_t begin = prefix - unfinished;
    if (unfinished > 0) std::memcpy(ahead_.data() + begin, buffer_.data() + begin_, unfinished);
    scan_ = begin + (scan_ - begin_);
    begin_ = begin;
    end_ = prefix + got.bytes;
    buffer_.swap(ahead_);
  } else {
    // A line longer than the room in front: the block is appended to it.
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, unfinished);
      scan_ -= begin_;
      end_ -= begin_;
      begin_ = 0;
    }
    if (Capacity() - end_ < got.bytes && !GrowBuffer(end_ + got.bytes + kLinePadding)) {
      return false;
    }
    std::memcpy(buffer_.data() + end_, ahead_.data() + prefix, got.bytes);
    end_ += got.bytes;
  }
  ClearPadding();
  StartReadAhead();
  return true;
}

void LineReader::SkipPendingLf() {
  if (!pending_lf_) return;
  if (begin_ == end_) Fill();
  pending_lf_ = false;
  if (begin_ < end_ && buffer_[begin_] == '\n') scan_ = ++begin_;
}

bool LineReader::AtEnd() {
  if (fd_ < 0) return true;
  SkipPendingLf();
  return begin_ == end_ && !Fill();
}

std::string_view LineReader::ReadLine() {
  bool ends_line = true;
  return ReadUpTo(static_cast<std::size_t>(-1), ends_line);
}

std::string_view LineReader::ReadLinePiece(bool& ends_line) {
  return ReadUpTo(block_size_, ends_line);
}

std::string_view LineReader::ReadUpTo(std::size_t piece, bool& ends_line) {
  ends_line = true;
  if (AtEnd()) return {};
  for (;;) {
    const Byte* base = reinterpret_cast<const Byte*>(buffer_.data());
    scan_ = static_cast<std::size_t>(FindSpecial(base + scan_, base + end_) - base);
    if (scan_ == end_) {
      if (end_ - begin_ >= piece && !eof_) {
        // Every byte up to end_ is classified, and end_ ends no character
        // (one cut short by the end of the file is dropped, not repaired:
        // that takes the line's last piece, below).
        ends_line = false;
        return TakeLine(end_, end_, false);
      }
      if (Fill()) continue;
      // A line cut short by memory running out is no line of the file: its
      // start alone (an arc without its end words, say) must not be converted.
      if (error_ == ENOMEM) return TakeLine(begin_, end_, true);
      return TakeLine(end_, end_, true);
    }
    const Byte byte = base[scan_];
    if (byte == '\n' || byte == '\0') return TakeLine(scan_, scan_ + 1, false);
    if (byte == '\r') {
      std::size_t next = scan_ + 1;
      if (next == end_) {
        pending_lf_ = true;  // the LF, if any, is not read yet
      } else if (base[next] == '\n') {
        ++next;
      }
      return TakeLine(scan_, next, false);
    }
    const Utf8Step step = ClassifyAt(base + scan_, base + end_);
    if (step.kind == Utf8Kind::kCutShort && !eof_) {
      Fill();  // classify again with more bytes, or knowing that the file ended
      continue;
    }
    if (step.kind != Utf8Kind::kWellFormed) line_dirty_ = true;
    scan_ += step.length;
  }
}

std::size_t LineReader::AfterTerminator(std::size_t terminator) {
  std::size_t next = terminator + 1;
  if (buffer_[terminator] == '\r') {
    if (next == end_) {
      pending_lf_ = true;  // the LF, if any, is not read yet
    } else if (buffer_[next] == '\n') {
      ++next;
    }
  }
  return next;
}

// The line ends of the buffered bytes are found 64 bytes a step, from masks
// that do not depend on where a line starts, and each line is then taken from
// the bits. A loop that looked for each line's end from its start waited for
// the previous line's end at every line.
template <typename Take>
void LineReader::TakeCleanLines(Take take) {
  // Between two calls scan_ == begin_ and no line is dirty; an LF still owed
  // to a CR is left to AtEnd.
  if (pending_lf_ || fd_ < 0) return;
  const Byte* const base = reinterpret_cast<const Byte*>(buffer_.data());
  std::size_t line = begin_;  // first byte of the next line; all before it are taken
  for (std::size_t block = line; block < end_; block += 64) {
    // The padding after end_ makes 64 bytes readable; the bits past end_ are dropped.
    std::uint64_t specials = SpecialMask64(base + block);
    if (end_ - block < 64) specials &= (std::uint64_t{1} << (end_ - block)) - 1;
    for (; specials != 0; specials &= specials - 1) {
      const std::size_t special = block + static_cast<std::size_t>(__builtin_ctzll(specials));
      if (special < line) continue;  // the LF of a CR LF, taken with its CR
      if (base[special] >= 0x80) {
        // Well-formed UTF-8 passes ReadLine unchanged; anything else is its repair's.
        const std::size_t after = WellFormedUpTo(base, special, end_);
        if (after == 0) return Consume(line);
        // The next block starts after the characters (the wrap-around of the
        // unsigned subtraction is undone by the loop's step): no variable
        // more stays live in the loop, which slowed the lines of ASCII only.
        block = after - 64;
        break;
      }
      if (!take(line, special)) return Consume(line);
      line = AfterTerminator(special);
      if (pending_lf_) return Consume(line);
    }
  }
  Consume(line);
}

LineReader::CopiedLines LineReader::CopyBufferedLines(char* out, std::size_t room) {
  CopiedLines copied;
  TakeCleanLines([&](std::size_t begin, std::size_t end) {
    const std::size_t size = end - begin;
    if (room - copied.bytes < std::max<std::size_t>(size, kLinePadding) + 2) return false;
    // A short line takes one fixed-size copy, which the padding makes readable.
    // Written as two calls: with the size chosen inside one, every line went
    // through the library's memcpy.
    if (size <= 64) {
      std::memcpy(out + copied.bytes, buffer_.data() + begin, 64);
    } else {
      std::memcpy(out + copied.bytes, buffer_.data() + begin, size);
    }
    out[copied.bytes + size] = '\r';
    out[copied.bytes + size + 1] = '\n';
    copied.bytes += size + 2;
    ++copied.lines;
    return true;
  });
  return copied;
}

std::size_t LineReader::TakeBufferedLines(std::string_view* lines, std::size_t capacity) {
  std::size_t taken = 0;
  TakeCleanLines([&](std::size_t begin, std::size_t end) {
    if (taken == capacity) return false;
    lines[taken++] = {buffer_.data() + begin, end - begin};
    return true;
  });
  return taken;
}

std::string_view LineReader::TakeBufferedText() {
  if (pending_lf_ || fd_ < 0 || begin_ == end_) return {};
  const char* const base = buffer_.data();
  // Whole lines only, and none that ReadLine would repair: the bytes >= 0x80
  // are checked only where FindHigh finds some, most lines have none.
  const Byte* const bytes = reinterpret_cast<const Byte*>(base);
  const Byte* const end = bytes + end_;
  const Byte* checked = FindHigh(bytes + begin_, end);  // the bytes before it need no repair
  while (checked != end) {
    const Byte* const after = EndOfWellFormed(checked, end);
    if (after == nullptr) break;
    checked = FindHigh(after, end);
  }
  // stop: one past the last terminator taken, once the loop below is done.
  std::size_t stop = static_cast<std::size_t>(checked - bytes);
  for (;;) {
    while (stop > begin_ && !IsTerminator(bytes[stop - 1])) --stop;
    // A CR that is the last byte read may still get its LF: its line waits.
    if (stop == begin_ || base[stop - 1] != '\r' || stop < end_) break;
    --stop;
  }
  const std::string_view text{base + begin_, stop - begin_};
  Consume(stop);
  return text;
}

void LineReader::Consume(std::size_t next) {
  begin_ = scan_ = next;
}

std::string_view LineReader::TakeLine(std::size_t line_end, std::size_t next, bool file_ended) {
  const char* start = buffer_.data() + begin_;
  const std::size_t length = line_end - begin_;
  begin_ = scan_ = next;
  if (!line_dirty_) return {start, length};
  line_dirty_ = false;
  repaired_.clear();
  // The size it has when no byte grows in the repair: a long line's copy
  // then takes its size once, not the doubling string's up to three times.
  repaired_.reserve(length + kLinePadding);
  const Byte* bytes = reinterpret_cast<const Byte*>(start);
  AppendRepaired(bytes, bytes + length, file_ended, repaired_);
  const std::size_t repaired_length = repaired_.size();
  repaired_.append(kLinePadding, '\0');
  return {repaired_.data(), repaired_length};
}

}  // namespace tessaro
