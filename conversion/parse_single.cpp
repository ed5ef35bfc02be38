#include "conversion/parse_single.h"

#include "conversion/short_decimal.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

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

// The unsigned number found at the start of a text, as the scanner saw it.
// All offsets are into the scanned text; begin <= point_or_end <= mantissa_end
// <= end.
struct NumberSpan {
  bool found = false;            // a mantissa with at least one digit
  bool negative = false;         // a '-' stood before the mantissa
  std::size_t begin = 0;         // first byte of the mantissa
  std::size_t integer_end = 0;   // one past the integer digits ('.' or end of mantissa)
  std::size_t mantissa_end = 0;  // one past the mantissa's last digit or its '.'
  std::size_t end = 0;           // one past the exponent digits, or mantissa_end
};

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// Finds the longest beginning of `text` of the form
// [white space] [+|-] digits-with-one-optional-point [(e|E) [+|-] digits].
// Deciding the span here, not in from_chars, is what refuses hexadecimal,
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
  span.integer_end = at;
  std::size_t digit_count = at - span.begin;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction_end = SkipDigits(text, at + 1);
    digit_count += fraction_end - (at + 1);
    at = fraction_end;
  }
  if (digit_count == 0) return span;
  span.found = true;
  span.mantissa_end = at;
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

// Decimal exponent of the leading non-zero digit of a span whose mantissa is
// not all zeros, saturated far outside the float range.
long LeadingDigitExponent(std::string_view text, const NumberSpan& span) {
  long exponent = 0;
  std::size_t first = span.begin;
  while (first < span.mantissa_end && (text[first] == '0' || text[first] == '.')) ++first;
  if (first < span.integer_end) {
    exponent = static_cast<long>(span.integer_end - first) - 1;
  } else {
    exponent = -static_cast<long>(first - span.integer_end);  // '.' sits at integer_end
  }
  if (span.end > span.mantissa_end) {
    std::size_t at = span.mantissa_end + 1;
    const bool exponent_negative = text[at] == '-';
    if (text[at] == '+' || text[at] == '-') ++at;
    constexpr long kSaturated = 1'000'000;
    long written = 0;
    for (; at < span.end && written < kSaturated; ++at) written = written * 10 + (text[at] - '0');
    exponent += exponent_negative ? -written : written;
  }
  return exponent;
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

  // libstdc++ 12 rounds the decimal text directly to float (no double step).
  // It reports result_out_of_range only when the rounded value would be
  // infinite or zero, leaving `value` untouched; subnormals come back as values.
  float value = 0.0f;
  const char* first = text.data() + span.begin;
  const char* last = text.data() + span.end;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow starts near 1e38 and underflow to zero near 1e-46, so the side
    // of 1 the leading digit is on tells them apart. Same results as strtof.
    value = LeadingDigitExponent(text, span) > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  return span.negative ? -value : value;
}

}  // namespace tessaro
