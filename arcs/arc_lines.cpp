#include "arcs/arc_lines.h"

#include <algorithm>
#include <cstring>

#include "numbers/decimal.h"
#include "numbers/nearest_integer.h"

namespace tessaro {
namespace {

__extension__ typedef __int128 Wide;

// One axis the segments write (named on the line, or in the plane), on its
// decimal grid. Everything a vertex needs is here, so the loop over the axes
// reads one small record each, not the ArcMove and AxesOf per number.
// No default member values: SetUpTrack sets every field of the tracks in
// use, and building all ten for every arc would cost more.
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
  // arithmetic. False and 0 for the plane's axes.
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

// The track of `axis` (`plane_index` as in AxisTrack) into `track`, every
// field set. False when its end or start does not fit 18 digits.
// The plane looked up once per arc, the track written field by field
// rather than cleared first, and the total's range taken in 64 bits.
bool SetUpTrack(const ArcMove& arc, const ArcPlan& plan, int axis, int plane_index,
                AxisTrack& track) {
  track.letter = kAxisLetters[axis];
  track.named = arc.named[axis];
  track.plane_index = plane_index;
  track.start_value = arc.start[axis];
  track.relative = arc.relative[axis];
  track.places = plan.places;
  if (arc.end_exact[axis]) track.places = std::max(track.places, arc.end[axis].places);
  if (track.places > kMaxDecimalPlaces) return false;
  track.scale = static_cast<double>(PowerOfTen(track.places));
  track.start = 0;
  if (!track.relative && !NearestDigits(arc.start[axis], track.places, track.start)) return false;
  track.previous = track.start;
  if (arc.end_exact[axis]) {
    if (!DigitsAt(arc.end[axis], track.places, track.end)) return false;
  } else {
    const double end = track.relative ? arc.delta[axis] : arc.start[axis] + arc.delta[axis];
    if (!NearestDigits(end, track.places, track.end)) return false;
  }
  std::int64_t total = 0;
  // Only the axes out of the plane move in shares; the plane's skip the checks.
  track.short_total = plane_index < 0 && !__builtin_sub_overflow(track.end, track.start, &total) &&
                      total > -(std::int64_t{1} << 31) && total < (std::int64_t{1} << 31) &&
                      plan.segments < (std::int64_t{1} << 31);
  track.total = track.short_total ? total : 0;
  return true;
}

// Nearest integer to numerator / denominator (denominator > 0).
std::int64_t RoundedQuotient(Wide numerator, Wide denominator) {
  Wide quotient = numerator / denominator;
  const Wide remainder = numerator % denominator;
  if (2 * (remainder < 0 ? -remainder : remainder) >= denominator)
    quotient += numerator < 0 ? -1 : 1;
  return static_cast<std::int64_t>(quotient);
}

// RoundedQuotient for a numerator that fits 64 bits.
std::int64_t RoundedQuotient64(std::int64_t numerator, std::int64_t denominator) {
  std::int64_t quotient = numerator / denominator;
  const std::int64_t remainder = numerator % denominator;
  if (2 * (remainder < 0 ? -remainder : remainder) >= denominator)
    quotient += numerator < 0 ? -1 : 1;
  return quotient;
}

// track.digits of vertex k (1 <= k < segments) of one axis (absolute
// position, or offset from the start when relative). False when the value
// does not fit.
// Forced inline: once AxisWords was inlined, the compiler made this a call
// per number.
[[gnu::always_inline]] inline bool VertexDigits(AxisTrack& track, std::int64_t k,
                                                std::int64_t segments, const double plane[2]) {
  if (track.plane_index >= 0) {
    const double offset = plane[track.plane_index];
    return NearestScaledDigits(track.relative ? offset : track.start_value + offset, track.scale,
                               track.digits);
  }
  // Out of the plane: equal shares of the whole move on the grid.
  // The same quotient in 64 bits when the product fits (the 128-bit
  // division is a library call).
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
  return WriteDecimal(track.relative ? track.digits - track.previous : track.digits, track.places,
                      at);
}

bool IsArcMotionWord(const GcodeWord& word) {
  return word.letter == 'G' && word.literal && (word.value == 2.0 || word.value == 3.0);
}

bool IsDroppedWord(const GcodeWord& word) {
  return AxisOfLetter(word.letter) >= 0 || word.letter == 'I' || word.letter == 'J' ||
         word.letter == 'K' || word.letter == 'R' || word.letter == 'P';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The arc line turned into its first segment, whose axis words are
// `axis_text`, written into `at`, which has room for FirstLineRoom bytes;
// returns one past the last byte.
std::size_t FirstLineRoom(std::string_view line, std::string_view axis_text) {
  // Every byte of the line at most once, "G1" in place of a motion word of at
  // least two bytes, "G1 " and the axis text once.
  return line.size() + axis_text.size() + 3;
}
// `Words`: GcodeWords, or the list it holds, walked without the checks of
// GcodeWords' iterator for a line read from text.
template <typename Words>
char* FirstLine(std::string_view line, const Words& words, std::string_view axis_text, char* at) {
  bool modal = true;
  for (const GcodeWord& word : words) modal = modal && !IsArcMotionWord(word);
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
// Forced inline in the segment loop, sparing a call (and its register saves)
// a segment.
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

// The arc nearly every program holds, written by its own loop: the two axes
// of the plane absolute, at most one axis out of it (a helix's Z, a
// printer's E) after them, every number below 10^8 on a grid of at most 7
// places. The positions stay in registers, the numbers are printed without
// a branch, and the out-of-plane shares come from a running quotient in
// place of a division per segment. Byte for byte the lines of AxisWords.
bool CommonArc(const SegmentTracks& tracks, const ArcPlan& plan) {
  if (tracks.count < 2 || tracks.count > 3) return false;
  const double reach = std::fabs(plan.centre[0]) + std::fabs(plan.centre[1]) +
                       2.0 * std::max(plan.start_radius, plan.end_radius) + 1.0;
  for (int i = 0; i < 2; ++i) {
    const AxisTrack& track = tracks.track[i];
    if (track.plane_index != i || track.relative || track.places > 7) return false;
    // Every vertex lies within `reach` of the start, the last is the end.
    if (!((std::fabs(track.start_value) + reach) * track.scale < 1e8)) return false;
    if (track.end <= -100000000 || track.end >= 100000000) return false;
  }
  if (tracks.count == 3) {
    const AxisTrack& track = tracks.track[2];
    if (track.plane_index >= 0 || !track.short_total || track.places > 7) return false;
    // A step of a relative axis is at most total / segments + 1.
    const std::int64_t largest = track.relative
                                     ? std::abs(track.total) + 1
                                     : std::max(std::abs(track.start), std::abs(track.end));
    if (largest >= 100000000) return false;
  }
  return true;
}

// One axis of a CommonArc as its loop holds it.
struct FixedAxis {
  char letter;
  bool relative;
  FixedPlaces format;
  std::int64_t previous;  // grid digits of the vertex written last
};

FixedAxis FixedAxisOf(const AxisTrack& track) {
  return {track.letter, track.relative, FixedPlacesFor(track.places), track.previous};
}

// The words of a relative axis's steps made so far in one CommonArcLines
// call, one per parity of the step: an arc's steps are equal shares of its
// total, so they take two sizes as a rule (q and q + 1 grid units, of
// opposite parity), and each word is printed once rather than per segment.
struct StepWords {
  // The step whose word is in text[i]; the first values match no step of
  // that parity, so every slot starts empty.
  std::int64_t step[2] = {-1, 0};
  char text[2][24];  // " E0.0297" and what WriteFixedText stores past it
  std::size_t size[2] = {0, 0};
};

// The word of a step of `step` grid units of a relative `axis` copied at
// `at` (24 bytes stored), from `words` or made there first; returns one past
// its end.
[[gnu::always_inline]] inline char* StepWord(const FixedAxis& axis, std::int64_t step,
                                             StepWords& words, char* at) {
  const auto slot = static_cast<std::size_t>(step & 1);
  char* const text = words.text[slot];
  if (words.step[slot] != step) {
    text[0] = ' ';
    text[1] = axis.letter;
    char* const end = WriteFixedDecimal(step, axis.format, text + 2);
    words.size[slot] = static_cast<std::size_t>(end - text);
    words.step[slot] = step;
  }
  std::memcpy(at, text, sizeof words.text[slot]);
  return at + words.size[slot];
}

// The word of `digits` (" X12.5") written at `at`; returns one past its end,
// or `at` when the axis stays where it was (the bytes are then overwritten).
// A relative axis takes its word from `steps`.
[[gnu::always_inline]] inline char* FixedWord(const FixedAxis& axis, std::int64_t digits,
                                              StepWords& steps, char* at) {
  if (axis.relative) {
    char* const end = StepWord(axis, digits - axis.previous, steps, at);
    return digits != axis.previous ? end : at;
  }
  at[0] = ' ';
  at[1] = axis.letter;
  char* const end = WriteFixedDecimal(digits, axis.format, at + 2);
  return digits != axis.previous ? end : at;
}

// The line of one vertex at `at` ("G1" after `prefix_size` bytes of
// `prefix`), ended by CR LF; returns one past it, or `at` when no axis moves
// on the grid. The axes' previous digits become the vertex's when a line is
// written.
template <bool kOut>
[[gnu::always_inline]] inline char* FixedLine(const char* prefix, std::size_t prefix_size,
                                              FixedAxis& first, FixedAxis& second, FixedAxis& out,
                                              StepWords& steps, std::int64_t first_digits,
                                              std::int64_t second_digits, std::int64_t out_digits,
                                              char* at) {
  std::memcpy(at, prefix, 4);
  char* const words = at + prefix_size;
  // The plane's two axes are absolute: their numbers are the digits.
  FixedDigits first_text{}, second_text{};
  FixedDigitsPair(Magnitude(first_digits), Magnitude(second_digits), first_text, second_text);
  words[0] = ' ';
  words[1] = first.letter;
  char* end = WriteFixedText(first_text, first_digits < 0, first.format, words + 2);
  end = first_digits != first.previous ? end : words;
  end[0] = ' ';
  end[1] = second.letter;
  char* const second_end = WriteFixedText(second_text, second_digits < 0, second.format, end + 2);
  end = second_digits != second.previous ? second_end : end;
  if constexpr (kOut) end = FixedWord(out, out_digits, steps, end);
  if (end == words) return at;  // a step too small for the grid
  std::memcpy(end, "\r\n", 2);
  first.previous = first_digits;
  second.previous = second_digits;
  if constexpr (kOut) out.previous = out_digits;
  return end + 2;
}

// Segments k to last - 1 (2 <= k < last <= segments + 1) of a CommonArc
// (kOut: with an axis out of the plane), as lines ended by CR LF at `at`,
// which has room for kSegmentRoom bytes a line and kDecimalRoom more.
// Returns one past the last line; the tracks' previous digits are those of
// the last line written. Not inlined, so its loop has the registers to
// itself.
template <bool kOut>
[[gnu::noinline]] char* CommonArcLines(SegmentTracks& tracks, const ArcPlan& plan,
                                       VertexWalk& shared_walk, bool block_delete, std::int64_t k,
                                       std::int64_t last, char* at) {
  VertexWalk walk = shared_walk;  // in registers, as the axes below
  FixedAxis first = FixedAxisOf(tracks.track[0]);
  FixedAxis second = FixedAxisOf(tracks.track[1]);
  const double first_start = tracks.track[0].start_value, first_scale = tracks.track[0].scale;
  const double second_start = tracks.track[1].start_value, second_scale = tracks.track[1].scale;
  const AxisTrack& out_track = tracks.track[kOut ? 2 : 0];
  FixedAxis out = FixedAxisOf(out_track);
  StepWords steps;
  // The share of vertex k is round(total * k / segments), halves away from
  // zero: floor((2 |total| k + segments) / (2 segments)) with total's sign,
  // kept as a quotient and a remainder that each step adds to.
  const auto segments = static_cast<std::uint64_t>(plan.segments);
  const std::uint64_t divisor = 2 * segments;
  const std::uint64_t step = kOut ? 2 * static_cast<std::uint64_t>(std::abs(out_track.total)) : 0;
  const std::uint64_t step_quotient = step / divisor, step_remainder = step % divisor;
  const std::uint64_t numerator = step * static_cast<std::uint64_t>(k) + segments;
  std::uint64_t quotient = numerator / divisor, remainder = numerator % divisor;
  const bool out_negative = out_track.total < 0;
  const std::int64_t out_start = out_track.start;
  const char prefix[5] = "/G1 ";
  const char* const prefix_from = block_delete ? prefix : prefix + 1;
  const std::size_t prefix_size = block_delete ? 3 : 2;
  const std::int64_t stop = std::min(last, plan.segments);
  for (; k < stop; ++k) {
    double plane[2];
    walk.Next(plane[0], plane[1]);
    // NearestScaledDigits below 2^51, which CommonArc checked.
    const auto first_digits =
        static_cast<std::int64_t>(NearestInteger((first_start + plane[0]) * first_scale));
    const auto second_digits =
        static_cast<std::int64_t>(NearestInteger((second_start + plane[1]) * second_scale));
    const auto share = static_cast<std::int64_t>(quotient);
    at = FixedLine<kOut>(prefix_from, prefix_size, first, second, out, steps, first_digits,
                         second_digits, out_start + (out_negative ? -share : share), at);
    if constexpr (kOut) {
      quotient += step_quotient;
      remainder += step_remainder;
      if (remainder >= divisor) {
        remainder -= divisor;
        ++quotient;
      }
    }
  }
  if (last > plan.segments) {
    at = FixedLine<kOut>(prefix_from, prefix_size, first, second, out, steps, tracks.track[0].end,
                         tracks.track[1].end, out_track.end, at);
  }
  shared_walk = walk;
  tracks.track[0].previous = first.previous;
  tracks.track[1].previous = second.previous;
  if constexpr (kOut) tracks.track[2].previous = out.previous;
  return at;
}

// Segments 2 and on, `batch` lines at a time built straight in the sink's
// room when it gives some, else each on the stack and handed to Line. False
// when a value does not fit (the lines before it are handed over).
// Built in place in the writer's buffer: no copy and no call per line.
bool FurtherSegments(const ArcMove& arc, const ArcPlan& plan, SegmentTracks& tracks,
                     VertexWalk& walk, LineSink& sink) {
  constexpr std::int64_t kBatch = 64;
  char text[kSegmentRoom + kDecimalRoom];
  const bool common = CommonArc(tracks, plan);
  for (std::int64_t k = 2; k <= plan.segments;) {
    const std::int64_t batch = std::min(plan.segments - k + 1, kBatch);
    char* const room = sink.Reserve(static_cast<std::size_t>(batch) * kSegmentRoom + kDecimalRoom);
    if (room != nullptr && common) {
      char* const end =
          tracks.count == 3
              ? CommonArcLines<true>(tracks, plan, walk, arc.block_delete, k, k + batch, room)
              : CommonArcLines<false>(tracks, plan, walk, arc.block_delete, k, k + batch, room);
      k += batch;
      sink.Commit(static_cast<std::size_t>(end - room));
      continue;
    }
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

// The axes the segments write, bit i for axis i: the plane's two and every
// one named on the line. The named flags are gathered eight at a time by
// one multiplication (see FixedDigitsOf), not tested one by one.
std::uint32_t WrittenAxes(const ArcMove& arc, const PlaneAxes& axes) {
  static_assert(kAxisCount == 10 && sizeof(bool) == 1);
  std::uint64_t first_eight = 0;
  std::memcpy(&first_eight, arc.named, 8);
  // Each flag is 0 or 1: byte i's bit lands on bit 56 + i, nothing else there.
  auto named = static_cast<std::uint32_t>((first_eight * 0x0102040810204080) >> 56);
  named |= static_cast<std::uint32_t>(arc.named[8]) << 8;
  named |= static_cast<std::uint32_t>(arc.named[9]) << 9;
  return named | std::uint32_t{1} << axes.first | std::uint32_t{1} << axes.second;
}

}  // namespace

bool WriteArcSegments(std::string_view line, const GcodeWords& words, const ArcMove& arc,
                      const ArcPlan& plan, LineSink& sink, std::string& reason) {
  SegmentTracks tracks;
  const PlaneAxes axes = AxesOf(arc.plane);
  for (std::uint32_t left = WrittenAxes(arc, axes); left != 0; left &= left - 1) {
    const int axis = __builtin_ctz(left);
    const int plane_index = axis == axes.first ? 0 : axis == axes.second ? 1 : -1;
    if (!SetUpTrack(arc, plan, axis, plane_index, tracks.track[tracks.count++])) {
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
  const char* const first_end = words.list() != nullptr
                                    ? FirstLine(line, *words.list(), axis_text, out)
                                    : FirstLine(line, words, axis_text, out);
  sink.Line({out, static_cast<std::size_t>(first_end - out)});
  if (!FurtherSegments(arc, plan, tracks, walk, sink)) {
    reason = "arc point does not fit 18 digits";
    return false;
  }
  return true;
}

}  // namespace tessaro
