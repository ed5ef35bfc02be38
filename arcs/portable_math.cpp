#include "arcs/portable_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tessaro {
namespace {

constexpr double FromBits(std::uint64_t bits) {
  return std::bit_cast<double>(bits);
}

constexpr double kPi = FromBits(0x400921FB54442D18);           // pi rounded to double
constexpr double kHalfPi = FromBits(0x3FF921FB54442D18);       // pi / 2
constexpr double kQuarterPi = FromBits(0x3FE921FB54442D18);    // pi / 4
constexpr double kTwoOverPi = FromBits(0x3FE45F306DC9C883);    // 2 / pi
constexpr double kTanEighthPi = FromBits(0x3FDA827999FCEF32);  // tan(pi / 8)

// pi / 2 in four parts, the first three with their low bits zero, so that
// k * part is exact for |k| < 2^20 and x - k * pi / 2 loses no digits
// (Cody and Waite's reduction).
constexpr double kHalfPi1 = FromBits(0x3FF921FB54400000);
constexpr double kHalfPi2 = FromBits(0x3DD0B4611A600000);
constexpr double kHalfPi3 = FromBits(0x3BA3198A2E000000);
constexpr double kHalfPi3Tail = FromBits(0x397B839A252049C1);

// Taylor series of sin and cos around 0, for |r| <= pi / 4: the first term
// left out is below 2e-25, far under half an ulp. The coefficients are folded
// by the compiler, which rounds them correctly on every host.
double SinKernel(double r) {
  const double z = r * r;
  double p = -1.0 / 51090942171709440000.0;  // -1/21!
  p = p * z + 1.0 / 121645100408832000.0;    // 1/19!
  p = p * z - 1.0 / 355687428096000.0;       // 1/17!
  p = p * z + 1.0 / 1307674368000.0;         // 1/15!
  p = p * z - 1.0 / 6227020800.0;            // 1/13!
  p = p * z + 1.0 / 39916800.0;              // 1/11!
  p = p * z - 1.0 / 362880.0;                // 1/9!
  p = p * z + 1.0 / 5040.0;                  // 1/7!
  p = p * z - 1.0 / 120.0;                   // 1/5!
  p = p * z + 1.0 / 6.0;                     // 1/3!
  return r - r * z * p;
}

double CosKernel(double r) {
  const double z = r * r;
  double p = 1.0 / 1124000727777607680000.0;  // 1/22!
  p = p * z - 1.0 / 2432902008176640000.0;    // 1/20!
  p = p * z + 1.0 / 6402373705728000.0;       // 1/18!
  p = p * z - 1.0 / 20922789888000.0;         // 1/16!
  p = p * z + 1.0 / 87178291200.0;            // 1/14!
  p = p * z - 1.0 / 479001600.0;              // 1/12!
  p = p * z + 1.0 / 3628800.0;                // 1/10!
  p = p * z - 1.0 / 40320.0;                  // 1/8!
  p = p * z + 1.0 / 720.0;                    // 1/6!
  p = p * z - 1.0 / 24.0;                     // 1/4!
  p = p * z + 0.5;                            // 1/2!
  return 1.0 - z * p;
}

// x - k * pi / 2 with k the nearest whole number to x * 2 / pi; `quadrant`
// is k modulo 4, from 0 to 3.
double ReduceToQuarter(double x, int& quadrant) {
  const double k = std::nearbyint(x * kTwoOverPi);
  double r = x - k * kHalfPi1;
  r -= k * kHalfPi2;
  r -= k * kHalfPi3;
  r -= k * kHalfPi3Tail;
  const double turns = k - 4.0 * std::floor(k / 4.0);  // exact: k is whole
  quadrant = static_cast<int>(turns);
  return r;
}

// atan(t) for 0 <= t <= 1: above tan(pi/8) from pi/4 + atan((t-1)/(t+1));
// then the argument halved once more with atan(u) = 2 atan(u / (1 +
// sqrt(1 + u^2))), which leaves |v| < 0.2 and a series of 13 terms whose
// first term left out is below 1e-20.
double AtanUnit(double t) {
  double offset = 0.0;
  double u = t;
  if (t > kTanEighthPi) {
    offset = kQuarterPi;
    u = (t - 1.0) / (t + 1.0);
  }
  const double v = u / (1.0 + std::sqrt(1.0 + u * u));
  const double z = v * v;
  // atan(v) = v (1 - z/3 + z^2/5 - ... + z^12/25), by Horner's rule.
  double q = 1.0 / 25.0;
  for (int k = 11; k >= 0; --k) q = (k % 2 == 0 ? 1.0 : -1.0) / (2 * k + 1) + z * q;
  return offset + 2.0 * (v * q);
}

}  // namespace

double PortableSin(double x) {
  if (x == 0.0 || !std::isfinite(x)) return x == 0.0 ? x : x - x;  // +-0 kept; inf, NaN give NaN
  int quadrant = 0;
  const double r = ReduceToQuarter(x, quadrant);
  switch (quadrant) {
    case 0:
      return SinKernel(r);
    case 1:
      return CosKernel(r);
    case 2:
      return -SinKernel(r);
    default:
      return -CosKernel(r);
  }
}

double PortableCos(double x) {
  if (!std::isfinite(x)) return x - x;
  int quadrant = 0;
  const double r = ReduceToQuarter(x, quadrant);
  switch (quadrant) {
    case 0:
      return CosKernel(r);
    case 1:
      return -SinKernel(r);
    case 2:
      return -CosKernel(r);
    default:
      return SinKernel(r);
  }
}

void PortableSinCos(double x, double& sine, double& cosine) {
  if (!std::isfinite(x)) {
    sine = cosine = x - x;
    return;
  }
  int quadrant = 0;
  const double r = ReduceToQuarter(x, quadrant);
  const double s = SinKernel(r), c = CosKernel(r);
  switch (quadrant) {
    case 0:
      sine = s;
      cosine = c;
      break;
    case 1:
      sine = c;
      cosine = -s;
      break;
    case 2:
      sine = -s;
      cosine = -c;
      break;
    default:
      sine = -c;
      cosine = s;
      break;
  }
  if (x == 0.0) sine = x;  // +-0 kept, as PortableSin
}

double PortableAtan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (y == 0.0) return std::signbit(x) ? std::copysign(kPi, y) : y;
  if (x == 0.0) return std::copysign(kHalfPi, y);
  if (std::isinf(x) || std::isinf(y)) {
    const double angle = !std::isinf(y)   ? (x > 0 ? 0.0 : kPi)
                         : !std::isinf(x) ? kHalfPi
                         : x > 0          ? kQuarterPi
                                          : 3.0 * kQuarterPi;
    return std::copysign(angle, y);
  }
  const double a = std::fabs(y);
  const double b = std::fabs(x);
  const bool steep = a > b;
  double angle = AtanUnit(steep ? b / a : a / b);
  if (steep) angle = kHalfPi - angle;
  if (x < 0.0) angle = kPi - angle;
  return std::copysign(angle, y);
}

double PortableAsin(double x) {
  if (!(std::fabs(x) <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  return PortableAtan2(x, std::sqrt((1.0 - x) * (1.0 + x)));
}

double PortableAcos(double x) {
  if (!(std::fabs(x) <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  return PortableAtan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

double PortableHypot(double x, double y) {
  x = std::fabs(x);
  y = std::fabs(y);
  if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double larger = x > y ? x : y;
  const double smaller = x > y ? y : x;
  if (larger == 0.0) return 0.0;
  const double ratio = smaller / larger;
  return larger * std::sqrt(1.0 + ratio * ratio);
}

}  // namespace tessaro
