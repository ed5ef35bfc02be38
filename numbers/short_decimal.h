#pragma once

// The fast path of ParseSingle, inline so that the per-line code reads the
// coordinates of a move without a call.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tessaro {

inline bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// Exact float powers of ten: 10^10 = 2^10 * 5^10 and 5^10 < 2^24.
inline constexpr float kExactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                              1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Bytes from `text` on that ReadEightByteDecimal may read, whatever the
// text's length: a sign and the 8 bytes after it.
inline constexpr std::size_t kDecimalLoad = 1 + 8;

// `count` (1..8) decimal digits, each byte 0..9, the first in the lowest
// byte, as an integer: eight digits are combined in three multiplications.
inline std::uint32_t DigitsValue(std::uint64_t digits, std::size_t count) {
  digits <<= 8 * (8 - count);  // leading zeros in front
  digits = digits * 10 + (digits >> 8);
  digits = (((digits & 0x000000FF000000FF) * (100 + (1000000ull << 32))) +
            (((digits >> 16) & 0x000000FF000000FF) * (1 + (10000ull << 32)))) >>
           32;
  return static_cast<std::uint32_t>(digits);
}

// The common coordinate "[+|-]digits[.digits]", the whole of a text of at
// most 8 bytes after its sign, from one 8-byte load (kDecimalLoad bytes from
// `text` on must be readable), with its digits below 2^24 and nothing after
// them: that integer and the power of ten are both exact floats, so one IEEE
// division rounds the decimal value exactly once, to ParseSingle's float.
// False (value untouched) for every other text; the caller then asks
// ParseSingle. One load in place of a loop per digit, for the common case.
inline bool ReadEightByteDecimal(const char* text, std::size_t size, float& value) {
  const bool negative = size != 0 && text[0] == '-';
  const std::size_t sign = size != 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const std::size_t length = size - sign;  // bytes after the sign
  if (length == 0 || length > 8) return false;
  std::uint64_t bytes;
  std::memcpy(&bytes, text + sign, 8);  // little-endian: the first byte is the lowest
  const std::uint64_t live = length == 8 ? ~0ull : (std::uint64_t{1} << (8 * length)) - 1;
  const std::uint64_t values = (bytes ^ 0x3030303030303030) & live;  // '0'..'9' -> 0..9
  // A byte above 9 gets its top bit set; a carry out of a byte >= 0x80 only
  // marks bytes after it, so the lowest mark is exact.
  const std::uint64_t marks = ((values + 0x7676767676767676) | values) & 0x8080808080808080 & live;
  std::uint64_t digits = values;
  std::size_t count = length;
  std::size_t fraction = 0;
  if (marks != 0) {
    const std::size_t dot = static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
    if ((marks & (marks - 1)) != 0 || text[sign + dot] != '.' || length == 1) return false;
    const std::uint64_t before = values & ((std::uint64_t{1} << (8 * dot)) - 1);
    const std::uint64_t after = dot == 7 ? 0 : values >> (8 * (dot + 1));
    digits = before | (after << (8 * dot));
    count = length - 1;
    fraction = length - 1 - dot;
  }
  const std::uint32_t integer = DigitsValue(digits, count);
  if (integer >= (1u << 24)) return false;
  const float magnitude = static_cast<float>(integer) / kExactPowersOfTen[fraction];
  value = negative ? -magnitude : magnitude;
  return true;
}

// Bytes from `text` on that ReadLongDecimal may read, whatever the text's
// length: a sign and 16 bytes after it.
inline constexpr std::size_t kLongDecimalLoad = 1 + 16;

// Whether the `count` (0..8) bytes at `text` are all decimal digits, and
// their value; reads 8 bytes from `text` on.
inline bool DigitRun(const char* text, std::size_t count, std::uint32_t& value) {
  value = 0;
  if (count == 0) return true;
  std::uint64_t bytes;
  std::memcpy(&bytes, text, 8);
  const std::uint64_t live = ~0ull >> (64 - 8 * count);
  const std::uint64_t values = (bytes ^ 0x3030303030303030) & live;
  // As in ReadEightByteDecimal: no mark at all means no byte above 9.
  if ((((values + 0x7676767676767676) | values) & 0x8080808080808080 & live) != 0) return false;
  value = DigitsValue(values, count);
  return true;
}

// The longer coordinates of CAM output ("-248.999990", "0.000010"), which
// ReadEightByteDecimal refuses: "[+|-]digits.digits" with at most 8 digits
// on either side of the point and 15 in all, and nothing after them, from
// kLongDecimalLoad readable bytes. The digits form an integer below 10^15
// (exact in a double) and 10^fraction is an exact double, so their quotient
// is the double nearest the decimal value. Rounding that to float gives the
// float nearest the decimal value unless the double fell exactly on a
// midpoint between two floats without the decimal being one. With at most 8
// places that cannot happen: such a decimal differs from a float midpoint
// m / 2^k by 0 or at least 2^-k / 5^8, more than the half double ulp there
// (about 2^(-29-k), and below 2^-27 for values under 10^8). A quotient on a
// midpoint is refused all the same, as one below the normal floats, so the
// argument never has to carry more than this function: the caller then asks
// ParseSingle, as for any other text. It spares CAM output's long numbers
// the general parser.
inline bool ReadLongDecimal(const char* text, std::size_t size, float& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  const bool negative = size != 0 && text[0] == '-';
  const std::size_t sign = size != 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const std::size_t length = size - sign;  // bytes after the sign
  if (length < 2 || length > 17) return false;
  std::uint64_t bytes;
  std::memcpy(&bytes, text + sign, 8);
  const std::uint64_t points = bytes ^ 0x2E2E2E2E2E2E2E2E;  // '.' -> 0
  // The lowest zero byte is marked exactly (borrows only run upwards from it).
  const std::uint64_t zero = (points - 0x0101010101010101) & ~points & 0x8080808080808080;
  const std::size_t dot = zero != 0 ? static_cast<std::size_t>(std::countr_zero(zero)) / 8
                          : text[sign + 8] == '.' ? 8
                                                  : length;
  if (dot >= length) return false;
  const std::size_t fraction = length - 1 - dot;
  if (fraction > 8 || dot + fraction > 15 || dot + fraction == 0) return false;
  std::uint32_t whole = 0, part = 0;
  if (!DigitRun(text + sign, dot, whole) || !DigitRun(text + sign + dot + 1, fraction, part)) {
    return false;
  }
  const double digits = static_cast<double>(whole) * kPowersOfTen[fraction] + part;  // < 2^53
  const double quotient = digits / kPowersOfTen[fraction];
  constexpr double kSmallestNormalFloat = 0x1p-126;
  // A double's 29 lowest mantissa bits are what rounding to float drops;
  // 1 followed by 28 zeros is exactly halfway.
  constexpr std::uint64_t kDropped = (std::uint64_t{1} << 29) - 1;
  constexpr std::uint64_t kHalfway = std::uint64_t{1} << 28;
  if (quotient != 0.0 && (quotient < kSmallestNormalFloat ||
                          (std::bit_cast<std::uint64_t>(quotient) & kDropped) == kHalfway)) {
    return false;
  }
  const float magnitude = static_cast<float>(quotient);
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace tessaro
