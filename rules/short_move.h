#pragma once

// The short-move rule's measure: the point of a line, what one line leaves
// for the next, and whether a move is short. MeasureMove is the rule as
// written; the masked path takes the same decision from bounds on the sum of
// squares (ShortMoveBounds), without the square root.

#include <cmath>
#include <cstdint>
#include <limits>

#include "numbers/units.h"

namespace tessaro {

// A point in millimetres, single precision on purpose: the short-move rule
// compares values rounded exactly where the rule rounds them.
struct XYPoint {
  float X = 0.0f;
  float Y = 0.0f;
  // Equal coordinates, NaN equal to NaN: NoMovePoint equals itself.
  friend bool operator==(const XYPoint& a, const XYPoint& b) {
    const auto same = [](float p, float q) { return p == q || (p != p && q != q); };
    return same(a.X, b.X) && same(a.Y, b.Y);
  }
};

// The point of a line that is not a move, or of a move in incremental mode:
// no point. Both coordinates NaN, so that every distance from or to it is NaN,
// which is never short: the line after it is never a short move.
inline constexpr XYPoint NoMovePoint{std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::quiet_NaN()};

// The float nearest to 0.00001 (bit pattern 0x3727C5AC): a line closer than
// this to the last kept point is standing still, not a short move.
inline constexpr float StandstillTolerance = 0.00001f;

// What one line leaves for the next: one instance for the life of the program,
// never reset between runs.
struct PositionState {
  XYPoint Current = NoMovePoint;  // point of the line last read
  XYPoint LastKept{0.0f, 0.0f};   // point of the last line that was not a short move
  // The program's coordinates are inches: a G20 word was the last of G20 and
  // G21, so the short-move threshold (in millimetres) is converted.
  bool Inches = false;
  // The program's moves are increments: a G91 word was the last of G90 and
  // G91. Then no move is short and no point is kept, since leaving out an
  // increment would shift everything after it.
  bool Incremental = false;
  friend bool operator==(const PositionState&, const PositionState&) = default;
};

// The short-move threshold for a program in inches (`inches`) or millimetres:
// `min_distance` / 25.4 computed in double and rounded to float once, or
// `min_distance` itself.
inline float ShortMoveThreshold(float min_distance, bool inches) {
  if (!inches) return min_distance;
  return static_cast<float>(static_cast<double>(min_distance) / kMillimetresPerInch);
}

// Planar distance, rounded where the rule rounds: dx and dy in float; each
// square computed in double and rounded to float; the sum in double; its
// square root rounded to float.
inline float MoveDistance(XYPoint from, XYPoint to) {
  const float dx = to.X - from.X;
  const float dy = to.Y - from.Y;
  const float square_x = static_cast<float>(static_cast<double>(dx) * static_cast<double>(dx));
  const float square_y = static_cast<float>(static_cast<double>(dy) * static_cast<double>(dy));
  const double sum = static_cast<double>(square_x) + static_cast<double>(square_y);
  return static_cast<float>(std::sqrt(sum));
}

// The short-move rule's measure of a line whose move point is `point`
// (NoMovePoint for a line that is no move): sets state.Current to it and tells
// whether the line is a short move, its distance from state.LastKept below
// `min_distance` and above StandstillTolerance; LastKept moves to `point`
// when it is not.
//
// Both comparisons are false for NaN, so a NaN threshold or distance never
// makes a short move. Combined with & and a select rather than && and a
// branch: the generated file's short moves come in no pattern a predictor can
// learn.
inline bool MeasureMove(XYPoint point, float min_distance, PositionState& state) {
  state.Current = point;
  const float distance = MoveDistance(state.LastKept, point);
  const bool short_move = (min_distance > distance) & (distance > StandstillTolerance);
  state.LastKept = short_move ? state.LastKept : point;
  return short_move;
}

// MeasureMove's decision as two comparisons of the sum of squares, without
// the square root, whose latency sits on the chain that links each line to
// the next through LastKept.
struct ShortMoveBounds {
  std::uint32_t min_distance_bits = 0;  // the threshold these bounds were made for
  double below_min = -1.0;              // distance < threshold  <=>  sum <= below_min
  double standstill = 0.0;              // distance > tolerance  <=>  sum > standstill
};

// The bounds for a threshold, computed once for each of the last two asked
// for; the results of two calls in a row stay valid together.
const ShortMoveBounds& BoundsFor(float min_distance);

// Sets state.Current to `point` and tells whether the line is a short move,
// moving LastKept when it is not. A NaN sum fails both comparisons, as a NaN
// distance does; a NaN threshold gives below_min = -1, which no sum is under.
// Combined with & and a select rather than && and a branch: the generated
// file's short moves come in no pattern a predictor can learn.
inline bool MeasureMoveByBounds(XYPoint point, const ShortMoveBounds& bounds,
                                PositionState& state) {
  state.Current = point;
  const float dx = point.X - state.LastKept.X;
  const float dy = point.Y - state.LastKept.Y;
  const float square_x = static_cast<float>(static_cast<double>(dx) * static_cast<double>(dx));
  const float square_y = static_cast<float>(static_cast<double>(dy) * static_cast<double>(dy));
  const double sum = static_cast<double>(square_x) + static_cast<double>(square_y);
  const bool short_move = (sum <= bounds.below_min) & (sum > bounds.standstill);
  state.LastKept = short_move ? state.LastKept : point;
  return short_move;
}

}  // namespace tessaro
