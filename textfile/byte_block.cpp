#include "textfile/byte_block.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessaro {
namespace {

// Maps the pages of bytes [from, to) of a large block in one call, before
// they are written, rather than one page fault at a time as the bytes arrive.
// A hint: where the system lacks it nothing changes.
void MapAhead(char* data, std::size_t from, std::size_t to) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (base + from + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (base + to) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)from;
  (void)to;
#endif
}

}  // namespace

ByteBlock::~ByteBlock() {
  Release();
}

bool ByteBlock::Resize(std::size_t size) {
  if (size <= capacity_) {
    if (size > size_) MapAhead(data_, size_, size);
    size_ = size;
    return true;
  }
  // Half as much again: less address space held in reserve than doubling,
  // which counts under a limit on it (RLIMIT_AS), for a few more reallocs.
  std::size_t capacity = capacity_ + capacity_ / 2;
  if (capacity < size) capacity = size;
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  MapAhead(data_, size_, size);
  size_ = size;
  return true;
}

void ByteBlock::Release() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void ByteBlock::swap(ByteBlock& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
}

}  // namespace tessaro
