#pragma once

#include <cstddef>

namespace tessaro {

// A block of bytes for a reader's buffer, which a long line makes grow to its
// size. Grown with realloc: a large block is moved by remapping its pages
// (glibc's mremap), so growing never holds the old and the new block at once,
// and the bytes past the ones written are never touched, so they take no
// memory. A vector zeroes every byte it grows by and doubles by copying, so
// the old and the new block are held at once.
class ByteBlock {
 public:
  ByteBlock() = default;
  ~ByteBlock();
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char& operator[](std::size_t at) { return data_[at]; }
  char operator[](std::size_t at) const { return data_[at]; }

  // Makes the block `size` bytes long, keeping the bytes it had up to the
  // smaller of the two sizes; the bytes it gains have unspecified values.
  // Grows by at least half its size each time, so a block grown a piece at a
  // time is copied (where it is copied at all) a bounded number of times per
  // byte. False, with nothing changed, when memory is short.
  bool Resize(std::size_t size);

  // Frees the bytes; the block is empty.
  void Release();

  void swap(ByteBlock& other) noexcept;

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tessaro
