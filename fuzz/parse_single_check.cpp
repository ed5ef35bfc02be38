// fuzz_parse_single: ParseSingle against the C library's strtof_l under the
// "C" locale. Texts of the accepted form are generated from the input bytes
// (leading white space, sign, long digit runs for rounding at the last bit,
// exponents that overflow and underflow, junk after the number); the raw
// bytes are read as well, where anything goes but a crash. The inline
// short-decimal reading must agree too wherever it accepts a text.

#include <locale.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "numbers/parse_single.h"
#include "numbers/short_decimal.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_support.h"

namespace tessaro::fuzz {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(word[i])) return false;
  }
  return true;
}

// Length of the longest beginning of `text` of the form
// [white space][+|-]mantissa[(e|E)[+|-]digits]; 0 when there is none.
std::size_t AcceptedLength(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i < text.size() && IsDigit(text[i])) {
      while (i < text.size() && IsDigit(text[i])) ++i;
      end = i;
    }
  }
  return end;
}

float ReferenceValue(std::string_view text) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  TESSARO_CHECK(c_locale != static_cast<locale_t>(0));
  if (EqualsIgnoringAsciiCase(text, "+Infinity")) return HUGE_VALF;
  if (EqualsIgnoringAsciiCase(text, "-Infinity")) return -HUGE_VALF;
  if (EqualsIgnoringAsciiCase(text, "NaN")) return std::nanf("");
  const std::size_t length = AcceptedLength(text);
  if (length == 0) return 0.0f;
  const std::string number(text.substr(0, length));
  char* end = nullptr;
  const float value = ::strtof_l(number.c_str(), &end, c_locale);
  TESSARO_CHECK(end == number.c_str() + number.size());
  return value;
}

bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  std::uint32_t a_bits = 0;
  std::uint32_t b_bits = 0;
  std::memcpy(&a_bits, &a, sizeof a);
  std::memcpy(&b_bits, &b, sizeof b);
  return a_bits == b_bits;
}

void AppendDigits(ByteSource& source, std::size_t count, std::string& text) {
  for (std::size_t i = 0; i < count; ++i)
    text.push_back(static_cast<char>('0' + source.Next() % 10));
}

// A run of digits: mostly short, now and then long enough (up to 300) that
// the value depends on digits far beyond float precision.
std::size_t DigitCount(ByteSource& source) {
  const std::uint8_t n = source.Next();
  return n < 0xC0 ? n % 12 : static_cast<std::size_t>(n - 0xC0) * 5;
}

// A text of the accepted form, followed by one byte of anything.
std::string GeneratedNumber(ByteSource& source) {
  static constexpr char kSpaces[] = {' ', '\t', '\n', '\v', '\f', '\r'};
  std::string text;
  for (std::size_t n = source.Next() % 4; n > 0; --n) text.push_back(kSpaces[source.Next() % 6]);
  const std::uint8_t shape = source.Next();
  if (shape & 1) text.push_back(shape & 2 ? '-' : '+');
  const std::size_t integer_digits = DigitCount(source);
  AppendDigits(source, integer_digits, text);
  if (shape & 4 || integer_digits == 0) {
    text.push_back('.');
    const std::size_t fraction_digits = DigitCount(source);
    AppendDigits(source, fraction_digits == 0 && integer_digits == 0 ? 1 : fraction_digits, text);
  }
  if (shape & 8) {
    text.push_back(shape & 16 ? 'e' : 'E');
    if (shape & 32) text.push_back(shape & 64 ? '-' : '+');
    AppendDigits(source, 1 + source.Next() % 3, text);
  }
  if (!source.Empty()) text.push_back(static_cast<char>(source.Next()));
  return text;
}

// ParseSingle, and the line rules' fixed-load readers whenever they take
// the text, against strtof_l.
void CheckAgainstReference(std::string_view text) {
  const float expected = ReferenceValue(text);
  TESSARO_CHECK(SameFloat(ParseSingle(text), expected));
  float fast = 0.0f;
  // The line rules' fixed-load readers take the whole text as the number;
  // the bytes after it must not matter.
  std::string padded(text);
  padded.append(kLongDecimalLoad, '9');
  if (ReadEightByteDecimal(padded.data(), text.size(), fast))
    TESSARO_CHECK(SameFloat(fast, expected));
  if (ReadLongDecimal(padded.data(), text.size(), fast)) TESSARO_CHECK(SameFloat(fast, expected));
}

// The same for a text in a buffer of exactly its size, so that a read past
// its end is an AddressSanitizer report (a std::string has a NUL behind it).
void CheckAgainstReferenceUnterminated(std::string_view text) {
  const std::unique_ptr<char[]> exact(new char[text.size()]);
  std::copy(text.begin(), text.end(), exact.get());
  CheckAgainstReference(std::string_view(exact.get(), text.size()));
}

}  // namespace

int CheckParseSingle(const std::uint8_t* data, std::size_t size) {
  CheckAgainstReference(std::string_view(reinterpret_cast<const char*>(data), size));
  ByteSource source(data, size);
  while (!source.Empty()) {
    const std::string text = GeneratedNumber(source);
    TESSARO_CHECK(AcceptedLength(text) > 0);
    CheckAgainstReferenceUnterminated(text);
  }
  return 0;
}

}  // namespace tessaro::fuzz
