#pragma once

// The character classes of G-code text as the modal reader reads it; for
// the reader's own files only.

#include <cstddef>
#include <string_view>

namespace tessaro::gcode_chars {

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Past the blanks from `at` on.
inline std::size_t SkipBlanks(std::string_view line, std::size_t at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at;
}

}  // namespace tessaro::gcode_chars
