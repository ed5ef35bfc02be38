#include "conversion/parse_single.h"

#include "conversion/short_decimal.h"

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

// The unsigned number found at the start of a text, as the scanner saw it:
// text[begin, end) is the mantissa and its exponent, without the sign.
struct NumberSpan {
  bool found = false;     // a mantissa with at least one digit
  bool negative = false;  // a '-' stood before the mantissa
  std::size_t begin = 0;  // first byte of the mantissa
  std::size_t end = 0;    // one past the exponent digits, or past the mantissa
};

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// Finds the longest beginning of `text` of the form
// [white space] [+|-] digits-with-one-optional-point [(e|E) [+|-] digits].
// Deciding the span here, not in the converter, is what refuses hexadecimal,
// "inf" and "nan" spellings.
NumberSpan ScanNumber(std::string_view text) {
  NumberSpan span;
  std::size_t at = 0;
  while (at < text.size() && IsWhiteSpace(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    span.negative = text[at] == '-';
    ++at;
  }
  span.begin = at;
  at = SkipDigits(text, at);
  std::size_t digit_count = at - span.begin;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction_end = SkipDigits(text, at + 1);
    digit_count += fraction_end - (at + 1);
    at = fraction_end;
  }
  if (digit_count == 0) return span;
  span.found = true;
  span.end = at;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent_at = at + 1;
    if (exponent_at < text.size() && (text[exponent_at] == '+' || text[exponent_at] == '-')) {
      ++exponent_at;
    }
    const std::size_t exponent_end = SkipDigits(text, exponent_at);
    if (exponent_end > exponent_at) span.end = exponent_end;  // else: incomplete, not taken
  }
  return span;
}

}  // namespace

float ParseSingle(std::string_view text) {
  float quick = 0.0f;
  // A text that passes holds a digit right after its sign, so it is never one
  // of the special words below.
  if (ReadShortDecimal(text, quick)) return quick;
  if (EqualsIgnoringCase(text, "+infinity")) return std::numeric_limits<float>::infinity();
  if (EqualsIgnoringCase(text, "-infinity")) return -std::numeric_limits<float>::infinity();
  if (EqualsIgnoringCase(text, "nan")) return std::numeric_limits<float>::quiet_NaN();

  const NumberSpan span = ScanNumber(text);
  if (!span.found) return 0.0f;

  // fast_float rounds the decimal text once, directly to float (ties to even),
  // and always stores the result: an overflow as infinity, an underflow as the
  // nearest subnormal or zero, as strtof gives them (version 3.9 reports no
  // result_out_of_range; later ones do, with the same value stored, so the
  // error code is not looked at). The span holds no sign: fast_float would
  // refuse a '+'.
  // Measured against libstdc++ 12's std::from_chars on the same spans (a
  // 6-decimal CAM file, bench/number_bench): see the commit that made it.
  float value = 0.0f;
  fast_float::from_chars(text.data() + span.begin, text.data() + span.end, value,
                         fast_float::chars_format::general);
  return span.negative ? -value : value;
}

}  // namespace tessaro
