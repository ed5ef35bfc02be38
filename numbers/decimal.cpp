/*
 * Adds two Decimals on the finer of their grids, returning false on overflow, and appends a
 * Decimal's text by writing it through WriteDecimal into a stack buffer.
 */
#include "numbers/decimal.h"

#include <cmath>
#include <cstring>

namespace tessaro {

bool AddDecimals(Decimal a, Decimal b, Decimal& sum) {
  const int places = a.places > b.places ? a.places : b.places;
  std::int64_t da = 0, db = 0, total = 0;
  if (!DigitsAt(a, places, da) || !DigitsAt(b, places, db)) return false;
  if (__builtin_add_overflow(da, db, &total)) return false;
  sum = {total, places};
  return true;
}

void AppendDecimal(std::int64_t digits, int places, std::string& out) {
  // Sized kDecimalRoom rather than kMaxDecimalText, because WriteDecimal stores whole blocks
  // beyond the end it returns.
  char text[kDecimalRoom];
  out.append(text, static_cast<std::size_t>(WriteDecimal(digits, places, text) - text));
}

}  // namespace tessaro
