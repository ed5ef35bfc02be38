#include "conversion/arc_lines.h"

#include <algorithm>
#include <cstring>

#include "conversion/decimal.h"

namespace tessaro {
namespace {

__extension__ typedef __int128 Wide;

// One axis of the arc on its decimal grid.
struct AxisTrack {
  bool written = false;  // named on the line, or in the plane
  bool relative = false;
  bool in_plane = false;
  int plane_index = 0;  // 0: the plane's first axis, 1: its second (when in_plane)
  int places = 0;
  std::int64_t start = 0;     // grid digits of the start (0 when relative)
  std::int64_t end = 0;       // grid digits of the end, or of the whole increment
  std::int64_t previous = 0;  // grid digits of the vertex written last
};

bool SetUpTrack(const ArcMove& arc, const ArcPlan& plan, int axis, AxisTrack& track) {
  const PlaneAxes axes = AxesOf(arc.plane);
  track.in_plane = axis == axes.first || axis == axes.second;
  track.plane_index = axis == axes.first ? 0 : 1;
  track.written = arc.named[axis] || track.in_plane;
  if (!track.written) return true;
  track.relative = arc.relative[axis];
  track.places = plan.places;
  if (arc.end_exact[axis]) track.places = std::max(track.places, arc.end[axis].places);
  if (track.places > kMaxDecimalPlaces) return false;
  if (!track.relative && !NearestDigits(arc.start[axis], track.places, track.start)) return false;
  track.previous = track.start;
  if (arc.end_exact[axis]) return DigitsAt(arc.end[axis], track.places, track.end);
  const double end = track.relative ? arc.delta[axis] : arc.start[axis] + arc.delta[axis];
  return NearestDigits(end, track.places, track.end);
}

// Nearest integer to numerator / denominator (denominator > 0).
std::int64_t RoundedQuotient(Wide numerator, Wide denominator) {
  Wide quotient = numerator / denominator;
  const Wide remainder = numerator % denominator;
  if (2 * (remainder < 0 ? -remainder : remainder) >= denominator) quotient += numerator < 0 ? -1 : 1;
  return static_cast<std::int64_t>(quotient);
}

// RoundedQuotient for a numerator that fits 64 bits.
std::int64_t RoundedQuotient64(std::int64_t numerator, std::int64_t denominator) {
  std::int64_t quotient = numerator / denominator;
  const std::int64_t remainder = numerator % denominator;
  if (2 * (remainder < 0 ? -remainder : remainder) >= denominator) quotient += numerator < 0 ? -1 : 1;
  return quotient;
}

// Grid digits of vertex k of one axis (absolute position, or offset from the
// start when relative). False when the value does not fit.
bool VertexDigits(const ArcMove& arc, const ArcPlan& plan, const AxisTrack& track, int axis,
                  std::int64_t k, const double plane[2], std::int64_t& digits) {
  // (AxesOf per call was 9% of a -l run's profile; the index is kept in the track.)
  if (k >= plan.segments) {
    digits = track.end;
    return true;
  }
  if (track.in_plane) {
    const double offset = plane[track.plane_index];
    return NearestDigits(track.relative ? offset : arc.start[axis] + offset, track.places, digits);
  }
  // Out of the plane: equal shares of the whole move on the grid.
  const Wide total = static_cast<Wide>(track.end) - track.start;
  // The same quotient in 64 bits when the product fits (the 128-bit
  // division is a library call): -l 0.01 over 1 MB arc-heavy went from 207.5
  // to 203.3 million instructions (callgrind).
  if (total > -(Wide{1} << 31) && total < (Wide{1} << 31) && k < (std::int64_t{1} << 31)) {
    digits = track.start + RoundedQuotient64(static_cast<std::int64_t>(total) * k, plan.segments);
    return true;
  }
  digits = track.start + RoundedQuotient(total * k, plan.segments);
  return true;
}

// Writes " X12.5" (the blank only when `blank`) into `at`, which has room for
// kAxisText bytes and kDecimalRoom more (WriteDecimal); returns one past the
// last byte.
constexpr std::size_t kAxisText = 2 + kMaxDecimalText;
char* WriteAxis(int axis, const AxisTrack& track, std::int64_t digits, bool blank, char* at) {
  if (blank) *at++ = ' ';
  *at++ = kAxisLetters[axis];
  return WriteDecimal(track.relative ? digits - track.previous : digits, track.places, at);
}

bool IsArcMotionWord(const GcodeWord& word) {
  return word.letter == 'G' && word.literal && (word.value == 2.0 || word.value == 3.0);
}

bool IsDroppedWord(const GcodeWord& word) {
  return AxisOfLetter(word.letter) >= 0 || word.letter == 'I' || word.letter == 'J' ||
         word.letter == 'K' || word.letter == 'R' || word.letter == 'P';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The arc line turned into its first segment, whose axis words are
// `axis_text`, written into `at`, which has room for FirstLineRoom bytes;
// returns one past the last byte.
std::size_t FirstLineRoom(std::string_view line, std::string_view axis_text) {
  // Every byte of the line at most once, "G1" in place of a motion word of at
  // least two bytes, "G1 " and the axis text once.
  return line.size() + axis_text.size() + 3;
}
char* FirstLine(std::string_view line, const std::vector<GcodeWord>& words,
                std::string_view axis_text, char* at) {
  const bool modal = std::none_of(words.begin(), words.end(), IsArcMotionWord);
  std::size_t from = 0;
  bool placed = false;
  char pending = 0;  // the blank after the first dropped word, written if text follows
  const auto copy = [&](std::string_view text) {
    if (text.empty()) return;
    if (pending != 0 && !IsBlank(text.front())) *at++ = pending;
    pending = 0;
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  for (const GcodeWord& word : words) {
    copy(line.substr(from, word.begin - from));
    from = word.end;
    if (IsArcMotionWord(word)) {
      copy("G1");
    } else if (IsDroppedWord(word)) {
      if (!placed) {
        copy(modal ? "G1 " : "");
        copy(axis_text);
        placed = true;
        if (from < line.size() && IsBlank(line[from])) pending = line[from];
      }
      while (from < line.size() && IsBlank(line[from])) ++from;
    } else {
      copy(line.substr(word.begin, word.end - word.begin));
    }
  }
  copy(line.substr(from));
  return at;
}

}  // namespace

bool WriteArcSegments(std::string_view line, const std::vector<GcodeWord>& words,
                      const ArcMove& arc, const ArcPlan& plan, SegmentSink& sink,
                      std::string& reason) {
  AxisTrack tracks[kAxisCount];
  for (int axis = 0; axis < kAxisCount; ++axis) {
    if (!SetUpTrack(arc, plan, axis, tracks[axis])) {
      reason = std::string("arc end ") + kAxisLetters[axis] + " does not fit 18 digits";
      return false;
    }
  }
  int moving[kAxisCount];  // the axes written, in letter order
  int moving_count = 0;
  for (int axis = 0; axis < kAxisCount; ++axis) {
    if (tracks[axis].written) moving[moving_count++] = axis;
  }
  // Every line is built in place on the stack (the first in `long_line` when
  // the arc line is long): no allocation per arc or segment, and no string
  // bookkeeping per number; see WriteDecimal for the figures.
  char text[3 + kAxisCount * kAxisText + kDecimalRoom];  // "/G1", every axis word, WriteDecimal's room
  char first_line[1024];
  std::string long_line;
  std::int64_t digits[kAxisCount] = {};
  VertexWalk walk(arc, plan);
  for (std::int64_t k = 1; k <= plan.segments; ++k) {
    double plane[2] = {0, 0};
    if (k < plan.segments) walk.Next(plane[0], plane[1]);
    // The first segment's words go into the arc line; the others straight
    // after "G1" (and '/') of their own line.
    char* at = text;
    if (k > 1) {
      if (arc.block_delete) *at++ = '/';
      *at++ = 'G';
      *at++ = '1';
    }
    char* const empty = at;
    for (int m = 0; m < moving_count; ++m) {
      const int axis = moving[m];
      const AxisTrack& track = tracks[axis];
      if (!VertexDigits(arc, plan, track, axis, k, plane, digits[axis])) {
        reason = "arc point does not fit 18 digits";
        return false;
      }
      if (digits[axis] == track.previous && !(k == 1 && arc.named[axis])) continue;
      at = WriteAxis(axis, track, digits[axis], k > 1 || at != empty, at);
    }
    if (k > 1 && at == empty) continue;  // a step too small for the grid
    for (int m = 0; m < moving_count; ++m) tracks[moving[m]].previous = digits[moving[m]];
    if (k > 1) {
      sink.Line({text, static_cast<std::size_t>(at - text)});
      continue;
    }
    const std::string_view axis_text(text, static_cast<std::size_t>(at - text));
    const std::size_t room = FirstLineRoom(line, axis_text);
    char* out = first_line;
    if (room > sizeof first_line) {
      long_line.resize(room);
      out = long_line.data();
    }
    sink.Line({out, static_cast<std::size_t>(FirstLine(line, words, axis_text, out) - out)});
  }
  return true;
}

}  // namespace tessaro
