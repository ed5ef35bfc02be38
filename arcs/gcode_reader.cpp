#include "arcs/gcode_reader.h"

#include <string>

#include "arcs/gcode_reader_inline.h"

namespace tessaro {

GcodeReader::GcodeReader() {
  for (AxisState& offset : offsets_) offset = {true, true, 0.0, {}};
}

LineKind GcodeReader::Refuse(std::string reason) {
  refusal_ = std::move(reason);
  return LineKind::kRefused;
}

LineKind GcodeReader::ReadGeneral(std::string_view line) {
  Tokenize(line);
  if (!ApplyModes()) return LineKind::kRefused;
  return ApplyMove();
}

LineKind GcodeReader::ApplyMove() {
  bool axis_words = false, arc_words = false, m_word = false;
  for (const GcodeWord& word : words()) {
    m_word = m_word || word.letter == 'M';
    axis_words = axis_words || AxisOfLetter(word.letter) >= 0;
    arc_words = arc_words || word.letter == 'I' || word.letter == 'J' || word.letter == 'K' ||
                word.letter == 'R';
  }
  const bool arc_motion = motion_ == Motion::kClockwise || motion_ == Motion::kCounterclockwise;
  if (!not_followed_.empty() && arc_motion && (axis_words || arc_words)) {
    // The words may be an arc's that the code changes (G16's polar
    // coordinates, G68's rotation) or the code's own (G65's arguments).
    return Refuse("arc on a line with " + not_followed_ +
                  ", a G code whose effect is not followed");
  }
  LineKind kind = LineKind::kOther;
  if (axes_taken_) {
    // G10, G28, G30, G52, G92 and the codes not followed use the axis words;
    // G52 and G92 were applied with the modes.
  } else if (arc_motion && (axis_words || (arc_words && (motion_code_ >= 0 || !m_word)))) {
    // A centre or radius word alone repeats the arc (rs274 runs "I5" after a
    // G2), but not beside an M code that takes such words (Marlin's
    // "M73 P4 R70" progress report).
    kind = ReadArc();
  } else if (motion_ == Motion::kOther && axis_words) {
    ForgetAll(other_motion_);  // canned cycles, probing, threads, splines: not followed
  } else if (axis_words) {
    for (const GcodeWord& word : words()) {
      const int axis = AxisOfLetter(word.letter);
      if (axis >= 0) MoveAxis(axis, word, axis == kAxisE ? e_relative_ : !absolute_);
    }
  }
  if (forget_after_) {
    ForgetAll(forget_why_);
  } else if (o_word_) {
    ForgetAll("O-word flow");
  }
  if (unread_axes_ != 0) {
    for (int axis = 0; axis < kAxisCount; ++axis) {
      if ((unread_axes_ >> axis) & 1) Forget(axis, "a line not read to its end");
    }
  }
  return kind;
}

}  // namespace tessaro
