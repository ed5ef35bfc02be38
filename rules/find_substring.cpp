#include "rules/find_substring.h"

#include <cstddef>
#include <limits>

namespace tessaro {
namespace {

// Byte offset of the leftmost `pattern` in `text`, or npos; `pattern` must not
// be empty. A plain first-byte scan with a compare: memmem's set-up costs more
// than the whole scan on a 30-byte G-code line.
std::size_t FindOffset(std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size()) return std::string_view::npos;
  const char first = pattern.front();
  const std::size_t last_start = text.size() - pattern.size();
  for (std::size_t i = 0; i <= last_start; ++i) {
    if (text[i] == first && text.compare(i, pattern.size(), pattern) == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::int32_t FindSubstring(std::string_view text, std::string_view pattern) {
  if (text.empty() || pattern.empty()) return 0;
  const std::size_t found = FindOffset(text, pattern);
  // A line past 2 GiB cannot be held by a 32-bit position; such a match reads
  // as "none" rather than as a wrong position.
  if (found == std::string_view::npos ||
      found >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return 0;
  }
  return static_cast<std::int32_t>(found + 1);
}

}  // namespace tessaro
