#include "conversion/arc_lines.h"

#include <algorithm>
#include <cstring>

#include "conversion/decimal.h"

namespace tessaro {
namespace {

__extension__ typedef __int128 Wide;

// One axis the segments write (named on the line, or in the plane), on its
// decimal grid. Everything a vertex needs is here, so the loop over the axes
// reads one small record each (the ArcMove and AxesOf per number were 9% of
// a -l run's profile).
// No default member values: SetUpTrack sets every field of the tracks in
// use, and building all ten for every arc was 130 instructions an arc.
struct AxisTrack {
  char letter;
  bool relative;
  bool named;       // on the arc line: the first segment writes it even unchanged
  int plane_index;  // 0: the plane's first axis, 1: its second, -1: out of the plane
  int places;
  double scale;        // 10^places, exact
  double start_value;  // arc.start of the axis
  // Out of the plane: end - start, when it and its products with every k
  // fit 64 bits (below 2^31 each), so the shares are taken without 128-bit
  // arithmetic.
  bool short_total;
  std::int64_t total;
  std::int64_t start;     // grid digits of the start (0 when relative)
  std::int64_t end;       // grid digits of the end, or of the whole increment
  std::int64_t previous;  // grid digits of the vertex written last
  std::int64_t digits;    // grid digits of the vertex being built
};

// The axes the segments write, in letter order.
struct SegmentTracks {
  AxisTrack track[kAxisCount];
  int count = 0;
};

// The track of `axis`, when the segments write it. False when its end or
// start does not fit 18 digits.
bool SetUpTrack(const ArcMove& arc, const ArcPlan& plan, int axis, SegmentTracks& tracks) {
  const PlaneAxes axes = AxesOf(arc.plane);
  const bool in_plane = axis == axes.first || axis == axes.second;
  if (!arc.named[axis] && !in_plane) return true;
  AxisTrack& track = tracks.track[tracks.count++];
  track = AxisTrack{};
  track.letter = kAxisLetters[axis];
  track.named = arc.named[axis];
  track.plane_index = !in_plane ? -1 : axis == axes.first ? 0 : 1;
  track.start_value = arc.start[axis];
  track.relative = arc.relative[axis];
  track.places = plan.places;
  if (arc.end_exact[axis]) track.places = std::max(track.places, arc.end[axis].places);
  if (track.places > kMaxDecimalPlaces) return false;
  track.scale = static_cast<double>(PowerOfTen(track.places));
  if (!track.relative && !NearestDigits(arc.start[axis], track.places, track.start)) return false;
  track.previous = track.start;
  if (arc.end_exact[axis]) {
    if (!DigitsAt(arc.end[axis], track.places, track.end)) return false;
  } else {
    const double end = track.relative ? arc.delta[axis] : arc.start[axis] + arc.delta[axis];
    if (!NearestDigits(end, track.places, track.end)) return false;
  }
  const Wide total = static_cast<Wide>(track.end) - track.start;
  track.short_total = total > -(Wide{1} << 31) && total < (Wide{1} << 31) &&
                      plan.segments < (std::int64_t{1} << 31);
  if (track.short_total) track.total = static_cast<std::int64_t>(total);
  return true;
}

// NearestDigits with 10^places given as `scale`: the same product, without
// looking the power up and converting it for every number.
// Below 2^51 the rounded product fits, so only the other branch checks it.
bool NearestScaledDigits(double value, double scale, std::int64_t& digits) {
  const double product = value * scale;
  constexpr double kRounder = 0x1.8p52;
  if (std::fabs(product) < 0x1p51) {
    digits = static_cast<std::int64_t>((product + kRounder) - kRounder);
    return true;
  }
  const double scaled = std::nearbyint(product);
  if (!(std::fabs(scaled) < 9.0e18)) return false;
  digits = static_cast<std::int64_t>(scaled);
  return true;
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

// track.digits of vertex k (1 <= k < segments) of one axis (absolute
// position, or offset from the start when relative). False when the value
// does not fit.
// Forced inline: once AxisWords was inlined, the compiler made this a call
// per number (-l 0.01 over 10 MB arc-heavy: 1732 M instructions outlined,
// 1630 M inlined, callgrind).
[[gnu::always_inline]] inline bool VertexDigits(AxisTrack& track, std::int64_t k,
                                                std::int64_t segments, const double plane[2]) {
  if (track.plane_index >= 0) {
    const double offset = plane[track.plane_index];
    return NearestScaledDigits(track.relative ? offset : track.start_value + offset, track.scale,
                               track.digits);
  }
  // Out of the plane: equal shares of the whole move on the grid.
  // The same quotient in 64 bits when the product fits (the 128-bit
  // division is a library call): -l 0.01 over 1 MB arc-heavy went from 207.5
  // to 203.3 million instructions (callgrind).
  if (track.short_total) {
    track.digits = track.start + RoundedQuotient64(track.total * k, segments);
    return true;
  }
  const Wide total = static_cast<Wide>(track.end) - track.start;
  track.digits = track.start + RoundedQuotient(total * k, segments);
  return true;
}

// Writes " X12.5" (the blank only when `blank`) into `at`, which has room for
// kAxisText bytes and kDecimalRoom more (WriteDecimal); returns one past the
// last byte.
constexpr std::size_t kAxisText = 2 + kMaxDecimalText;
char* WriteAxis(const AxisTrack& track, bool blank, char* at) {
  if (blank) *at++ = ' ';
  *at++ = track.letter;
  return WriteDecimal(track.relative ? track.digits - track.previous : track.digits, track.places, at);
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

// The axis words of vertex k (1 <= k <= segments, `plane` its offset in the
// plane when k < segments) written at `at`, each after a blank but the
// first when `first_blank` is false; an axis whose grid value does not
// change is left out, unless k is 1 and the arc line names it. The vertex
// becomes the previous one when any word is written. Returns one past the
// last byte; `at` when no word is written (a step too small for the grid);
// null when a value does not fit 18 digits. Writes up to kAxisText bytes per
// axis and kDecimalRoom more.
// Forced inline in the segment loop: its call (saving and restoring
// registers) was about 25 instructions a segment; with VertexDigits and the
// tracks left unset, -l 0.01 over 10 MB arc-heavy went from 1718 to 1630 M
// instructions (callgrind).
[[gnu::always_inline]] inline char* AxisWords(SegmentTracks& tracks, std::int64_t k,
                                               std::int64_t segments, const double plane[2],
                                               bool first_blank, char* at) {
  char* const empty = at;
  AxisTrack* const end = tracks.track + tracks.count;
  for (AxisTrack* track = tracks.track; track != end; ++track) {
    if (k >= segments) {
      track->digits = track->end;
    } else if (!VertexDigits(*track, k, segments, plane)) {
      return nullptr;
    }
    if (track->digits == track->previous && !(k == 1 && track->named)) continue;
    at = WriteAxis(*track, first_blank || at != empty, at);
    // When no word is written every track is where it was, so the vertex
    // becomes the previous one track by track, in this one pass.
    track->previous = track->digits;
  }
  return at;
}

// Room for one further segment's line and its CR LF (without WriteDecimal's
// slack past the last number).
constexpr std::size_t kSegmentRoom = 3 + kAxisCount * kAxisText + 2;

// Segments 2 and on, `batch` lines at a time built straight in the sink's
// room when it gives some, else each on the stack and handed to Line. False
// when a value does not fit (the lines before it are handed over).
// Built in place in the writer's buffer (no copy and no call per line):
// -l 0.01 over 10 MB arc-heavy went from 1968 to 1953 million instructions
// (callgrind).
bool FurtherSegments(const ArcMove& arc, const ArcPlan& plan, SegmentTracks& tracks,
                     VertexWalk& walk, SegmentSink& sink) {
  constexpr std::int64_t kBatch = 64;
  char text[kSegmentRoom + kDecimalRoom];
  for (std::int64_t k = 2; k <= plan.segments;) {
    const std::int64_t batch = std::min(plan.segments - k + 1, kBatch);
    char* const room = sink.Reserve(static_cast<std::size_t>(batch) * kSegmentRoom + kDecimalRoom);
    char* at = room;
    for (const std::int64_t last = k + batch; k < last; ++k) {
      double plane[2] = {0, 0};
      if (k < plan.segments) walk.Next(plane[0], plane[1]);
      char* const line = room != nullptr ? at : text;
      char* words = line;
      if (arc.block_delete) *words++ = '/';
      *words++ = 'G';
      *words++ = '1';
      char* const end = AxisWords(tracks, k, plan.segments, plane, true, words);
      if (end == nullptr) {
        if (room != nullptr) sink.Commit(static_cast<std::size_t>(at - room));
        return false;
      }
      if (end == words) continue;
      if (room == nullptr) {
        sink.Line({text, static_cast<std::size_t>(end - text)});
        continue;
      }
      std::memcpy(end, "\r\n", 2);
      at = end + 2;
    }
    if (room != nullptr) sink.Commit(static_cast<std::size_t>(at - room));
  }
  return true;
}

}  // namespace

bool WriteArcSegments(std::string_view line, const std::vector<GcodeWord>& words,
                      const ArcMove& arc, const ArcPlan& plan, SegmentSink& sink,
                      std::string& reason) {
  SegmentTracks tracks;
  for (int axis = 0; axis < kAxisCount; ++axis) {
    if (!SetUpTrack(arc, plan, axis, tracks)) {
      reason = std::string("arc end ") + kAxisLetters[axis] + " does not fit 18 digits";
      return false;
    }
  }
  // The first segment's words go into the arc line (in `long_line` when it
  // is long); no allocation per arc or segment otherwise.
  VertexWalk walk(arc, plan);
  double plane[2] = {0, 0};
  if (plan.segments > 1) walk.Next(plane[0], plane[1]);
  char text[kAxisCount * kAxisText + kDecimalRoom];
  const char* const end = AxisWords(tracks, 1, plan.segments, plane, false, text);
  if (end == nullptr) {
    reason = "arc point does not fit 18 digits";
    return false;
  }
  const std::string_view axis_text(text, static_cast<std::size_t>(end - text));
  const std::size_t room = FirstLineRoom(line, axis_text);
  char first_line[1024];
  std::string long_line;
  char* out = first_line;
  if (room > sizeof first_line) {
    long_line.resize(room);
    out = long_line.data();
  }
  sink.Line({out, static_cast<std::size_t>(FirstLine(line, words, axis_text, out) - out)});
  if (!FurtherSegments(arc, plan, tracks, walk, sink)) {
    reason = "arc point does not fit 18 digits";
    return false;
  }
  return true;
}

}  // namespace tessaro
