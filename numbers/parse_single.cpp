#include "numbers/parse_single.h"

#include <fast_float/fast_float.h>

#include <cstddef>
#include <limits>

namespace tessaro {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whole-text comparison, ASCII letters matched without regard to case.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (AsciiLower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// The whole-text special words, else 0.0f: ParseSingle's answer for a text
// whose first byte after white space and sign cannot begin a mantissa.
float SpecialWordOrZero(std::string_view text) {
  if (EqualsIgnoringCase(text, "+infinity")) return std::numeric_limits<float>::infinity();
  if (EqualsIgnoringCase(text, "-infinity")) return -std::numeric_limits<float>::infinity();
  if (EqualsIgnoringCase(text, "nan")) return std::numeric_limits<float>::quiet_NaN();
  return 0.0f;
}

// ParseSingle, with fast_float reading the number in `format`.
float ParseNumber(std::string_view text, fast_float::chars_format format) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && IsWhiteSpace(*at)) ++at;
  const bool negative = at != end && *at == '-';
  if (at != end && (*at == '+' || *at == '-')) ++at;
  // A mantissa begins with a digit or a point. Checking that here is what
  // refuses the "inf" and "nan" spellings that fast_float would take, a sign
  // followed by white space, and a second sign (fast_float reads one '-'
  // itself). Hexadecimal needs nothing: fast_float reads decimal only, so
  // "0x1A" reads the "0". fast_float finds the number's end, rather than a
  // scan of the number first (and the short path tried again after the line
  // code did): one pass over the digits.
  if (at == end || !(IsDigit(*at) || *at == '.')) return SpecialWordOrZero(text);

  // From there on fast_float reads the same form ParseSingle accepts,
  // digits [. digits] [(e|E) [+|-] digits], the longest such beginning, an
  // incomplete exponent left out ("general" allows numbers without one). It
  // rounds once, directly to float (ties to even), and always stores the
  // result: an overflow as infinity, an underflow as the nearest subnormal or
  // zero, as strtof gives them (version 3.9 reports no result_out_of_range;
  // later ones do, with the same value stored). Only "." or ".e5", a point
  // without a digit, leaves `ptr` where it began.
  float value = 0.0f;
  if (fast_float::from_chars(at, end, value, format).ptr == at) return 0.0f;
  return negative ? -value : value;
}

}  // namespace

float ParseSingle(std::string_view text) {
  return ParseNumber(text, fast_float::chars_format::general);
}

std::optional<float> ParseWholeSingle(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  const bool negative = at != end && *at == '-';
  if (at != end && (*at == '+' || *at == '-')) ++at;
  if (at == end || !(IsDigit(*at) || *at == '.')) return std::nullopt;
  float value = 0.0f;
  // A number that stops early ("1,5", "1e", ".") leaves `ptr` before the end.
  if (fast_float::from_chars(at, end, value, fast_float::chars_format::general).ptr != end) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// "fixed" alone reads digits [. digits] and never looks at an exponent.
float ParseCoordinate(std::string_view text) {
  return ParseNumber(text, fast_float::chars_format::fixed);
}

}  // namespace tessaro
