#pragma once

// The geometry of an arc and its split into straight segments within a
// tolerance, the way LinuxCNC's interpreter defines the arc:
//  - centre form: the centre as given; a start and end at different radii
//    (within the interpreter's limit) make a spiral whose radius changes
//    linearly with the angle; an end equal to the start is a full circle;
//  - radius form: the centre on the side R's sign picks (negative: the
//    longer arc); an end slightly beyond the diameter counts as a half circle;
//  - P adds P-1 full turns; every axis out of the plane (the helix axis,
//    A B C U V W, E) moves in proportion to the angle turned, which on a
//    circle is the length along the arc.

#include <cstdint>
#include <string>

#include "arcs/gcode_reader.h"
#include "arcs/portable_math.h"

namespace tessaro {

// Most segments one arc may become; beyond it the run stops, rather than
// write gigabytes for one line (a P of thousands of turns, say).
inline constexpr std::int64_t kMaxArcSegments = 10'000'000;

struct ArcPlan {
  double centre[2] = {0, 0};  // centre - start, plane's first and second axis
  double start_angle = 0.0;   // of the start around the centre
  double sweep = 0.0;         // signed angle turned: positive counterclockwise
  double start_radius = 0.0;
  double end_radius = 0.0;
  std::int64_t segments = 1;
  // Decimal places for the numbers written: 0.5 * 10^-places on each of up
  // to three lengths (sqrt(3) * 0.5 * 10^-places) is at most a hundredth of
  // the tolerance, so the rounding of the printed vertices takes at most that
  // share and the chords get the rest (4 places for 0.01 mm, 6 for 0.01 mm in
  // an inch program). A tenth cost up to 10% more segments than grbl's count.
  int places = 0;
  double tolerance = 0.0;  // in the program's units
};

// Checks the arc as rs274 does and plans it for `tolerance_mm` (> 0). False
// with `reason` when rs274 would refuse it or it needs more than
// kMaxArcSegments segments.
bool PlanArc(const ArcMove& arc, double tolerance_mm, ArcPlan& plan, std::string& reason);

// The vertices 1, 2, ... of a plan in order, each the offset from the start,
// along the plane's first and second axis, of the point k steps on: the angle
// start_angle + sweep * k / segments, the radius growing linearly from
// start_radius to end_radius. The angle is turned by one step's rotation in
// between, and computed afresh from sine and cosine every kAnchorSteps
// vertices, so the rounding of the rotation adds up over at most that many
// steps (below 1e-13 of the radius, which the plan's budget sets aside).
// The rotation spares a sine and cosine per vertex, a large share of a run.
class VertexWalk {
 public:
  static constexpr std::int64_t kAnchorSteps = 32;
  VertexWalk(const ArcMove& arc, const ArcPlan& plan);
  // The next vertex (k = 1, 2, ... segments - 1). Inline: it runs for every
  // segment.
  void Next(double& first, double& second) {
    ++k_;
    const double t = static_cast<double>(k_) / segments_;
    if (k_ % kAnchorSteps == 1) {
      const double angle = start_angle_ + sweep_ * t;
      double sine = 0.0, cosine = 0.0;
      PortableSinCos(angle, sine, cosine);
      sin_ = sine;
      cos_ = cosine;
    } else {
      const double c = cos_ * step_cos_ - sin_ * step_sin_;
      sin_ = sin_ * step_cos_ + cos_ * step_sin_;
      cos_ = c;
    }
    const double radius = start_radius_ + radius_change_ * t;
    first = centre_[0] + radius * cos_;
    second = centre_[1] + radius * sin_;
  }

 private:
  // The plan's figures the walk needs, held by value, so that a copy of the
  // walk can live in registers while lines are written through char
  // pointers (which may alias anything held in memory).
  double centre_[2];
  double start_angle_, sweep_;
  double start_radius_, radius_change_;  // end_radius - start_radius
  double segments_;
  double step_cos_ = 0.0, step_sin_ = 0.0;  // of one step's angle
  double cos_ = 1.0, sin_ = 0.0;            // of the current vertex's angle
  std::int64_t k_ = 0;
};

// An upper bound of the distance between the arc and the chords of a plan
// with `segments` equal angular steps, rounding not included. For a circle
// in its plane the sagitta r(1 - cos phi), exact. For a helix or a spiral
// the distance between the chord point and the arc point of the same
// parameter: the sagitta, plus r * phi^3 / 10 (along the chord they differ
// by at most r * phi^3 / (9 sqrt 3); the helix axis moves linearly in both,
// so it adds nothing), plus the radius change of one step. phi is half a
// step's angle, r the larger radius.
double ChordErrorBound(double radius, double radius_change, double sweep, std::int64_t segments,
                       bool helix);

// ceil(sweep / (2 PortableAcos(1 - budget / radius))), a half turn in place
// of the angle when budget >= radius: the fewest equal steps over `sweep`
// (>= 0) whose sagitta alone keeps within `budget` on a circle of `radius`,
// the first guess of PlanArc. The same value, to the bit, for every input.
double SagittaSegmentGuess(double sweep, double budget, double radius);

// ChordErrorBound(radius, radius_change, sweep, segments, helix) > budget,
// the same answer for every input, mostly without a sine.
bool ChordErrorBoundExceeds(double radius, double radius_change, double sweep,
                            std::int64_t segments, bool helix, double budget);

}  // namespace tessaro
