/*
 * Supplies the shared helpers of the property checks: a UTF-8 validity test worked out from
 * code-point ranges, an anonymous in-memory file, a per-process scratch folder, whole-file writing
 * and reading, and a line count. IsWellFormedUtf8 walks the text one sequence at a time, sizing
 * each by its lead byte and handing the complete sequence to CanBeginWellFormed. MemoryFile
 * rewinds after Assign and Contents, so a reader attached to its descriptor starts at the first
 * byte. A failing system call fails a TESSARO_CHECK and stops the process instead of returning an
 * error.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_checks.h"

namespace tessaro::fuzz {
namespace {

using Byte = unsigned char;

// Number of bytes a sequence with this first byte has, judged by its bit
// pattern alone (0 for a byte that cannot begin a multi-byte sequence).
std::size_t PatternLength(Byte lead) {
  // Leads 0xC0 and 0xC1 still get 2 and 0xF5 to 0xF7 still get 4; the code-point bounds in
  // CanBeginWellFormed reject them later.
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

bool IsContinuation(Byte b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

bool CanBeginWellFormed(std::string_view bytes, std::size_t length) {
  const Byte lead = static_cast<Byte>(bytes[0]);
  if (lead < 0x80) return length == 1;
  const std::size_t total = PatternLength(lead);
  if (total == 0 || length > total) return false;
  // The payload bits fixed so far, then the lowest and highest code point the
  // missing continuation bytes could still make.
  std::uint32_t low = lead & (0x7Fu >> total);
  for (std::size_t i = 1; i < length; ++i) {
    const Byte b = static_cast<Byte>(bytes[i]);
    if (!IsContinuation(b)) return false;
    low = (low << 6) | (b & 0x3Fu);
  }
  // Example E0 80: low is 0 and high becomes 0x3F, below the three-byte minimum 0x800, so it is
  // rejected as overlong. ED A0 gives 0xD800 to 0xD83F, only surrogates, so it is rejected too.
  std::uint32_t high = low;
  for (std::size_t i = length; i < total; ++i) {
    low <<= 6;
    high = (high << 6) | 0x3Fu;
  }
  const std::uint32_t shortest_form_minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  const std::uint32_t from = std::max(low, shortest_form_minimum[total]);
  const std::uint32_t to = std::min(high, std::uint32_t{0x10FFFF});
  if (from > to) return false;
  // The prefix fails only when every reachable code point is a surrogate.
  const bool only_surrogates = from >= 0xD800 && to <= 0xDFFF;
  return !only_surrogates;
}

bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Byte lead = static_cast<Byte>(text[i]);
    const std::size_t total = lead < 0x80 ? 1 : PatternLength(lead);
    // A sequence cut short by the end of the text fails here.
    if (total == 0 || i + total > text.size()) return false;
    // With length equal to total, low equals high, so the exact code point is checked.
    if (!CanBeginWellFormed(text.substr(i), total)) return false;
    i += total;
  }
  return true;
}

MemoryFile::MemoryFile() : fd_(::memfd_create("tessaro-fuzz", MFD_CLOEXEC)) {
  TESSARO_CHECK(fd_ >= 0);
}

MemoryFile::~MemoryFile() {
  ::close(fd_);
}

void MemoryFile::Assign(std::string_view bytes) {
  // Truncating leaves the offset where it was, so rewinding is needed before writing starts at
  // byte 0.
  TESSARO_CHECK(::ftruncate(fd_, 0) == 0);
  Rewind();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Short writes are resumed; a return of 0 counts as failure so the loop cannot spin forever.
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    TESSARO_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  Rewind();
}

std::string MemoryFile::Contents() {
  Rewind();
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, block, sizeof block);
    TESSARO_CHECK(n >= 0);
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  Rewind();
  return bytes;
}

void MemoryFile::Rewind() {
  TESSARO_CHECK(::lseek(fd_, 0, SEEK_SET) == 0);
}

namespace {

// Owns the scratch folder; its destructor runs at normal process exit.
struct ScratchHolder {
  ScratchHolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer.
    TESSARO_CHECK(::mkdtemp(pattern.data()) != nullptr);
    path = pattern;
  }
  ~ScratchHolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

std::int64_t CountLines(std::string_view file) {
  std::int64_t count = 0;
  bool line_open = false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (c == '\0' || c == '\n' || c == '\r') {
      // Example: "a\r\nb" counts 2 lines and "a\r\r" also 2, since no bytes follow the last
      // terminator.
      if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
      ++count;
      line_open = false;
    } else {
      line_open = true;
    }
  }
  return count + (line_open ? 1 : 0);
}

const std::string& ScratchFolder() {
  static const ScratchHolder holder;
  return holder.path;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  TESSARO_CHECK(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    TESSARO_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  TESSARO_CHECK(::close(fd) == 0);
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  TESSARO_CHECK(fd >= 0);
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    TESSARO_CHECK(n >= 0);
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace tessaro::fuzz
