#pragma once

// Small helpers shared by the property checks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro::fuzz {

// Whether `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, no encoded surrogate, nothing above U+10FFFF, no sequence
// cut short. Written from the code-point ranges, independently of the reader.
bool IsWellFormedUtf8(std::string_view text);

// Whether the bytes [0, length) of `bytes` (1 <= length <= 4) can begin a
// well-formed UTF-8 sequence, i.e. some continuation bytes after them make a
// valid character. Decided from the range of code points still reachable.
bool CanBeginWellFormed(std::string_view bytes, std::size_t length);

// An anonymous in-memory file (memfd), for handing bytes to the reader and
// writer through a descriptor without touching the disk.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the content with `bytes` and rewinds.
  void Assign(std::string_view bytes);
  // The whole content; rewinds.
  std::string Contents();
  // Rewinds to the first byte.
  void Rewind();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A folder of this process's own under the temporary folder, made on first
// use and removed with its files when the process exits normally.
const std::string& ScratchFolder();

// Writes `bytes` to `path`, replacing it. Checks that every byte was written.
void WriteWholeFile(const std::string& path, std::string_view bytes);
std::string ReadWholeFile(const std::string& path);

// How many lines the reader must find in `file`: one per terminator (CR LF
// counting once), plus one for bytes after the last terminator.
std::int64_t CountLines(std::string_view file);

// Hands out the bytes of a fuzz input one at a time; 0 once they run out.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return next_ < size_ ? data_[next_++] : 0; }
  bool Empty() const { return next_ >= size_; }
  // Bytes handed out so far, at most the size.
  std::size_t Consumed() const { return next_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;  // index of the next byte to hand out; next_ <= size_
};

}  // namespace tessaro::fuzz
