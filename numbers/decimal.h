#pragma once

// Decimal numbers as G-code writes them: an integer of digits and a count of
// places after the point. Arcs are split on a decimal grid so that relative
// moves and extrusion add up to the written value digit for digit, which
// binary doubles cannot promise.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "numbers/nearest_integer.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace tessaro {

// digits / 10^places, exactly.
struct Decimal {
  std::int64_t digits = 0;
  int places = 0;
};

// The largest number of places a Decimal carries; 10^18 still fits int64.
inline constexpr int kMaxDecimalPlaces = 18;

// 10^places as an integer; places in [0, kMaxDecimalPlaces]. Inline: it is
// looked up for every number of every segment.
inline std::int64_t PowerOfTen(int places) {
  // Laid out by hand: ten to the 0th to 18th power, in rows.
  // clang-format off
  static constexpr std::int64_t kPowers[kMaxDecimalPlaces + 1] = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
      10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
      1000000000000000, 10000000000000000, 100000000000000000, 1000000000000000000};
  // clang-format on
  return kPowers[places];
}

// `value` rescaled to `places` (>= value.places) into `digits`; false (and
// `digits` untouched) when the result does not fit int64. Inline: every arc
// rescales its written ends with it.
inline bool DigitsAt(Decimal value, int places, std::int64_t& digits) {
  if (places < value.places || places > kMaxDecimalPlaces) return false;
  std::int64_t scaled = 0;
  if (__builtin_mul_overflow(value.digits, PowerOfTen(places - value.places), &scaled)) {
    return false;
  }
  digits = scaled;
  return true;
}

// a + b on the finer of their two grids; false when it does not fit.
bool AddDecimals(Decimal a, Decimal b, Decimal& sum);

// The value as a double, correctly rounded when |digits| < 2^53. Inline:
// the reader makes one for every number it reads.
inline double DecimalValue(Decimal value) {
  return static_cast<double>(value.digits) / static_cast<double>(PowerOfTen(value.places));
}

// NearestDigits with 10^places given as `scale`: the same result, without
// looking the power up and converting it for every number. Below 2^51 the
// rounded product fits, so only the other branch checks it.
inline bool NearestScaledDigits(double value, double scale, std::int64_t& digits) {
  const double product = value * scale;
  if (std::fabs(product) < 0x1p51) {
    digits = static_cast<std::int64_t>(NearestInteger(product));
    return true;
  }
  const double scaled = std::nearbyint(product);
  // 9.2e18 is the int64 limit; staying below 9e18 leaves room for the sums
  // and differences the callers form.
  if (!(std::fabs(scaled) < 9.0e18)) return false;
  digits = static_cast<std::int64_t>(scaled);
  return true;
}

// The grid point of `places` nearest to `value`; false when |value| * 10^places
// does not fit int64 or value is not finite. Inline, as WriteDecimal: both
// run for every number of every segment.
inline bool NearestDigits(double value, int places, std::int64_t& digits) {
  return NearestScaledDigits(value, static_cast<double>(PowerOfTen(places)), digits);
}

// Appends digits / 10^places in plain decimal notation: no exponent, no
// trailing zeros after the point, no point when the value is whole, "0" (never
// "-0") for zero, a leading "0" before the point ("0.25", "-0.5").
void AppendDecimal(std::int64_t digits, int places, std::string& out);

// The longest text AppendDecimal and WriteDecimal make: a sign, 19 digits
// and a point.
inline constexpr std::size_t kMaxDecimalText = 21;

// The room WriteDecimal needs: it copies in whole blocks, so bytes after the
// end it returns (up to kDecimalRoom from `at`) may be changed.
inline constexpr std::size_t kDecimalRoom = 48;

// Two decimal digits for each value below 100, so the digits come two per
// division by a constant, not one per division by a variable power of ten.
inline constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of `value` (1 for 0).
inline int DigitCount(std::uint64_t value) {
  // Laid out by hand: ten to the 0th to 19th power, in rows.
  // clang-format off
  static constexpr std::uint64_t kPowers[20] = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
      10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
      1000000000000000, 10000000000000000, 100000000000000000, 1000000000000000000,
      10000000000000000000u};
  // clang-format on
  // log10 of the highest bit's value, from 1233 / 4096 ~ log10(2); then one
  // comparison settles it.
  const int guess = ((64 - __builtin_clzll(value | 1)) * 1233) >> 12;
  return guess + (guess < 20 && value >= kPowers[guess] ? 1 : 0);
}

// The eight decimal digits of `value` (< 10^8, zeros in front), one per
// byte from 0 to 9, the first digit in the lowest byte: the two halves of
// four digits, each split into pairs and the pairs into digits, every lane
// at once by multiplying with a rounded-up reciprocal (exact below 10^4 for
// x / 100 and below 100 for x / 10).
inline std::uint64_t EightDigits(std::uint32_t value) {
  const std::uint64_t halves = (value / 10000) | (std::uint64_t{value % 10000} << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;
  const std::uint64_t pairs = hundreds | ((halves - 100 * hundreds) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
  return tens | ((pairs - 10 * tens) << 8);
}

// WriteDecimal for a magnitude below 10^8 with at most 7 places, which is
// nearly every coordinate a segment writes: the digits come from
// EightDigits, the trailing zeros from a count of the zero bytes at the top,
// and the two parts go out in one 8-byte store each.
inline char* WriteShortDecimal(std::uint32_t magnitude, int places, char* at) {
  const std::uint64_t digits = EightDigits(magnitude);
  const std::uint64_t text = digits + 0x3030303030303030;
  // The leading zeros are the zero bytes at the bottom, all skipped but one
  // before the point; counted in bits, the skip is a shift as it stands.
  // Unsigned, so the byte count is a shift, not a signed division.
  // digits != 0: magnitude > 0.
  const unsigned leading_bits = static_cast<unsigned>(__builtin_ctzll(digits)) & 0x38;
  const unsigned most = 56 - 8 * static_cast<unsigned>(places);
  const unsigned skip = leading_bits < most ? leading_bits : most;
  const std::uint64_t from_first = text >> skip;
  std::memcpy(at, &from_first, 8);
  at += 8 - places - static_cast<int>(skip / 8);
  const int trailing_zeros = __builtin_clzll(digits) / 8;  // digits != 0: magnitude > 0
  const int fraction = places - (trailing_zeros < places ? trailing_zeros : places);
  if (fraction == 0) return at;
  *at = '.';
  const std::uint64_t from_point = text >> (8 * (8 - places));
  std::memcpy(at + 1, &from_point, 8);
  return at + 1 + fraction;
}

// What WriteFixedText needs to know of a count of places (at most 7),
// worked out once for all the numbers of an axis of an arc.
struct FixedPlaces {
  int places;
  unsigned last_whole;      // bit of the digit before the point: it is always written
  unsigned fraction_shift;  // 8 - places: brings the fraction's digit bits to the bottom
  unsigned point_shift;     // brings the fraction's first digit to the lowest byte
};

inline FixedPlaces FixedPlacesFor(int places) {
  const auto p = static_cast<unsigned>(places);
  // Taken modulo 64: with no places the fraction is never written, and a
  // shift by 64 would be undefined.
  return {places, 1u << (7 - p), 8 - p, (8 * (8 - p)) & 63};
}

// The eight digits of a number below 10^8 (zeros in front) as characters,
// the first in the lowest byte, and which of them are not '0'.
struct FixedDigits {
  std::uint64_t text;
  unsigned nonzero;  // bit i set: digit i (0 the first) is not 0
};

inline FixedDigits FixedDigitsOf(std::uint32_t magnitude) {
  const std::uint64_t lanes = EightDigits(magnitude);
  // A digit byte of 1 to 9 plus 0x7F sets its top bit, without a carry; the
  // multiplication gathers the eight top bits into the last byte, bit i from
  // byte i (no two partial products meet there, nor carry into it).
  const std::uint64_t tops = ((lanes + 0x7F7F7F7F7F7F7F7F) & 0x8080808080808080) >> 7;
  return {lanes + 0x3030303030303030, static_cast<unsigned>((tops * 0x0102040810204080) >> 56)};
}

// FixedDigitsOf `a` and of `b` at once. With SSE2 both numbers go through
// one register: their halves of four digits, each repeated in four 16-bit
// lanes, are divided by 1000, 100, 10 and 1 with rounded-up reciprocals
// (exact below 10^4) and the tens taken off; one comparison then marks the
// zeros of both. For the X and Y of every segment.
inline void FixedDigitsPair(std::uint32_t a, std::uint32_t b, FixedDigits& digits_a,
                            FixedDigits& digits_b) {
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128i values = _mm_set_epi32(0, static_cast<int>(b), 0, static_cast<int>(a));
  // x / 10^4 = x * 0xD1B71759 >> 45 below 2^32; in 32-bit lanes then: a's
  // halves, b's halves, each times 4 for the multiplications below.
  const __m128i high =
      _mm_srli_epi64(_mm_mul_epu32(values, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
  const __m128i low = _mm_sub_epi32(values, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  const __m128i halves = _mm_slli_epi32(_mm_or_si128(high, _mm_slli_epi64(low, 32)), 2);
  const __m128i twice = _mm_shufflehi_epi16(_mm_shufflelo_epi16(halves, _MM_SHUFFLE(2, 2, 0, 0)),
                                            _MM_SHUFFLE(2, 2, 0, 0));
  // x * 4 * 8389 >> 16 >> 9 is x / 1000, * 5243 >> 16 >> 5 x / 100, * 13108
  // >> 16 >> 3 x / 10, * 32768 >> 16 >> 1 x itself.
  const __m128i reciprocals = _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768);
  const __m128i shifts =
      _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768);
  const auto digits = [&](__m128i repeated) {
    const __m128i leading = _mm_mulhi_epu16(_mm_mulhi_epu16(repeated, reciprocals), shifts);
    return _mm_sub_epi16(leading, _mm_slli_epi64(_mm_mullo_epi16(leading, _mm_set1_epi16(10)), 16));
  };
  const __m128i bytes = _mm_packus_epi16(digits(_mm_unpacklo_epi32(twice, twice)),
                                         digits(_mm_unpackhi_epi32(twice, twice)));
  const auto nonzero =
      static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  const __m128i text = _mm_add_epi8(bytes, _mm_set1_epi8('0'));
  digits_a = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(text)), nonzero & 0xFF};
  digits_b = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(text, text))),
              (nonzero >> 8) & 0xFF};
#else
  digits_a = FixedDigitsOf(a);
  digits_b = FixedDigitsOf(b);
#endif
}

// The magnitude of `digits` (|digits| < 2^32).
inline std::uint32_t Magnitude(std::int64_t digits) {
  return static_cast<std::uint32_t>(digits < 0
                                        ? std::uint64_t{0} - static_cast<std::uint64_t>(digits)
                                        : static_cast<std::uint64_t>(digits));
}

// WriteShortDecimal for the number of `digits` (and `negative`) at
// format.places, without a branch: the sign is written and kept or
// overwritten, the leading zeros go up to the digit before the point (one
// count of the marks, that digit's bit capping it), the point and the
// fraction are always stored, then counted up to the last digit that is not
// 0, or not at all. Writes up to 18 bytes from `at`; returns one past the
// number's last byte.
inline char* WriteFixedText(const FixedDigits& digits, bool negative, const FixedPlaces& format,
                            char* at) {
  *at = '-';
  at += negative ? 1 : 0;
  const auto skip = static_cast<unsigned>(__builtin_ctz(digits.nonzero | format.last_whole));
  const std::uint64_t from_first = digits.text >> (8 * skip);
  std::memcpy(at, &from_first, 8);
  at += 8 - format.places - static_cast<int>(skip);
  // The highest mark of the fraction, plus one; 0 without one.
  const int fraction = 31 - __builtin_clz(((digits.nonzero >> format.fraction_shift) << 1) | 1);
  *at = '.';
  const std::uint64_t from_point = digits.text >> format.point_shift;
  std::memcpy(at + 1, &from_point, 8);
  return at + fraction + (fraction != 0 ? 1 : 0);
}

// WriteDecimal for |digits| < 10^8 at format.places (<= 7).
inline char* WriteFixedDecimal(std::int64_t digits, const FixedPlaces& format, char* at) {
  return WriteFixedText(FixedDigitsOf(Magnitude(digits)), digits < 0, format, at);
}

// AppendDecimal into `at`, which has room for kDecimalRoom bytes; returns one
// past the number's last byte.
inline char* WriteDecimal(std::int64_t digits, int places, char* at) {
  if (digits == 0) {
    *at = '0';
    return at + 1;
  }
  if (digits < 0) *at++ = '-';
  // Magnitude as unsigned, so the most negative value has one too.
  std::uint64_t magnitude = digits < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(digits)
                                       : static_cast<std::uint64_t>(digits);
  if (magnitude < 100000000 && places <= 7) {
    return WriteShortDecimal(static_cast<std::uint32_t>(magnitude), places, at);
  }
  // Every digit, right to left, ending at text + 24, on zeros so there is
  // one before the point; the blocks copied below read up to text + 44. The
  // last eight digits come from 32-bit halves, always four pairs (zeros on
  // the left are harmless there), so a number below 10^8 takes no loop.
  char text[48];
  std::memset(text, '0', 24);
  char* const end = text + 24;
  const int count = DigitCount(magnitude);
  const auto low = static_cast<std::uint32_t>(magnitude % 100000000);
  const std::uint32_t upper = low / 10000, lower = low % 10000;
  std::memcpy(end - 8, kDigitPairs + 2 * (upper / 100), 2);
  std::memcpy(end - 6, kDigitPairs + 2 * (upper % 100), 2);
  std::memcpy(end - 4, kDigitPairs + 2 * (lower / 100), 2);
  std::memcpy(end - 2, kDigitPairs + 2 * (lower % 100), 2);
  magnitude /= 100000000;
  for (char* high = end - 8; magnitude != 0; magnitude /= 10) {
    *--high = static_cast<char>('0' + magnitude % 10);
  }
  char* first = end - count;
  char* const point = end - places;
  if (first >= point) first = point - 1;
  // Fixed-size copies (two moves each) in place of copies of the exact
  // length (a library call each).
  const std::size_t whole = static_cast<std::size_t>(point - first);
  std::memcpy(at, first, 20);
  at += whole;
  // The fraction without its trailing zeros, then nothing when it is all zeros.
  const char* last = end;
  while (last > point && last[-1] == '0') --last;
  if (last > point) {
    *at++ = '.';
    std::memcpy(at, point, 20);
    at += last - point;
  }
  return at;
}

}  // namespace tessaro
