// The system-independent sine, cosine and arc functions against the C
// library's: within a few ulp everywhere arcs use them, exact at the special
// values.

#include "arcs/portable_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace tessaro {
namespace {

// Distance in ulp between two finite doubles of the same sign, or 0 and a
// tiny value: how far apart they are in representable steps.
double UlpDistance(double a, double b) {
  if (a == b) return 0.0;
  const double scale = std::fmax(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) / (std::nextafter(scale, INFINITY) - scale);
}

constexpr double kPi = 3.141592653589793;

// PortableSinCos gives PortableSin and PortableCos to the bit, NaNs alike.
bool SinCosAsApart(double x) {
  double sine = 0.0, cosine = 0.0;
  PortableSinCos(x, sine, cosine);
  return std::bit_cast<std::uint64_t>(sine) == std::bit_cast<std::uint64_t>(PortableSin(x)) &&
         std::bit_cast<std::uint64_t>(cosine) == std::bit_cast<std::uint64_t>(PortableCos(x));
}

TEST(PortableMath, SinAndCosStayWithinAFewUlpOfTheLibrary) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> small(-4 * kPi, 4 * kPi);
  std::uniform_real_distribution<double> turns(-2000 * kPi, 2000 * kPi);
  for (int i = 0; i < 200000; ++i) {
    const double x = i % 2 == 0 ? small(random) : turns(random);
    // Near a zero of the function the relative error is no measure: compare
    // against the size of the argument's own rounding there.
    const double sin_error = std::fabs(PortableSin(x) - std::sin(x));
    const double cos_error = std::fabs(PortableCos(x) - std::cos(x));
    const double allowed =
        4 * std::numeric_limits<double>::epsilon() * std::fmax(1.0, std::fabs(x) / 8);
    ASSERT_LE(sin_error, allowed) << x;
    ASSERT_LE(cos_error, allowed) << x;
    ASSERT_TRUE(SinCosAsApart(x)) << x;
  }
}

TEST(PortableMath, AnglesStayWithinAFewUlpOfTheLibrary) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const double y = coordinate(random);
    const double x = i % 7 == 0 ? y * 1e-9 : coordinate(random);
    ASSERT_LE(UlpDistance(PortableAtan2(y, x), std::atan2(y, x)), 4.0) << y << ", " << x;
    ASSERT_LE(UlpDistance(PortableHypot(y, x), std::hypot(y, x)), 2.0) << y << ", " << x;
    const double s = unit(random);
    ASSERT_LE(UlpDistance(PortableAsin(s), std::asin(s)), 4.0) << s;
    ASSERT_LE(UlpDistance(PortableAcos(s), std::acos(s)), 4.0) << s;
  }
}

TEST(PortableMath, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(PortableSin(0.0), 0.0);
  EXPECT_TRUE(std::signbit(PortableSin(-0.0)));
  EXPECT_EQ(PortableCos(0.0), 1.0);
  EXPECT_TRUE(std::isnan(PortableSin(inf)));
  EXPECT_TRUE(std::isnan(PortableCos(nan)));
  for (const double x : {0.0, -0.0, inf, -inf, nan, kPi / 2, -kPi, 1e6, -1e6 - 0.5}) {
    EXPECT_TRUE(SinCosAsApart(x)) << x;
  }
  struct Angle {
    double y, x, expected;
  };
  for (const Angle& a : {Angle{0.0, 1.0, 0.0}, Angle{-0.0, 1.0, -0.0}, Angle{0.0, -1.0, kPi},
                         Angle{-0.0, -1.0, -kPi}, Angle{1.0, 0.0, kPi / 2}, Angle{-1.0, 0.0, -kPi / 2},
                         Angle{1.0, 1.0, kPi / 4}, Angle{1.0, -1.0, 3 * kPi / 4},
                         Angle{inf, inf, kPi / 4}, Angle{1.0, -inf, kPi}, Angle{-1.0, inf, -0.0}}) {
    const double got = PortableAtan2(a.y, a.x);
    EXPECT_EQ(got, a.expected) << a.y << ", " << a.x;
    EXPECT_EQ(std::signbit(got), std::signbit(a.expected)) << a.y << ", " << a.x;
  }
  EXPECT_TRUE(std::isnan(PortableAtan2(nan, 1.0)));
  EXPECT_TRUE(std::isnan(PortableAsin(1.5)));
  EXPECT_EQ(PortableAsin(1.0), kPi / 2);
  EXPECT_EQ(PortableAcos(-1.0), kPi);
  EXPECT_EQ(PortableHypot(3.0, 4.0), 5.0);
  EXPECT_EQ(PortableHypot(-inf, nan), inf);
  EXPECT_EQ(PortableHypot(1e300, 1e300), std::hypot(1e300, 1e300));
}

}  // namespace
}  // namespace tessaro
