#include "conversion/decimal.h"

#include <cmath>

namespace tessaro {

std::int64_t PowerOfTen(int places) {
  std::int64_t power = 1;
  for (int i = 0; i < places; ++i) power *= 10;
  return power;
}

bool DigitsAt(Decimal value, int places, std::int64_t& digits) {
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
  if (!DigitsAt(a, places, da) || !DigitsAt(b, places, db)) return false;
  if (__builtin_add_overflow(da, db, &total)) return false;
  sum = {total, places};
  return true;
}

double DecimalValue(Decimal value) {
  return static_cast<double>(value.digits) / static_cast<double>(PowerOfTen(value.places));
}

bool NearestDigits(double value, int places, std::int64_t& digits) {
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
  // Trailing zeros of the fraction carry nothing.
  while (places > 0 && digits % 10 == 0) {
    digits /= 10;
    --places;
  }
  const bool negative = digits < 0;
  // Magnitude as unsigned, so the most negative value has one too.
  std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(digits) : static_cast<std::uint64_t>(digits);
  char buffer[24];
  int length = 0;
  do {
    buffer[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (length <= places) buffer[length++] = '0';  // at least one digit before the point
  if (negative) out.push_back('-');
  for (int i = length - 1; i >= 0; --i) {
    out.push_back(buffer[i]);
    if (i == places && places != 0) out.push_back('.');
  }
}

}  // namespace tessaro
