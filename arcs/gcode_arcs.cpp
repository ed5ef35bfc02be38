// The general reader's arcs: an arc line checked against the modes and read
// into an ArcMove, and the refusal of one that cannot be followed.

#include <cmath>
#include <string>

#include "arcs/gcode_chars.h"
#include "arcs/gcode_reader.h"
#include "arcs/gcode_reader_inline.h"

namespace tessaro {

using gcode_chars::Upper;

LineKind GcodeReader::RefuseUnreadable() {
  const std::string& text = unreadable_text_;
  switch (unreadable_) {
    case Unreadable::kNone:
    case Unreadable::kComputed:
      break;
    case Unreadable::kNotANumber: {
      const std::string letter = "word '" + std::string(1, Upper(text[0])) + "'";
      if (text.size() == 1) return Refuse(letter + " has no number");
      return Refuse(letter + " is not a number ('" + text + "')");
    }
    case Unreadable::kAssignment:
      return Refuse("arc line holds an assignment ('" + text + "')");
    case Unreadable::kStray: {
      const unsigned char c = static_cast<unsigned char>(unreadable_char_);
      static constexpr char kHex[] = "0123456789ABCDEF";
      const std::string what = c > ' ' && c < 0x7F
                                   ? "character '" + std::string(1, unreadable_char_) + "'"
                                   : std::string("byte 0x") + kHex[c >> 4] + kHex[c & 15];
      const std::string where = text.empty() ? "" : " (after '" + text + "')";
      return Refuse(what + " where a word should begin" + where);
    }
  }
  return Refuse("arc uses parameters or expressions ('#', '[')");
}

std::string GcodeReader::WhyUnknown(int first, int second) const {
  const auto why = [&](int axis) {
    std::string text = unknown_after_[axis].empty() ? "not set yet" : "after ";
    return text.append(unknown_after_[axis]);
  };
  const auto named = [&](int axis) {
    std::string text(1, kAxisLetters[axis]);
    return text.append(" ").append(why(axis));
  };
  if (second < 0) return why(first);
  const bool first_unknown = !positions_[first].known;
  const bool second_unknown = !positions_[second].known;
  if (first_unknown && second_unknown) {
    if (unknown_after_[first] == unknown_after_[second]) return why(first);
    return named(first) + ", " + named(second);
  }
  return named(first_unknown ? first : second);
}

// The modes and the facts of the line an arc cannot be followed under, in
// this order; kArc when none stands against it, else kRefused (refusal_ says
// why).
LineKind GcodeReader::CheckArcModes() {
  if (unreadable_ != Unreadable::kNone) return RefuseUnreadable();
  if (o_word_) return Refuse("arc on a line with an O word (flow control)");
  if (inverse_time_) return Refuse("arc in inverse-time feed mode (G93)");
  if (diameter_mode_) return Refuse("arc in lathe diameter mode (G7)");
  if (in_uvw_plane_) return Refuse("arc in a plane of U, V and W (" + uvw_plane_ + ")");
  if (g53_) return Refuse("arc with G53 (machine coordinates)");
  // The machine cuts the path offset by the tool radius r, whose error from
  // chords of an arc of radius R grows by (R + r) / R, and short segments
  // change how compensation enters and joins moves.
  if (compensation_) return Refuse("arc under cutter radius compensation (G41/G42)");
  if (subroutine_depth_ > 0) {
    return Refuse("arc inside an O-word subroutine (it runs with its caller's modes and start)");
  }
  return LineKind::kArc;
}

bool GcodeReader::ReadArcWords(const PlaneAxes& axes, double centre[2]) {
  const char first_letter = kCentreLetters[axes.first];
  const char second_letter = kCentreLetters[axes.second];
  static constexpr const char* kPlaneName[] = {"XY", "XZ", "YZ"};
  ArcMove& arc = arc_;
  bool centre_word = false;
  for (const GcodeWord& word : words()) {
    const char l = word.letter;
    if (l == 'I' || l == 'J' || l == 'K') {
      if (l == first_letter) centre[0] = word.value;
      if (l == second_letter) centre[1] = word.value;
      // A zero centre offset along the axis square to the plane (K0 in G17,
      // as some CAM programs write) changes nothing; rs274 refuses it, grbl
      // and Marlin ignore it, and so does this reader. Any other value is an
      // error.
      if (l != first_letter && l != second_letter && !(word.literal && word.value == 0.0)) {
        Refuse(std::string(1, l) + " word given for an arc in the " +
               kPlaneName[static_cast<int>(plane_)] + " plane");
        return false;
      }
      centre_word = centre_word || l == first_letter || l == second_letter;
    } else if (l == 'R') {
      arc.radius_form = true;
      arc.radius = word.value;
    } else if (l == 'P') {
      if (!(word.value >= 1.0) || word.value != std::floor(word.value) || word.value > 1e6) {
        Refuse("arc turns P must be a whole number of at least 1");
        return false;
      }
      arc.turns = static_cast<int>(word.value);
    }
  }
  if (arc.radius_form && centre_word) Refuse("arc with both R and a centre (I, J, K)");
  if (!arc.radius_form && !centre_word) Refuse("arc without R, I, J or K");
  return arc.radius_form != centre_word;
}

bool GcodeReader::ReadArcAxes(const PlaneAxes& axes) {
  for (const GcodeWord& word : words()) {
    const int axis = AxisOfLetter(word.letter);
    if (axis < 0) continue;
    if (!NameArcAxis(arc_, axis, word, positions_[axis],
                     axis == kAxisE ? e_relative_ : !absolute_) &&
        axis != axes.first && axis != axes.second) {
      Refuse(std::string("start of ") + word.letter + " unknown (" + WhyUnknown(axis, -1) +
             ") for an arc that moves it (set it absolutely first)");
      return false;
    }
  }
  for (int axis : {axes.first, axes.second}) {
    if (!PlaneAxisEnd(axis, absolute_)) {
      Refuse("arc start unknown (" + WhyUnknown(axes.first, axes.second) + "): set " +
             kAxisLetters[axes.first] + " and " + kAxisLetters[axes.second] + " absolutely first");
      return false;
    }
  }
  return true;
}

LineKind GcodeReader::ReadArc() {
  if (CheckArcModes() == LineKind::kRefused) return LineKind::kRefused;
  const PlaneAxes axes = AxesOf(plane_);
  // Built in place: a local copy cost two passes over its 400 bytes per arc.
  ArcMove& arc = arc_;
  // Copied from a constant, which the compiler does in wide moves, rather
  // than built member by member.
  static constexpr ArcMove kNoArc{};
  arc = kNoArc;
  arc_axes_set_ = (std::uint32_t{1} << kAxisCount) - 1;  // whatever this arc sets or leaves
  arc.plane = plane_;
  arc.clockwise = motion_ == Motion::kClockwise;
  arc.inch = inch_;
  arc.block_delete = block_delete_;
  // The centre words' numbers, the last of each letter, taken in one pass
  // rather than in one more per letter.
  double centre[2] = {0.0, 0.0};
  if (!ReadArcWords(axes, centre) || !ReadArcAxes(axes)) return LineKind::kRefused;
  if (!arc.radius_form && (!CentreOffset(centre[0], axes.first, arc.centre[0]) ||
                           !CentreOffset(centre[1], axes.second, arc.centre[1]))) {
    return Refuse("arc centre in G90.1 needs a known start (" +
                  WhyUnknown(axes.first, axes.second) + ")");
  }
  for (int axis = 0; axis < kAxisCount; ++axis) arc.start[axis] = positions_[axis].value;
  for (const GcodeWord& word : words()) {
    const int axis = AxisOfLetter(word.letter);
    if (axis >= 0) MoveAxis(axis, word, arc.relative[axis]);
  }
  return LineKind::kArc;
}

}  // namespace tessaro
