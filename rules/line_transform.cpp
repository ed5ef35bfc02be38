#include "rules/line_transform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numbers/parse_single.h"
#include "numbers/short_decimal.h"
#include "rules/find_substring.h"
#include "rules/line_code.h"
#include "rules/line_scan.h"
#include "rules/long_line.h"
#include "rules/masked_rules.h"
#include "textfile/string_and_writer_sinks.h"

namespace tessaro {
namespace {

using masked_rules::EndLine;
using masked_rules::FollowModeWord;
using masked_rules::NeedsSemicolonComment;

constexpr std::string_view kMoveMarker = "1 X";

void WrapAsComment(std::string& text) {
  if (NeedsSemicolonComment(text.data(), text.size())) {
    text.insert(text.begin(), ';');
    return;
  }
  text.insert(text.begin(), '(');
  text.push_back(')');
}

// The code of `line`, in a buffer reused from line to line.
std::string_view CodeOf(std::string_view line) {
  thread_local std::string code;
  code.clear();
  AppendCode(line, code);
  return code;
}

float NumberAfterLetter(std::string_view code, char letter) {
  const std::size_t at = code.find(letter);
  return at == std::string_view::npos ? 0.0f : ParseCoordinate(code.substr(at + 1));
}

// The rule applied word by word, on the code read out of the line: the reference
// every faster path is tested against, and the path of long lines and of
// lines whose comments sit between pieces of code.
void TransformPlain(std::string_view line, const RuleOptions& options, PositionState& state,
                    std::string& out) {
  ForEachWord(line, [&state](const LineWord& word) {
    if (!word.comment) FollowModeWord(word.text, state);
  });
  const std::string_view code = CodeOf(line);
  const bool move = FindSubstring(code, kMoveMarker) != 0;
  const XYPoint point = move && !state.Incremental
                            ? XYPoint{NumberAfterLetter(code, 'X'), NumberAfterLetter(code, 'Y')}
                            : NoMovePoint;
  const bool short_move =
      MeasureMove(point, ShortMoveThreshold(options.MinDistance, state.Inches), state);
  // A plunge or a lift (Z) is never dropped, nor is a line that is no move.
  const bool wrap =
      short_move && options.RemoveShortMoves && move && code.find('Z') == std::string_view::npos;
  if (options.RemoveArcs) {
    StripArcs(line, out);
  } else {
    out.assign(line);
  }
  if (wrap) WrapAsComment(out);
}

// The result of the reference path, followed by CR LF, into `out`.
std::size_t TransformIntoByReference(std::string_view line, const RuleOptions& options,
                                     PositionState& state, char* out) {
  thread_local std::string result;
  TransformPlain(line, options, state, result);
  std::memcpy(out, result.data(), result.size());
  return EndLine(out, result.size());
}

// StripArcs of `line` followed by CR LF, into `out`, on the reference path.
std::size_t StripIntoByReference(std::string_view line, char* out) {
  return EndLine(out, masked_rules::StripArcsByWords(line.data(), line.size(), out));
}

}  // namespace

XYPoint ReadMovePoint(std::string_view line) {
  const std::string_view code = CodeOf(line);
  if (FindSubstring(code, kMoveMarker) == 0) return NoMovePoint;
  return XYPoint{NumberAfterLetter(code, 'X'), NumberAfterLetter(code, 'Y')};
}

std::size_t TransformLineInto(std::string_view line, const RuleOptions& options,
                              PositionState& state, char* out) {
  if (ActiveLinePath() == LinePath::kReference) {
    return TransformIntoByReference(line, options, state, out);
  }
  const LineMasks masks = ScanLine(line.data(), line.size());
  if (masks.needs_words) return TransformIntoByReference(line, options, state, out);
  return masked_rules::TransformMasked(line, masks, masked_rules::RulesFor(options), state, out);
}

std::size_t StripArcsInto(std::string_view line, char* out) {
  if (ActiveLinePath() == LinePath::kReference) return StripIntoByReference(line, out);
  const LineMasks masks = ScanLine(line.data(), line.size());
  if (masks.needs_words) return StripIntoByReference(line, out);
  return EndLine(out, masked_rules::StripArcsMasked(line.data(), line.size(), masks, out));
}

void TransformLine(std::string_view line, const RuleOptions& options, PositionState& state,
                   std::string& out) {
  if (ActiveLinePath() == LinePath::kReference) {
    TransformPlain(line, options, state, out);
    return;
  }
  if (line.size() >= kMaskedLineLimit) {
    out.clear();
    StringSink sink(out);
    TransformLongLine(line, options, state, sink);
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
