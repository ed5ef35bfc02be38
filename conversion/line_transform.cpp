#include "conversion/line_transform.h"

#include <cmath>
#include <cstddef>

#include "conversion/parse_single.h"
#include "conversion/text.h"

namespace tessaro {
namespace {

constexpr std::string_view kMoveMarker = "1 X";
constexpr std::string_view kWordSeparator = " ";

bool IsArcWord(std::string_view word) {
  return FindSubstring(word, "I") != 0 || FindSubstring(word, "J") != 0;
}

// Appends the words of `line` that are no arc words to `out`, one blank
// between two of them.
void AppendNonArcWords(std::string_view line, std::string& out) {
  std::size_t begin = 0;  // first byte of the word being looked at
  while (begin <= line.size()) {
    std::size_t end = line.find(' ', begin);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(begin, end - begin);
    if (!word.empty() && !IsArcWord(word)) {
      if (!out.empty()) out.push_back(' ');
      out.append(word);
    }
    begin = end + 1;
  }
}

// Turns `text` into "(" text ")" in its own buffer.
void WrapAsComment(std::string& text) {
  text.insert(text.begin(), '(');
  text.push_back(')');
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
  ReplaceOnceInPlace(out, "G02 ", "G01 ");
  ReplaceOnceInPlace(out, "G03 ", "G01 ");
  ReplaceOnceInPlace(out, "G2 ", "G1 ");
  ReplaceOnceInPlace(out, "G3 ", "G1 ");
}

float MoveDistance(XYPoint from, XYPoint to) {
  const float dx = to.X - from.X;
  const float dy = to.Y - from.Y;
  const float square_x = static_cast<float>(static_cast<double>(dx) * static_cast<double>(dx));
  const float square_y = static_cast<float>(static_cast<double>(dy) * static_cast<double>(dy));
  const double sum = static_cast<double>(square_x) + static_cast<double>(square_y);
  return static_cast<float>(std::sqrt(sum));
}

void TransformLine(std::string_view line, const ConversionOptions& options, PositionState& state,
                   std::string& out) {
  state.Current = ReadMovePoint(line);
  if (options.RemoveArcs) {
    StripArcs(line, out);
  } else {
    out.assign(line);
  }
  const float distance = MoveDistance(state.LastKept, state.Current);
  // Both comparisons are false for NaN, so a NaN threshold or distance never
  // makes a short move.
  const bool short_move = options.MinDistance > distance && distance > StandstillTolerance;
  if (!short_move) {
    state.LastKept = state.Current;
  } else if (options.RemoveShortMoves) {
    WrapAsComment(out);
  }
}

}  // namespace tessaro
