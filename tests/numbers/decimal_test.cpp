/*
 * Tests that turn Decimal values, an integer count of digits over a power of ten, into text and do
 * exact arithmetic on them. AppendDecimal is checked against hand-picked texts and against
 * ReferenceText, a slow rendering built from std::to_string. WriteFixedDecimal, given places
 * through FixedPlacesFor, must produce the same text wherever the tests call it, which is for
 * magnitudes below 10^8 and at most 7 places. FixedDigitsPair must give each of its two numbers
 * exactly the digits and nonzero marks FixedDigitsOf gives that number alone. The arithmetic tests
 * expect exact results on the finer grid and false for any result that would be inexact or out of
 * range.
 */
#include "numbers/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace tessaro {
namespace {

TEST(DecimalText, PlainDecimalWithoutExponentOrNegativeZero) {
  struct Case {
    std::int64_t digits;
    int places;
    const char* text;
  };
  const Case cases[] = {
      {0, 4, "0"},         {-0, 0, "0"},          {5, 0, "5"},
      {12500, 4, "1.25"},  {-5, 1, "-0.5"},       {7, 3, "0.007"},
      {-70, 4, "-0.007"},  {1000, 3, "1"},        {-123456789, 4, "-12345.6789"},
      {1, 18, "0.000000000000000001"},
      // Around the eight digits written from 32-bit halves.
      {99999999, 0, "99999999"},  {100000000, 4, "10000"},  {-100000001, 8, "-1.00000001"},
      {1234567890123, 2, "12345678901.23"},
      {std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), 18, "9.223372036854775807"},
  };
  for (const Case& c : cases) {
    // The leading "X" shows that AppendDecimal appends and leaves existing text alone.
    std::string out = "X";
    AppendDecimal(c.digits, c.places, out);
    EXPECT_EQ(out, std::string("X") + c.text) << c.digits << " / 10^" << c.places;
  }
}

// The text of digits / 10^places built the slow way, from the integer's own
// decimal text: the reference for the block-copying writer.
std::string ReferenceText(std::int64_t digits, int places) {
  const bool negative = digits < 0;
  std::string integer = std::to_string(negative ? -digits : digits);
  const auto fraction_size = static_cast<std::size_t>(places);
  // Pads with zeros so that at least one integer digit is left: 7 at 3 places becomes "0007",
  // which splits into "0" and "007", giving "0.007".
  if (integer.size() <= fraction_size) integer = std::string(fraction_size + 1 - integer.size(), '0') + integer;
  std::string fraction = integer.substr(integer.size() - fraction_size);
  integer.resize(integer.size() - fraction_size);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const std::string text = fraction.empty() ? integer : integer + "." + fraction;
  // The sign is dropped when the text is just "0", so a zero result never prints as "-0".
  return negative && text != "0" ? "-" + text : text;
}

// Every digit count and place count the eight-digit path takes, and either
// side of its limits (10^8, 8 places), against the reference.
TEST(DecimalText, ShortPathAgreesWithReference) {
  const std::int64_t magnitudes[] = {1,        9,        10,       70,       100,      1234,
                                     10000,    10001,    99990,    123456,   1000000,  2500000,
                                     9999999,  10000000, 12345670, 90000000, 99999999, 100000000,
                                     100000001, 123456789};
  for (const std::int64_t magnitude : magnitudes) {
    for (int places = 0; places <= 9; ++places) {
      for (const std::int64_t digits : {magnitude, -magnitude}) {
        std::string out;
        AppendDecimal(digits, places, out);
        EXPECT_EQ(out, ReferenceText(digits, places)) << digits << " / 10^" << places;
        // The fixed writer is compared only below 10^8 and up to 7 places; the reference alone
        // covers the rest of the grid.
        if (magnitude < 100000000 && places <= 7) {
          char text[kDecimalRoom] = {};
          const char* end = WriteFixedDecimal(digits, FixedPlacesFor(places), text);
          EXPECT_EQ(std::string(static_cast<const char*>(text), end), ReferenceText(digits, places)) << digits << " / 10^" << places;
        }
      }
    }
  }
  // A spread of every size below 10^8, on the grids segments use.
  std::uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A 64-bit linear congruential step with a fixed seed, so every run draws the same cases.
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Bits from 20 up, taken modulo 2^(i%27+1), give magnitudes of every size from below 2 up to
    // below 2^27, which is above 10^8, and every third one is negated.
    const auto digits = static_cast<std::int64_t>((state >> 20) % (std::uint64_t{1} << (i % 27 + 1))) *
                        (i % 3 == 0 ? -1 : 1);
    const int places = i % 8;
    std::string out;
    AppendDecimal(digits, places, out);
    ASSERT_EQ(out, ReferenceText(digits, places)) << digits << " / 10^" << places;
    // Values at or beyond 10^8 in magnitude, which the spread above can reach, skip the fixed
    // writer.
    if (digits > -100000000 && digits < 100000000) {
      char text[kDecimalRoom] = {};
      const char* end = WriteFixedDecimal(digits, FixedPlacesFor(places), text);
      ASSERT_EQ(std::string(static_cast<const char*>(text), end), out) << digits << " / 10^" << places;
    }
  }
  char text[kDecimalRoom] = {};
  const char* end = WriteFixedDecimal(0, FixedPlacesFor(4), text);
  EXPECT_EQ(std::string(static_cast<const char*>(text), end), "0");
}

// Two numbers' digits at once are each number's own: every value of a
// four-digit half, in the upper and the lower half of either number.
TEST(DecimalText, DigitPairsAreEachNumbersDigits) {
  for (std::uint32_t half = 0; half < 10000; ++half) {
    // For half 12, a is 129987 and b is 99870012, so each half value appears both high and low in
    // both numbers.
    const std::uint32_t a = half * 10000 + (9999 - half), b = (9999 - half) * 10000 + half;
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{half, 99999999u - half}}) {
      FixedDigits digits_x{}, digits_y{};
      FixedDigitsPair(x, y, digits_x, digits_y);
      for (const auto& [value, digits] : {std::pair{x, digits_x}, std::pair{y, digits_y}}) {
        const FixedDigits alone = FixedDigitsOf(value);
        ASSERT_EQ(digits.text, alone.text) << value;
        ASSERT_EQ(digits.nonzero, alone.nonzero) << value;
        char text[9] = {};
        std::memcpy(text, &alone.text, 8);
        std::string marks;
        // Bit i of nonzero marks the i-th of the eight characters as not '0': 1005 is "00001005"
        // and marks "0000x00x".
        for (int i = 0; i < 8; ++i) marks += (alone.nonzero >> i) & 1 ? 'x' : '0';
        std::string expected = std::to_string(value);
        expected = std::string(8 - expected.size(), '0') + expected;
        ASSERT_EQ(std::string(text), expected);
        for (char& c : expected) c = c == '0' ? '0' : 'x';
        ASSERT_EQ(marks, expected) << value;
      }
    }
  }
}

TEST(DecimalArithmetic, ExactOnTheFinerGridOrRefused) {
  Decimal sum;
  // 15 at 1 place is 1500 at 3 places; adding -25 gives 1475, that is 1.475.
  ASSERT_TRUE(AddDecimals({15, 1}, {-25, 3}, sum));  // 1.5 - 0.025
  EXPECT_EQ(sum.digits, 1475);
  EXPECT_EQ(sum.places, 3);
  // 10 at 18 places would need 10^19 digits, which is above the int64 maximum of about 9.22 *
  // 10^18.
  EXPECT_FALSE(AddDecimals({10, 0}, {1, 18}, sum));  // 10^19 at 18 places does not fit
  std::int64_t digits = 0;
  EXPECT_TRUE(DigitsAt({-12, 1}, 4, digits));
  EXPECT_EQ(digits, -12000);
  // 12 at 3 places is 0.012, which at 2 places would be 1.2 digits, not a whole number.
  EXPECT_FALSE(DigitsAt({12, 3}, 2, digits));  // coarser grid: not exact
  EXPECT_TRUE(NearestDigits(-0.00005, 4, digits));
  // -0.00005 at 4 places is exactly -0.5 digits, and the tie goes to the even value 0.
  EXPECT_EQ(digits, 0);  // ties to even, and never -0 in print
  EXPECT_FALSE(NearestDigits(1e300, 4, digits));
  EXPECT_FALSE(NearestDigits(std::numeric_limits<double>::quiet_NaN(), 4, digits));
}

}  // namespace
}  // namespace tessaro
