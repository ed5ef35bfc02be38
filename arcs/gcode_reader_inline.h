#pragma once

// The parts of GcodeReader that its plain line path (gcode_plain_line.cpp)
// and its general path share, defined here so that the plain line path has
// them inline; for the reader's own files only.

#include "arcs/gcode_reader.h"

namespace tessaro {

// The letter of an arc's centre offset along X, Y and Z.
inline constexpr char kCentreLetters[] = "IJK";

// Forced inline where it is used, on the plain line path above all.
[[gnu::always_inline]] inline void GcodeReader::MoveAxis(int axis, const GcodeWord& word,
                                                         bool relative) {
  AxisState& position = positions_[axis];
  if (!word.literal) {
    Forget(axis, "a position given by a parameter or expression");
    return;
  }
  if (!relative) {
    position = {true, word.exact, word.value, word.decimal};
    return;
  }
  if (!position.known) return;
  position.value += word.value;
  Decimal sum;
  position.exact = position.exact && word.exact && AddDecimals(position.decimal, word.decimal, sum);
  if (position.exact) position.decimal = sum;
}

// The centre offset along one plane axis from `value`, its I, J or K word's
// number (0 when absent). False when G90.1 needs a start that is unknown.
inline bool GcodeReader::CentreOffset(double value, int plane_axis, double& offset) const {
  if (!centre_absolute_) {
    offset = value;
    return true;
  }
  if (!positions_[plane_axis].known) return false;
  offset = value - positions_[plane_axis].value;
  return true;
}

// The motion mode that a line's motion word leaves in force: `code` is its
// G code times ten, -1 when the line has none.
[[gnu::always_inline]] inline void GcodeReader::SetMotion(int code) {
  // Laid out by hand: one row for each motion word.
  // clang-format off
  switch (code) {
    case -1: break;
    case 0: motion_ = Motion::kRapid; break;
    case 10: motion_ = Motion::kLinear; break;
    case 20: motion_ = Motion::kClockwise; break;
    case 30: motion_ = Motion::kCounterclockwise; break;
    case 800: motion_ = Motion::kNone; break;
    default: motion_ = Motion::kOther; break;
  }
  // clang-format on
}

[[gnu::always_inline]] inline bool GcodeReader::NameArcAxis(ArcMove& arc, int axis,
                                                            const GcodeWord& word,
                                                            const AxisState& position,
                                                            bool relative) {
  arc.named[axis] = true;
  arc.relative[axis] = relative;
  arc.end[axis] = word.decimal;
  arc.end_exact[axis] = word.exact;
  if (relative) {
    arc.delta[axis] = word.value;
  } else if (position.known) {
    arc.delta[axis] = word.value - position.value;
  } else {
    return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool GcodeReader::PlaneAxisEnd(int axis, bool absolute) {
  ArcMove& arc = arc_;
  const AxisState& position = positions_[axis];
  if (!arc.named[axis]) {  // stays where it is: an absolute end of its own start
    arc.relative[axis] = !absolute;
    arc.end[axis] = absolute ? position.decimal : Decimal{};
    arc.end_exact[axis] = !absolute || position.exact;
  }
  return !absolute || position.known;
}

}  // namespace tessaro
