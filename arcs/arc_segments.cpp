#include "arcs/arc_segments.h"

#include "arcs/portable_math.h"
#include "numbers/decimal.h"
#include "numbers/units.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaro {
namespace {

constexpr double kPi = std::numbers::pi;

// rs274's limits, found by trying it (LinuxCNC 2.9): a centre-form arc is
// refused when its start and end radii differ by more than 100 * A, or by
// more than A and more than 0.1% of the larger radius, with A = 0.02 * sqrt 2
// mm (0.002 * sqrt 2 inch). A radius below 0.00127 mm (0.00005 inch) is a
// zero-radius arc, and a radius-form end may lie that far beyond the diameter.
double SpiralTolerance(bool inch) {
  return (inch ? 0.002 : 0.02) * std::numbers::sqrt2;
}
double RadiusTolerance(bool inch) {
  return inch ? 0.00005 : 0.00005 * kMillimetresPerInch;
}

// The centre of a radius-form arc from the start (origin) to `end`, as
// LinuxCNC's arc_data_r places it. False when the end is out of reach.
bool RadiusFormCentre(const ArcMove& arc, const double end[2], ArcPlan& plan, std::string& reason) {
  const double half = PortableHypot(end[0], end[1]) / 2.0;
  if (half == 0.0) {
    reason = "full circle in radius form (R): the centre is not defined";
    return false;
  }
  const double radius = std::fabs(arc.radius);
  if (half - radius > RadiusTolerance(arc.inch)) {
    reason = "arc radius R too small to reach the end point";
    return false;
  }
  const double reach = half / radius > 1.0 - 1e-12 ? radius : half;
  const bool right = arc.clockwise == (arc.radius > 0.0);
  const double theta = PortableAtan2(end[1], end[0]) + (right ? -kPi / 2 : kPi / 2);
  const double offset = radius * PortableCos(PortableAsin(reach / radius));
  double sine = 0.0, cosine = 0.0;
  PortableSinCos(theta, sine, cosine);
  plan.centre[0] = end[0] / 2.0 + offset * cosine;
  plan.centre[1] = end[1] / 2.0 + offset * sine;
  return true;
}

bool CheckRadii(const ArcMove& arc, const ArcPlan& plan, std::string& reason) {
  const double r1 = plan.start_radius, r2 = plan.end_radius;
  if (r1 < RadiusTolerance(arc.inch) || r2 < RadiusTolerance(arc.inch)) {
    reason = "zero-radius arc";
    return false;
  }
  const double difference = std::fabs(r1 - r2);
  const double limit = SpiralTolerance(arc.inch);
  if (difference > 100.0 * limit || (difference / std::max(r1, r2) > 0.001 && difference > limit)) {
    reason =
        "radius to the arc's end differs from the radius to its start by more than rs274 allows";
    return false;
  }
  return true;
}

// Angle turned, as LinuxCNC's find_turn: an end at the start's angle is one
// full turn, and P adds P-1 more.
double Sweep(const ArcMove& arc, double start_angle, double end_angle) {
  const double extra = (arc.turns - 1) * 2.0 * kPi;
  if (arc.clockwise) {
    if (end_angle >= start_angle) end_angle -= 2.0 * kPi;
    return end_angle - start_angle - extra;
  }
  if (end_angle <= start_angle) end_angle += 2.0 * kPi;
  return end_angle - start_angle + extra;
}

// Half a unit of the last place on each of three lengths, as a length.
double RoundingError(int places) {
  return 0.5 * std::sqrt(3.0) / static_cast<double>(PowerOfTen(places));
}

int PlacesFor(double tolerance) {
  int places = 0;
  while (places < 15 && RoundingError(places) > tolerance / 100.0) ++places;
  return places;
}

// The bound of a helix or a spiral from the sagitta of its chords (see
// ChordErrorBound): the sagitta itself for a circle in its plane.
double WithSpiralTerms(double sagitta, double radius, double radius_change, double phi, double n,
                       bool helix) {
  if (!helix && radius_change == 0.0) return sagitta;  // exact for a circle
  return sagitta + radius * phi * phi * phi / 10.0 + std::fabs(radius_change) / n;
}

}  // namespace

double ChordErrorBound(double radius, double radius_change, double sweep, std::int64_t segments,
                       bool helix) {
  const double n = static_cast<double>(segments);
  const double phi = std::fabs(sweep) / (2.0 * n);
  // One sine for both factors.
  const double sine = PortableSin(phi / 2.0);
  return WithSpiralTerms(2.0 * radius * sine * sine, radius, radius_change, phi, n, helix);
}

// The usual small argument 1 - y takes a series instead, acos(1 - y) =
// sqrt(2y) (1 + y/12 + 3y^2/160 + 5y^3/896 + 35y^4/18432 + ...), within
// 1e-13 of the exact value for y <= 0.01 (PortableAcos is within a few ulp
// of it), so its quotient rounds up to the same whole number unless it lies
// within 1e-9 of one; then PortableAcos settles it. acos was a large share
// of planning an arc.
double SagittaSegmentGuess(double sweep, double budget, double radius) {
  if (budget >= radius) return std::ceil(sweep / (2.0 * (kPi / 2)));
  const double x = 1.0 - budget / radius;
  const double y = 1.0 - x;  // exact: x lies in [0.5, 1] when it is used
  if (x >= 0.5 && y > 0.0 && y <= 0.01) {
    const double angle =
        std::sqrt(2.0 * y) *
        (1.0 + y * (1.0 / 12.0 + y * (3.0 / 160.0 + y * (5.0 / 896.0 + y * (35.0 / 18432.0)))));
    const double quotient = sweep / (2.0 * angle);
    const double above = std::ceil(quotient);
    const double margin = 1e-9 * quotient;
    if (above - quotient > margin && quotient - (above - 1.0) > margin) return above;
  }
  return std::ceil(sweep / (2.0 * std::min(kPi / 2, PortableAcos(x))));
}

// For the small steps arcs take, sin(phi / 2) comes from its series to the
// ninth power, within 3e-12 of PortableSin (itself within a few ulp of the
// exact sine there, where it reduces nothing), so a bound more than 1e-9 of
// itself away from the budget is on the same side of it; only nearer ones
// call PortableSin. One sine less per arc.
bool ChordErrorBoundExceeds(double radius, double radius_change, double sweep,
                            std::int64_t segments, bool helix, double budget) {
  const double n = static_cast<double>(segments);
  const double phi = std::fabs(sweep) / (2.0 * n);
  const double x = phi / 2.0;
  if (x <= 0.4) {
    const double z = x * x;
    const double sine =
        x - x * z * (1.0 / 6.0 - z * (1.0 / 120.0 - z * (1.0 / 5040.0 - z * (1.0 / 362880.0))));
    const double bound =
        WithSpiralTerms(2.0 * radius * sine * sine, radius, radius_change, phi, n, helix);
    const double margin = 1e-9 * bound;
    if (bound < budget - margin) return false;
    if (bound > budget + margin) return true;
  }
  return ChordErrorBound(radius, radius_change, sweep, segments, helix) > budget;
}

namespace {

// The centre, radii, start angle and sweep of the arc into `plan`. False
// with `reason` when rs274 would refuse the arc.
bool PlanGeometry(const ArcMove& arc, ArcPlan& plan, std::string& reason) {
  const PlaneAxes axes = AxesOf(arc.plane);
  const double end[2] = {arc.delta[axes.first], arc.delta[axes.second]};
  if (arc.radius_form) {
    if (!RadiusFormCentre(arc, end, plan, reason)) return false;
  } else {
    plan.centre[0] = arc.centre[0];
    plan.centre[1] = arc.centre[1];
  }
  plan.start_radius = PortableHypot(plan.centre[0], plan.centre[1]);
  plan.end_radius = PortableHypot(end[0] - plan.centre[0], end[1] - plan.centre[1]);
  if (!arc.radius_form && !CheckRadii(arc, plan, reason)) return false;
  if (!std::isfinite(plan.start_radius) || !std::isfinite(plan.end_radius)) {
    reason = "arc too large";
    return false;
  }
  // 0.0 - c, not -c: the start relative to the centre as rs274 forms it, so a
  // zero offset is +0 and atan2 gives the same angle for start and end of a
  // full circle (atan2(-0, -5) is -pi, atan2(+0, -5) is +pi).
  plan.start_angle = PortableAtan2(0.0 - plan.centre[1], 0.0 - plan.centre[0]);
  plan.sweep =
      Sweep(arc, plan.start_angle, PortableAtan2(end[1] - plan.centre[1], end[0] - plan.centre[0]));
  return true;
}

}  // namespace

bool PlanArc(const ArcMove& arc, double tolerance_mm, ArcPlan& plan, std::string& reason) {
  plan = {};
  if (!PlanGeometry(arc, plan, reason)) return false;
  const PlaneAxes axes = AxesOf(arc.plane);
  plan.tolerance = arc.inch ? tolerance_mm / kMillimetresPerInch : tolerance_mm;
  plan.places = PlacesFor(plan.tolerance);
  // Besides the printed rounding, the vertices' own floating-point error
  // (VertexWalk: below 1e-13 of the radius) is set aside.
  const double budget = plan.tolerance - RoundingError(plan.places) -
                        1e-12 * std::max(plan.start_radius, plan.end_radius);
  const double radius = std::max(plan.start_radius, plan.end_radius);
  const double change = plan.end_radius - plan.start_radius;
  const bool helix = arc.delta[axes.normal] != 0.0;
  // First guess from the sagitta alone (each step at most a half turn), then
  // grow until the full bound holds.
  const double guess = SagittaSegmentGuess(std::fabs(plan.sweep), budget, radius);
  if (!(guess <= static_cast<double>(kMaxArcSegments))) {
    reason = "arc needs more than 10000000 segments at this tolerance";
    return false;
  }
  std::int64_t n = std::max<std::int64_t>(1, static_cast<std::int64_t>(guess));
  if (ChordErrorBoundExceeds(radius, change, plan.sweep, n, helix, budget)) {
    // The bound falls as n grows: double the step until it holds, then
    // halve the gap to the smallest n that keeps it.
    std::int64_t failing = n, step = 1;
    while (ChordErrorBound(radius, change, plan.sweep, failing + step, helix) > budget) {
      failing += step;
      step *= 2;
      if (failing > kMaxArcSegments) {
        reason = "arc needs more than 10000000 segments at this tolerance";
        return false;
      }
    }
    n = failing + step;
    while (n - failing > 1) {
      const std::int64_t middle = failing + (n - failing) / 2;
      (ChordErrorBound(radius, change, plan.sweep, middle, helix) > budget ? failing : n) = middle;
    }
    if (n > kMaxArcSegments) {
      reason = "arc needs more than 10000000 segments at this tolerance";
      return false;
    }
  }
  plan.segments = n;
  return true;
}

VertexWalk::VertexWalk(const ArcMove&, const ArcPlan& plan)
    : centre_{plan.centre[0], plan.centre[1]},
      start_angle_(plan.start_angle),
      sweep_(plan.sweep),
      start_radius_(plan.start_radius),
      radius_change_(plan.end_radius - plan.start_radius),
      segments_(static_cast<double>(plan.segments)) {
  PortableSinCos(plan.sweep / static_cast<double>(plan.segments), step_sin_, step_cos_);
}

}  // namespace tessaro
