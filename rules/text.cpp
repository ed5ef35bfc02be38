#include "rules/text.h"

#include <charconv>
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

// Field `index` (>= 1) of `text` split at the one-byte `separator`.
std::string_view FieldAtByte(std::string_view text, std::int32_t index, char separator) {
  std::size_t begin = 0;  // first byte of field `field`
  for (std::int32_t field = 1; field < index; ++field) {
    const std::size_t end = text.find(separator, begin);
    if (end == std::string_view::npos) return {};
    begin = end + 1;
  }
  const std::size_t end = text.find(separator, begin);
  return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// Field `index` (>= 1) of `text` split at the multi-byte `separator`; matches
// taken leftmost first, never overlapping.
std::string_view FieldAtPattern(std::string_view text, std::int32_t index,
                                std::string_view separator) {
  std::size_t begin = 0;  // first byte of field `field`
  for (std::int32_t field = 1; field < index; ++field) {
    const std::size_t found = FindOffset(text.substr(begin), separator);
    if (found == std::string_view::npos) return {};
    begin += found + separator.size();
  }
  const std::size_t found = FindOffset(text.substr(begin), separator);
  return text.substr(begin, found);
}

}  // namespace

std::string_view ExtractField(std::string_view text, std::int32_t index,
                              std::string_view separator) {
  if (index < 1) return {};
  if (separator.empty()) return index == 1 ? text : std::string_view{};
  if (separator.size() == 1) return FieldAtByte(text, index, separator.front());
  return FieldAtPattern(text, index, separator);
}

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

std::string_view TrimLeading(std::string_view text, std::string_view character) {
  if (character.empty()) return text;
  const std::size_t first_kept = text.find_first_not_of(character.front());
  return first_kept == std::string_view::npos ? std::string_view{} : text.substr(first_kept);
}

std::string_view TrimLeading(std::string_view text) {
  return TrimLeading(text, " ");
}

std::string_view TrimBoth(std::string_view text, std::string_view character) {
  if (character.empty()) return text;
  const std::size_t first_kept = text.find_first_not_of(character.front());
  if (first_kept == std::string_view::npos) return {};
  const std::size_t last_kept = text.find_last_not_of(character.front());
  return text.substr(first_kept, last_kept - first_kept + 1);
}

std::string_view TrimBoth(std::string_view text) {
  return TrimBoth(text, " ");
}

std::string ReplaceOnce(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
  std::string result(text);
  ReplaceOnceInPlace(result, pattern, replacement);
  return result;
}

bool ReplaceOnceInPlace(std::string& text, std::string_view pattern, std::string_view replacement) {
  if (text.empty() || pattern.empty()) return false;
  const std::size_t found = FindOffset(text, pattern);
  if (found == std::string_view::npos) return false;
  text.replace(found, pattern.size(), replacement);
  return true;
}

bool TextEquals(std::string_view a, std::string_view b) {
  return a == b;
}

std::string IntegerToText(std::int64_t value) {
  char digits[24];  // 19 digits and a sign fit
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // cannot fail: the buffer holds every int64
  return std::string(digits, end);
}

std::string ConcatText(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  std::string result;
  result.reserve(total);
  for (std::string_view piece : pieces) result.append(piece);
  return result;
}

}  // namespace tessaro
