#pragma once

// Decimal numbers as G-code writes them: an integer of digits and a count of
// places after the point. Arcs are split on a decimal grid so that relative
// moves and extrusion add up to the written value digit for digit, which
// binary doubles cannot promise.

#include <cstddef>
#include <cstdint>
#include <string>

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
  static constexpr std::int64_t kPowers[kMaxDecimalPlaces + 1] = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
      10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
      1000000000000000, 10000000000000000, 100000000000000000, 1000000000000000000};
  return kPowers[places];
}

// `value` rescaled to `places` (>= value.places) into `digits`; false (and
// `digits` untouched) when the result does not fit int64.
bool DigitsAt(Decimal value, int places, std::int64_t& digits);

// a + b on the finer of their two grids; false when it does not fit.
bool AddDecimals(Decimal a, Decimal b, Decimal& sum);

// The value as a double, correctly rounded when |digits| < 2^53.
double DecimalValue(Decimal value);

// The grid point of `places` nearest to `value`; false when |value| * 10^places
// does not fit int64 or value is not finite.
bool NearestDigits(double value, int places, std::int64_t& digits);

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

// AppendDecimal into `at`, which has room for kDecimalRoom bytes; returns one
// past the number's last byte.
char* WriteDecimal(std::int64_t digits, int places, char* at);

}  // namespace tessaro
