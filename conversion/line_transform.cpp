#include "conversion/line_transform.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion/line_scan.h"
#include "conversion/parse_single.h"
#include "conversion/short_decimal.h"
#include "conversion/text.h"

namespace tessaro {
namespace {

constexpr std::string_view kMoveMarker = "1 X";
constexpr std::string_view kWordSeparator = " ";

// Appends the words of `line` that hold no upper-case I or J to `out`, one
// blank between two of them. Scanning each byte once here, and the four
// replacements below in one pass, instead of two FindSubstring calls per word
// and four ReplaceOnce scans, took BM_TransformLineMixed (21 lines, Release)
// from 3840 ns to 1760 ns.
std::size_t Lowest(std::uint64_t bits) {
  return static_cast<std::size_t>(std::countr_zero(bits));
}

std::uint64_t BitsBelow(std::size_t count) {
  return (std::uint64_t{1} << count) - 1;  // count < 64
}

void AppendNonArcWords(std::string_view line, std::string& out) {
  std::size_t word_begin = 0;  // first byte of the word being scanned
  bool arc_word = false;       // that word holds an I or J so far
  for (std::size_t at = 0; at <= line.size(); ++at) {
    const char c = at < line.size() ? line[at] : ' ';
    if (c == ' ') {
      if (at > word_begin && !arc_word) {
        if (!out.empty()) out.push_back(' ');
        out.append(line.substr(word_begin, at - word_begin));
      }
      word_begin = at + 1;
      arc_word = false;
    } else if (c == 'I' || c == 'J') {
      arc_word = true;
    }
  }
}

// Offsets of the digit to change for the first "G02 ", "G03 ", "G2 ", "G3 ".
struct ArcCommands {
  static constexpr std::size_t kNone = std::string::npos;
  std::size_t g02 = kNone, g03 = kNone, g2 = kNone, g3 = kNone;
};

// Notes an arc command starting with the 'G' at `at`, if it is the first of its kind.
void NoteArcCommand(const char* text, std::size_t size, std::size_t at, ArcCommands& found) {
  if (at + 2 >= size) return;
  const char d1 = text[at + 1];
  const char d2 = text[at + 2];
  if ((d1 == '2' || d1 == '3') && d2 == ' ') {
    std::size_t& first = d1 == '2' ? found.g2 : found.g3;
    if (first == ArcCommands::kNone) first = at + 1;
  } else if (d1 == '0' && (d2 == '2' || d2 == '3') && at + 3 < size && text[at + 3] == ' ') {
    std::size_t& first = d2 == '2' ? found.g02 : found.g03;
    if (first == ArcCommands::kNone) first = at + 2;
  }
}

void ApplyArcCommands(char* text, const ArcCommands& found) {
  for (std::size_t digit : {found.g02, found.g03, found.g2, found.g3}) {
    if (digit != ArcCommands::kNone) text[digit] = '1';
  }
}

// The four arc replacements "G02 "->"G01 ", "G03 "->"G01 ", "G2 "->"G1 ",
// "G3 "->"G1 ", each on its first occurrence, in one pass. Each only turns a
// '2' or '3' that follows "G" or "G0" into '1', which can neither create nor
// destroy an occurrence of another of the patterns, so the first occurrences in
// the original text are the ones the chained replacements would find.
void ReplaceArcCommands(char* text, std::size_t size) {
  ArcCommands found;
  for (std::size_t at = 0; at + 2 < size; ++at) {
    if (text[at] == 'G') NoteArcCommand(text, size, at, found);
  }
  ApplyArcCommands(text, found);
}

// The same, looking only at the 'G's whose offsets are the bits of `g`.
void ReplaceArcCommandsAt(char* text, std::size_t size, std::uint64_t g) {
  ArcCommands found;
  for (; g != 0; g &= g - 1) NoteArcCommand(text, size, Lowest(g), found);
  ApplyArcCommands(text, found);
}

// Turns `text` into "(" text ")" in its own buffer.
void WrapAsComment(std::string& text) {
  text.insert(text.begin(), '(');
  text.push_back(')');
}

// Sets state.Current to `point` and tells whether the line is a short move,
// moving LastKept when it is not. Both comparisons are false for NaN, so a NaN
// threshold or distance never makes a short move. Combined with & and a
// select rather than && and a branch: the generated file's short moves come in
// no pattern a predictor can learn.
bool MeasureMove(XYPoint point, float min_distance, PositionState& state) {
  state.Current = point;
  const float distance = MoveDistance(state.LastKept, point);
  const bool short_move = (min_distance > distance) & (distance > StandstillTolerance);
  state.LastKept = short_move ? state.LastKept : point;
  return short_move;
}

// The largest sum of squares s (as MoveDistance forms it) whose distance,
// the float nearest to the double square root of s, satisfies `holds`; -1
// when not even s = 0 does. Rounding the root twice is monotone in s, so
// `holds` (true below a bound, false above) splits the non-negative doubles in
// two, and a binary search over their bit patterns, which order like the
// values, finds the split exactly.
template <typename Predicate>
double LargestSumWhere(Predicate holds) {
  const auto distance_of = [](std::uint64_t bits) {
    return static_cast<float>(std::sqrt(std::bit_cast<double>(bits)));
  };
  constexpr std::uint64_t kInfinityBits = 0x7FF0000000000000ull;
  if (!holds(distance_of(0))) return -1.0;
  std::uint64_t low = 0, high = kInfinityBits;  // holds at low; high is past the last tested
  while (high - low > 1) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (holds(distance_of(middle))) {
      low = middle;
    } else {
      high = middle;
    }
  }
  if (holds(distance_of(kInfinityBits))) return std::bit_cast<double>(kInfinityBits);
  return std::bit_cast<double>(low);
}

// MeasureMove's decision as two comparisons of the sum of squares, without
// the square root. The root's latency sat on the chain that links each line
// to the next through LastKept (the profile put 22% of TransformLineInto on
// the instruction waiting for it); taking it out, with the inline short-decimal
// reading, brought the -a -s run over 100 MB from 350 ms to 314 ms.
struct ShortMoveBounds {
  std::uint32_t min_distance_bits = 0;  // the threshold these bounds were made for
  double below_min = -1.0;              // distance < threshold  <=>  sum <= below_min
  double standstill = 0.0;              // distance > tolerance  <=>  sum > standstill
};

const ShortMoveBounds& BoundsFor(float min_distance) {
  thread_local ShortMoveBounds bounds;
  thread_local bool made = false;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(min_distance);
  if (!made || bounds.min_distance_bits != bits) {
    bounds.min_distance_bits = bits;
    bounds.below_min = LargestSumWhere([min_distance](float d) { return d < min_distance; });
    bounds.standstill = LargestSumWhere([](float d) { return d <= StandstillTolerance; });
    made = true;
  }
  return bounds;
}

// MeasureMove through the bounds. A NaN sum fails both comparisons, as a NaN
// distance does; a NaN threshold gives below_min = -1, which no sum is under.
bool MeasureMoveByBounds(XYPoint point, const ShortMoveBounds& bounds, PositionState& state) {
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

// The rule applied word by word through the text primitives: the reference
// every faster path is tested against, and the path of long lines.
void TransformPlain(std::string_view line, const ConversionOptions& options, PositionState& state,
                    std::string& out) {
  const bool short_move = MeasureMove(ReadMovePoint(line), options.MinDistance, state);
  if (options.RemoveArcs) {
    StripArcs(line, out);
  } else {
    out.assign(line);
  }
  if (short_move && options.RemoveShortMoves) WrapAsComment(out);
}

std::string_view TrimLeadingByte(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  return text;
}

// ParseSingle of a word of a line, with its fast paths inline; `readable_end`
// is the end of the bytes that may be read.
float ReadCoordinate(std::string_view field, const char* readable_end) {
  float value = 0.0f;
  if (readable_end - field.data() >= static_cast<std::ptrdiff_t>(kDecimalLoad) &&
      ReadEightByteDecimal(field.data(), field.size(), value)) {
    return value;
  }
  return ReadShortDecimal(field, value) ? value : ParseSingle(field);
}

// ReadMovePoint from the masks: fields 2 and 3 lie after the first and the
// second blank. The line is readable for kScanWindow bytes.
XYPoint MovePointFromMasks(std::string_view line, const LineMasks& masks) {
  if (masks.marker == 0) return NoMovePoint;
  const char* const readable_end = line.data() + kScanWindow;
  std::uint64_t blanks = masks.blank;  // not 0: the marker holds a blank
  const std::size_t x_begin = Lowest(blanks) + 1;
  blanks &= blanks - 1;
  const std::size_t x_end = blanks != 0 ? Lowest(blanks) : line.size();
  const float x =
      ReadCoordinate(TrimLeadingByte(line.substr(x_begin, x_end - x_begin), 'X'), readable_end);
  if (blanks == 0) return {x, 0.0f};  // no field 3: ParseSingle of the empty text
  const std::size_t y_begin = Lowest(blanks) + 1;
  blanks &= blanks - 1;
  const std::size_t y_end = blanks != 0 ? Lowest(blanks) : line.size();
  return {
      x, ReadCoordinate(TrimLeadingByte(line.substr(y_begin, y_end - y_begin), 'Y'), readable_end)};
}

// StripArcs from the masks, into `out`; returns the length written. `line`
// is readable for kScanWindow bytes and `out` has room for as many.
std::size_t StripArcsMasked(const char* line, std::size_t size, const LineMasks& masks, char* out) {
  const std::uint64_t edges = size == 0 ? 0 : 1 | (std::uint64_t{1} << (size - 1));
  if (masks.arc == 0 && (masks.blank & ((masks.blank << 1) | edges)) == 0) {
    // No arc word, no empty word: the words are joined as they stand. The
    // fixed-size copy compiles to a few vector moves (the window is readable).
    std::memcpy(out, line, kScanWindow);
    ReplaceArcCommandsAt(out, size, masks.g);
    return size;
  }
  const std::uint64_t word_bytes = ~masks.blank & BitsBelow(size);
  std::size_t written = 0;  // bytes of `out` in use
  for (std::uint64_t starts = word_bytes & ~(word_bytes << 1); starts != 0; starts &= starts - 1) {
    const std::size_t begin = Lowest(starts);
    const std::uint64_t blanks_after = masks.blank >> begin;
    const std::size_t end = blanks_after != 0 ? begin + Lowest(blanks_after) : size;
    if ((masks.arc & BitsBelow(end) & ~BitsBelow(begin)) != 0) continue;
    if (written != 0) out[written++] = ' ';
    std::memcpy(out + written, line + begin, end - begin);
    written += end - begin;
  }
  ReplaceArcCommands(out, written);
  return written;
}

// The result of the reference path, followed by CR LF, into `out`.
std::size_t TransformIntoByReference(std::string_view line, const ConversionOptions& options,
                                     PositionState& state, char* out) {
  thread_local std::string result;
  TransformPlain(line, options, state, result);
  std::memcpy(out, result.data(), result.size());
  out[result.size()] = '\r';
  out[result.size() + 1] = '\n';
  return result.size() + 2;
}

}  // namespace

XYPoint ReadMovePoint(std::string_view line) {
  if (FindSubstring(line, kMoveMarker) == 0) return NoMovePoint;
  const float x = ParseSingle(TrimLeading(ExtractField(line, 2, kWordSeparator), "X"));
  const float y = ParseSingle(TrimLeading(ExtractField(line, 3, kWordSeparator), "Y"));
  return XYPoint{x, y};
}

void StripArcs(std::string_view line, std::string& out) {
  out.clear();
  AppendNonArcWords(line, out);
  ReplaceArcCommands(out.data(), out.size());
}

float MoveDistance(XYPoint from, XYPoint to) {
  const float dx = to.X - from.X;
  const float dy = to.Y - from.Y;
  const float square_x = static_cast<float>(static_cast<double>(dx) * static_cast<double>(dx));
  const float square_y = static_cast<float>(static_cast<double>(dy) * static_cast<double>(dy));
  const double sum = static_cast<double>(square_x) + static_cast<double>(square_y);
  return static_cast<float>(std::sqrt(sum));
}

std::size_t TransformLineInto(std::string_view line, const ConversionOptions& options,
                              PositionState& state, char* out) {
  if (ActiveLinePath() == LinePath::kReference) {
    return TransformIntoByReference(line, options, state, out);
  }
  const LineMasks masks = ScanLine(line.data(), line.size());
  const bool short_move =
      MeasureMoveByBounds(MovePointFromMasks(line, masks), BoundsFor(options.MinDistance), state);
  const bool wrap = short_move && options.RemoveShortMoves;
  out[0] = '(';  // overwritten by the line itself when it is not wrapped
  char* body = out + (wrap ? 1 : 0);
  std::size_t size = line.size();
  if (options.RemoveArcs) {
    size = StripArcsMasked(line.data(), line.size(), masks, body);
  } else {
    std::memcpy(body, line.data(), kScanWindow);  // fixed size: a few vector moves
  }
  char* end = body + size;
  if (wrap) *end++ = ')';
  end[0] = '\r';
  end[1] = '\n';
  return static_cast<std::size_t>(end + 2 - out);
}

std::size_t StripArcsInto(std::string_view line, char* out) {
  if (ActiveLinePath() == LinePath::kReference) {
    thread_local std::string result;
    StripArcs(line, result);
    std::memcpy(out, result.data(), result.size());
    out[result.size()] = '\r';
    out[result.size() + 1] = '\n';
    return result.size() + 2;
  }
  const std::size_t size =
      StripArcsMasked(line.data(), line.size(), ScanLine(line.data(), line.size()), out);
  out[size] = '\r';
  out[size + 1] = '\n';
  return size + 2;
}

void TransformLine(std::string_view line, const ConversionOptions& options, PositionState& state,
                   std::string& out) {
  if (line.size() >= kMaskedLineLimit || ActiveLinePath() == LinePath::kReference) {
    TransformPlain(line, options, state, out);
    return;
  }
  // A caller's line need not be followed by a readable window: copy it into one.
  char window[kScanWindow] = {};
  std::memcpy(window, line.data(), line.size());
  char result[kScanWindow + kTransformSlack];
  const std::size_t written = TransformLineInto({window, line.size()}, options, state, result);
  out.assign(result, written - 2);  // without CR LF
}

}  // namespace tessaro
