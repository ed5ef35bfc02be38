#pragma once

// Distances from points and chords to an arc given the way rs274's canonical
// ARC_FEED gives it (start, end, centre, rotation), computed independently of
// the converter's own geometry, for the tests and the fuzz check of -l.

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaro::testing {

// An arc in XYZ: `first`, `second` index the plane's axes, `normal` the third;
// rotation > 0 counterclockwise, |rotation| - 1 extra turns. A start and end
// at different radii make LinuxCNC's spiral (radius linear in the angle).
struct CanonArc {
  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};
  double centre[2] = {0, 0};
  int rotation = 1;
  int first = 0, second = 1, normal = 2;
};

class ArcShape {
 public:
  explicit ArcShape(const CanonArc& arc) : arc_(arc) {
    const double a0 = arc.start[arc.first] - arc.centre[0],
                 b0 = arc.start[arc.second] - arc.centre[1];
    const double a1 = arc.end[arc.first] - arc.centre[0], b1 = arc.end[arc.second] - arc.centre[1];
    r1_ = std::hypot(a0, b0);
    r2_ = std::hypot(a1, b1);
    theta1_ = std::atan2(b0, a0);
    double theta2 = std::atan2(b1, a1);
    const double turn = 2.0 * std::numbers::pi;
    const int extra = std::abs(arc.rotation) - 1;
    if (arc.rotation > 0) {
      if (theta2 <= theta1_) theta2 += turn;
      sweep_ = theta2 - theta1_ + extra * turn;
    } else {
      if (theta2 >= theta1_) theta2 -= turn;
      sweep_ = theta2 - theta1_ - extra * turn;
    }
  }

  double sweep() const { return sweep_; }
  double radius() const { return std::max(r1_, r2_); }

  // The point at parameter t in [0, 1].
  void At(double t, double p[3]) const {
    const double angle = theta1_ + sweep_ * t;
    const double r = r1_ + (r2_ - r1_) * t;
    p[arc_.first] = arc_.centre[0] + r * std::cos(angle);
    p[arc_.second] = arc_.centre[1] + r * std::sin(angle);
    p[arc_.normal] =
        arc_.start[arc_.normal] + (arc_.end[arc_.normal] - arc_.start[arc_.normal]) * t;
  }

  // Distance from p to the arc: the smallest distance to the arc points at
  // p's own angle (one per turn), each refined by a ternary search nearby,
  // to both ends, and near the parameter `hint` when one is given (0..1).
  // An upper bound of the true distance.
  double Distance(const double p[3], double hint = -1.0) const {
    double best = std::min(PointDistance(0.0, p), PointDistance(1.0, p));
    if (hint >= 0.0) best = std::min(best, NearestAround(hint, 0.1, p));
    const double angle =
        std::atan2(p[arc_.second] - arc_.centre[1], p[arc_.first] - arc_.centre[0]);
    const double turn = 2.0 * std::numbers::pi;
    double offset = std::fmod(angle - theta1_, turn);
    if (sweep_ > 0 && offset < 0) offset += turn;
    if (sweep_ < 0 && offset > 0) offset -= turn;
    const double window = std::min(0.5, 0.05 * turn / std::fabs(sweep_));
    for (double a = offset; std::fabs(a) <= std::fabs(sweep_) + 1e-12;
         a += sweep_ > 0 ? turn : -turn) {
      best = std::min(best, NearestAround(a / sweep_, window, p));
    }
    return best;
  }

  // Largest distance from the chord a-b to the arc, from 17 points on it.
  // The chord a-b runs from the arc's parameter ta to tb (both 0..1, or -1
  // when not known); each chord point is also compared with the arc around
  // its own share of that span. Without it, a tiny spiral that climbs a long
  // helix measured chord points against arc points of the same angle but a
  // far height: a bound far above the true distance.
  double ChordDeviation(const double a[3], const double b[3], double ta = -1.0,
                        double tb = -1.0) const {
    double worst = 0.0;
    for (int i = 0; i <= 16; ++i) {
      const double s = i / 16.0;
      const double p[3] = {a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s,
                           a[2] + (b[2] - a[2]) * s};
      const double hint = ta >= 0.0 && tb >= 0.0 ? ta + (tb - ta) * s : -1.0;
      worst = std::max(worst, Distance(p, hint));
    }
    return worst;
  }

 private:
  // The distance from p to the nearest arc point found by a ternary search
  // of the parameters within `window` of `t`.
  double NearestAround(double t, double window, const double p[3]) const {
    double lo = std::max(0.0, t - window), hi = std::min(1.0, t + window);
    for (int i = 0; i < 60; ++i) {  // (2/3)^60 of the window: far below any tolerance
      const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (PointDistance(m1, p) < PointDistance(m2, p)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    return PointDistance((lo + hi) / 2, p);
  }

  double PointDistance(double t, const double p[3]) const {
    double q[3];
    At(t, q);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
  }

  CanonArc arc_;
  double r1_ = 0, r2_ = 0, theta1_ = 0, sweep_ = 0;
};

}  // namespace tessaro::testing
