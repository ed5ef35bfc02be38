/*
 * Exact arithmetic on Decimal values, plus their conversion to and from doubles and text. Each
 * value is an int64 of digits over a power of ten, and every step that could overflow is checked
 * with compiler builtins, so it fails with false instead of wrapping. AddDecimals first rescales
 * both operands to the finer grid through DigitsAt. NearestDigits brings a double onto a grid, and
 * AppendDecimal writes a value back as text.
 */
#include "conversion/decimal.h"

#include <cmath>

namespace tessaro {

std::int64_t PowerOfTen(int places) {
  static constexpr std::int64_t kPowers[kMaxDecimalPlaces + 1] = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
      10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
      1000000000000000, 10000000000000000, 100000000000000000, 1000000000000000000};
  return kPowers[places];
}

bool DigitsAt(Decimal value, int places, std::int64_t& digits) {
  // Only widening is allowed: going to fewer places would drop digits, and more than
  // kMaxDecimalPlaces would index past the power table.
  if (places < value.places || places > kMaxDecimalPlaces) return false;
  std::int64_t scaled = 0;
  if (__builtin_mul_overflow(value.digits, PowerOfTen(places - value.places), &scaled)) {
    return false;
  }
  digits = scaled;
  return true;
}

bool AddDecimals(Decimal a, Decimal b, Decimal& sum) {
  const int places = a.places > b.places ? a.places : b.places;
  std::int64_t da = 0, db = 0, total = 0;
  // Example: 1.5 {15,1} plus 0.25 {25,2} gives places 2, 150 + 25 = 175, so the sum is {175,2}.
  // `sum` is left untouched on any failure.
  if (!DigitsAt(a, places, da) || !DigitsAt(b, places, db)) return false;
  if (__builtin_add_overflow(da, db, &total)) return false;
  sum = {total, places};
  return true;
}

double DecimalValue(Decimal value) {
  return static_cast<double>(value.digits) / static_cast<double>(PowerOfTen(value.places));
}

bool NearestDigits(double value, int places, std::int64_t& digits) {
  // nearbyint rounds in the current rounding mode, which by default sends halves to the even
  // neighbour.
  const double scaled = std::nearbyint(value * static_cast<double>(PowerOfTen(places)));
  // 9.2e18 is the int64 limit; staying below 9e18 leaves room for the sums
  // and differences the callers form.
  if (!(std::fabs(scaled) < 9.0e18)) return false;
  digits = static_cast<std::int64_t>(scaled);
  return true;
}

void AppendDecimal(std::int64_t digits, int places, std::string& out) {
  if (digits == 0) {
    out.push_back('0');
    return;
  }
  const bool negative = digits < 0;
  // Magnitude as unsigned, so the most negative value has one too.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(digits) : static_cast<std::uint64_t>(digits);
  const std::uint64_t power = static_cast<std::uint64_t>(PowerOfTen(places));
  // Example: digits -1250 and places 3 give magnitude 1250, whole 1 and fraction 250.
  std::uint64_t whole = magnitude / power, fraction = magnitude % power;
  // The text is built backwards from the end of the buffer, so no reversal is needed.
  char buffer[48];
  char* end = buffer + sizeof buffer;
  char* at = end;
  // The fraction without its trailing zeros, then the point.
  if (fraction != 0) {
    int width = places;
    // Continuing the example, fraction 250 becomes 25 with width 2, and the loop below writes
    // "25", then the point, then "1" and "-", giving "-1.25".
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    for (int i = 0; i < width; ++i, fraction /= 10) *--at = static_cast<char>('0' + fraction % 10);
    *--at = '.';
  }
  do {
    *--at = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative) *--at = '-';
  out.append(at, static_cast<std::size_t>(end - at));
}

}  // namespace tessaro
