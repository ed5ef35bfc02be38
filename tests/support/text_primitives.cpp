/*
 * Functions that return a string_view give a view into their `text` argument, while ReplaceOnce,
 * IntegerToText and ConcatText build a new std::string. ExtractField rejects a bad index and
 * settles the empty separator before FieldAt walks the separators. Each one-argument trim overload
 * passes the blank to its two-argument form, and ReplaceOnce copies its text and runs the in-place
 * rule on the copy.
 */
#include "tests/support/text_primitives.h"

#include <charconv>
#include <cstddef>

namespace tessaro::testing {
namespace {

// Field `index` (>= 1) of `text` split at the non-empty `separator`; matches
// taken leftmost first, never overlapping.
std::string_view FieldAt(std::string_view text, std::int32_t index, std::string_view separator) {
  // For "a b c", index 3, separator " ", the loop runs for fields 1 and 2, moving begin from 0 to
  // 2 to 4.
  std::size_t begin = 0;  // first byte of field `field`
  for (std::int32_t field = 1; field < index; ++field) {
    const std::size_t found = text.find(separator, begin);
    // Fewer than index - 1 separators means the field does not exist, so "G1 X5 Y7" at index 4
    // gives empty.
    if (found == std::string_view::npos) return {};
    begin = found + separator.size();
  }
  // begin may equal text.size() after a trailing separator; substr then gives the empty last
  // field, as "G1 " index 2 does.
  const std::size_t found = text.find(separator, begin);
  return text.substr(begin, found == std::string_view::npos ? std::string_view::npos
                                                            : found - begin);
}

}  // namespace

std::string_view ExtractField(std::string_view text, std::int32_t index,
                              std::string_view separator) {
  if (index < 1) return {};
  // find with an empty separator matches at every position and would never advance begin, so this
  // case is settled before FieldAt.
  if (separator.empty()) return index == 1 ? text : std::string_view{};
  return FieldAt(text, index, separator);
}

std::string_view TrimLeading(std::string_view text, std::string_view character) {
  if (character.empty()) return text;
  // Only the front byte counts, so "XY" trims a leading run of 'X' and leaves "Y1" in "XY1".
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
  // A kept byte exists here, so last_kept >= first_kept and the length is at least 1.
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
  // An empty pattern would be found at offset 0 and put the replacement in front; refusing it
  // keeps "abc" unchanged.
  if (text.empty() || pattern.empty()) return false;
  const std::size_t found = text.find(pattern);
  if (found == std::string::npos) return false;
  // The replacement is written once and never searched again, so "aa" with "a" to "aa" becomes
  // "aaa".
  text.replace(found, pattern.size(), replacement);
  return true;
}

bool TextEquals(std::string_view a, std::string_view b) {
  return a == b;
}

std::string IntegerToText(std::int64_t value) {
  // The longest int64 text, the minimum with its sign, is 20 bytes.
  char digits[24];  // 19 digits and a sign fit
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // cannot fail: the buffer holds every int64
  return std::string(digits, end);
}

std::string ConcatText(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  // A first pass sums the sizes so reserve allocates once; the result is a new string, so a piece
  // may view the string it will replace.
  for (std::string_view piece : pieces) total += piece.size();
  std::string result;
  result.reserve(total);
  for (std::string_view piece : pieces) result.append(piece);
  return result;
}

}  // namespace tessaro::testing
