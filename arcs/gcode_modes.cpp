// The modes of the reader: the G and M codes of a line applied in rs274's
// order, units, the G92/G52 offset, and what makes the position unknown.

#include <cmath>
#include <cstdio>
#include <string>

#include "arcs/gcode_reader.h"
#include "arcs/gcode_reader_inline.h"
#include "numbers/nearest_integer.h"
#include "numbers/units.h"

namespace tessaro {
namespace {

// The code of a G or M word times ten (G90.1 -> 901), or -1 when it is not a
// literal with at most one decimal place.
int CodeTimesTen(const GcodeWord& word) {
  if (!word.literal || !(word.value >= 0.0) || word.value > 1000.0) return -1;
  const double scaled = word.value * 10.0;
  const double code = NearestInteger(scaled);  // |scaled| <= 10^4
  if (std::fabs(scaled - code) > 1e-6) return -1;
  return static_cast<int>(code);
}

// Laid out by hand: the codes read as a table.
// clang-format off
bool IsOtherMotion(int code) {
  switch (code) {
    case 50: case 51: case 52: case 330: case 331: case 382: case 383: case 384: case 385:
    case 730: case 760:
      return true;
    default:
      return code >= 810 && code <= 890 && code % 10 == 0;
  }
}
// clang-format on

// A G or M word as a message names it: "G43.1", "M98".
std::string CodeName(const GcodeWord& word) {
  std::string name(1, word.letter);
  if (word.exact) {
    AppendDecimal(word.decimal.digits, word.decimal.places, name);
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%g", word.value);
    name += text;
  }
  return name;
}

}  // namespace

void GcodeReader::ForgetAll(std::string_view why) {
  for (int axis = 0; axis < kAxisCount; ++axis) Forget(axis, why);
}

[[gnu::cold]] void GcodeReader::Forget(int axis, std::string_view why) {
  positions_[axis] = {};
  unknown_after_[axis] = why;
}

void GcodeReader::SetUnits(bool inch) {
  if (inch == inch_) return;
  inch_ = inch;
  // The interpreter converts the current position and the G92/G52 offset,
  // so the numbers that follow continue from the same physical point.
  for (int axis = 0; axis < kAxisCount; ++axis) {
    if (!IsLinearAxis(axis)) continue;
    for (AxisState* length : {&positions_[axis], &offsets_[axis]}) {
      if (length->exact && length->decimal.digits == 0) continue;  // zero stays exact
      length->value =
          inch ? length->value / kMillimetresPerInch : length->value * kMillimetresPerInch;
      length->exact = false;
    }
  }
}

GcodeReader::AxisState GcodeReader::Shifted(const AxisState& a, const AxisState& b,
                                            const AxisState& c) {
  if (!a.known || !b.known || !c.known) return {};
  AxisState sum{true, false, a.value + b.value - c.value, {}};
  Decimal a_plus_b;
  const Decimal minus_c{-c.decimal.digits, c.decimal.places};
  sum.exact = a.exact && b.exact && c.exact && AddDecimals(a.decimal, b.decimal, a_plus_b) &&
              AddDecimals(a_plus_b, minus_c, sum.decimal);
  if (sum.exact) sum.value = DecimalValue(sum.decimal);
  return sum;
}

// rs274 keeps one offset for both: G92 names where the axes are now,
// whatever G90/G91 say, and the offset follows (position + offset - value);
// G52 names the offset, and the position follows (position + old offset -
// value), so that the tool stays where it is in either case.
void GcodeReader::ApplyAxisOffsets(bool g92) {
  for (const GcodeWord& word : words()) {
    const int axis = AxisOfLetter(word.letter);
    if (axis < 0) continue;
    const AxisState value =
        word.literal ? AxisState{true, word.exact, word.value, word.decimal} : AxisState{};
    AxisState& position = positions_[axis];
    AxisState& offset = offsets_[axis];
    const bool was_known = position.known;
    if (g92) {
      offset = Shifted(position, offset, value);
      position = value;
    } else {
      position = Shifted(position, offset, value);
      offset = value;
    }
    // An axis unknown before stays unknown for the reason it had.
    if (!position.known && (was_known || g92)) unknown_after_[axis] = g92 ? "G92" : "G52";
  }
}

// Applies every modal code of the line that acts before its motion, in
// rs274's order of execution (plane, units, offsets, distance modes, then the
// non-modal group that may take the axis words). False: refused.
bool GcodeReader::ApplyModes() {
  motion_code_ = -1;
  axes_taken_ = forget_after_ = g53_ = false;
  not_followed_.clear();
  LineModes modes;
  for (const GcodeWord& word : words()) {
    if (word.letter != 'G' && word.letter != 'M') continue;
    const int code = CodeTimesTen(word);
    if (code < 0) {
      if (word.expression) {
        Refuse(std::string(1, word.letter) + " code given by a parameter or expression");
        return false;
      }
      // A G word that is no code rs274 knows ("G1.23", "G-1", "G2000");
      // a letter with no number is the line's unreadable part.
      if (word.letter == 'G' && word.literal && not_followed_.empty()) {
        not_followed_ = CodeName(word);
      }
      continue;
    }
    if (word.letter == 'M') {
      if (code == 820) modes.extrusion = 0;
      if (code == 830) modes.extrusion = 1;
      if (code == 980 || code == 990) ForgetAfterLine(word);  // subprogram flow
      continue;
    }
    if (!NoteGCode(code, word, modes)) return false;
  }
  if (!not_followed_.empty()) {
    // Whatever it does, it may take the axis words (G52, G65's arguments,
    // G31's skip target) and move the tool or the origin.
    axes_taken_ = true;
    forget_after_ = true;
    forget_why_ = not_followed_;
  }
  ApplyLineModes(modes);
  return true;
}

// Codes that make the position unknown after the line: it is named in the
// refusal of an arc that needs it.
void GcodeReader::ForgetAfterLine(const GcodeWord& word) {
  forget_after_ = true;
  forget_why_ = CodeName(word);
}

// Laid out by hand: one row for each code or group of codes.
// clang-format off
bool GcodeReader::NoteGCode(int code, const GcodeWord& word, LineModes& modes) {
  switch (code) {
    case 0: case 10: case 20: case 30: case 800:
      motion_code_ = code;
      break;
    case 40: case 110: case 281: case 301: case 610: case 611: case 640: case 960: case 970:
    case 980: case 990:
      // Codes that leave the position as it is: a dwell (G4), Marlin's
      // unretract (G11), a home stored (G28.1, G30.1), path blending (G61,
      // G61.1, G64), spindle speed modes (G96, G97), canned cycle
      // retracts (G98, G99).
      break;
    case 170: plane_ = ArcPlane::kXY; in_uvw_plane_ = false; break;
    case 180: plane_ = ArcPlane::kZX; in_uvw_plane_ = false; break;
    case 190: plane_ = ArcPlane::kYZ; in_uvw_plane_ = false; break;
    case 171: case 181: case 191: in_uvw_plane_ = true; uvw_plane_ = CodeName(word); break;
    case 200: modes.units = 1; break;
    case 210: modes.units = 0; break;
    case 900: modes.distance = 1; break;
    case 910: modes.distance = 0; break;
    case 901: modes.centre = 1; break;
    case 911: modes.centre = 0; break;
    case 930: inverse_time_ = true; break;
    case 940: case 950: inverse_time_ = false; break;
    case 700: case 710: case 711: case 712: case 720: case 721: case 722:
      // Lathe profile cycles: the moves, and arcs, they make are not in the text.
      Refuse("lathe profile cycle (G70-G72): the arcs it makes are not in the program");
      return false;
    case 70: diameter_mode_ = true; break;
    case 400: compensation_ = false; break;
    case 410: case 411: case 420: case 421: compensation_ = true; break;
    case 80: diameter_mode_ = false; break;
    case 920: modes.g92 = true; axes_taken_ = true; break;
    case 520: modes.g52 = true; axes_taken_ = true; break;
    case 100: case 280: case 300: axes_taken_ = true; ForgetAfterLine(word); break;
    case 530: g53_ = true; ForgetAfterLine(word); break;
    // Codes that move the program's origin before the motion of their
    // line: tool length (G43, G49: Z; G43.1, G43.2: any axis), the G92
    // offset cleared (G92.1, G92.2: to zero) or restored from where
    // rs274 stores it (G92.3).
    case 430: case 490: Forget(kAxisZ, CodeName(word)); break;
    case 431: case 432: ForgetAll(CodeName(word)); break;
    case 921: case 922: case 923:
      ForgetAll(CodeName(word));
      for (AxisState& offset : offsets_) offset = {code != 923, code != 923, 0.0, {}};
      break;
    default:
      if (IsOtherMotion(code)) {
        motion_code_ = code;
        other_motion_ = CodeName(word);
      } else if (code >= 540 && code <= 593) {  // a work offset: G54-G59.3
        ForgetAll(CodeName(word));
      } else if (not_followed_.empty()) {
        not_followed_ = CodeName(word);
      }
      break;
  }
  return true;
}
// clang-format on

void GcodeReader::ApplyLineModes(const LineModes& modes) {
  if (modes.units >= 0) SetUnits(modes.units == 1);
  if (modes.distance >= 0) {
    absolute_ = modes.distance == 1;
    e_relative_ = !absolute_;  // Marlin: G90/G91 set E too, M82/M83 only E
  }
  if (modes.extrusion >= 0) e_relative_ = modes.extrusion == 1;  // after G90/G91 of the same line
  if (modes.centre >= 0) centre_absolute_ = modes.centre == 1;
  if (modes.g92) ApplyAxisOffsets(true);
  if (modes.g52) ApplyAxisOffsets(false);
  SetMotion(motion_code_);
}

}  // namespace tessaro
