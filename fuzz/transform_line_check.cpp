// fuzz_transform_line: byte 0 holds the options (bit 0 RemoveArcs, bit 1
// RemoveShortMoves, bits 2..5 pick MinDistance; pick 15 takes the next four
// bytes as the raw bits of a float). The rest are lines separated by LF, all
// transformed in order with one PositionState, so that short moves, kept
// points and non-move lines follow each other as in a file. The whole check
// runs once on every line path the processor supports (plain reference,
// scalar masks, SSE2, AVX2, AVX-512), each against the same plain model.

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/line_scan.h"
#include "conversion/line_transform.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_support.h"

namespace tessaro::fuzz {
namespace {

bool SameBits(float a, float b) {
  std::uint32_t a_bits = 0;
  std::uint32_t b_bits = 0;
  std::memcpy(&a_bits, &a, sizeof a);
  std::memcpy(&b_bits, &b, sizeof b);
  return a_bits == b_bits;
}

bool SamePoint(XYPoint a, XYPoint b) {
  return SameBits(a.X, b.X) && SameBits(a.Y, b.Y);
}

ConversionOptions OptionsFrom(ByteSource& source) {
  static const float kDistances[] = {0.1f,
                                     0.0f,
                                     -1.0f,
                                     1.0f,
                                     0.05f,
                                     StandstillTolerance,
                                     2000.0f,
                                     1e-30f,
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::denorm_min(),
                                     std::numeric_limits<float>::max(),
                                     1415.0f,
                                     10.0f};
  const std::uint8_t flags = source.Next();
  ConversionOptions options;
  options.RemoveArcs = (flags & 1) != 0;
  options.RemoveShortMoves = (flags & 2) != 0;
  const std::size_t pick = (flags >> 2) & 15;
  if (pick < std::size(kDistances)) {
    options.MinDistance = kDistances[pick];
  } else {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | source.Next();
    std::memcpy(&options.MinDistance, &bits, sizeof bits);
  }
  return options;
}

// The arc rule spelled out plainly: the words between blanks, empty ones
// skipped, those without 'I' and 'J' joined by one blank, then the first of
// each arc command replaced, in this order.
std::string ModelStripArcs(std::string_view line) {
  std::string kept;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t stop = line.find(' ', start);
    if (stop == std::string_view::npos) stop = line.size();
    const std::string_view word = line.substr(start, stop - start);
    if (!word.empty() && word.find_first_of("IJ") == std::string_view::npos) {
      if (!kept.empty()) kept.push_back(' ');
      kept.append(word);
    }
    start = stop + 1;
  }
  static constexpr std::string_view kReplacements[][2] = {
      {"G02 ", "G01 "}, {"G03 ", "G01 "}, {"G2 ", "G1 "}, {"G3 ", "G1 "}};
  for (const auto& [pattern, replacement] : kReplacements) {
    const std::size_t at = kept.find(pattern);
    if (at != std::string::npos) kept.replace(at, pattern.size(), replacement);
  }
  return kept;
}

// The shape every stripped text has, whatever the line.
void CheckStrippedShape(std::string_view text) {
  TESSARO_CHECK(text.find('I') == std::string_view::npos);
  TESSARO_CHECK(text.find('J') == std::string_view::npos);
  TESSARO_CHECK(text.find("  ") == std::string_view::npos);
  TESSARO_CHECK(text.empty() || (text.front() != ' ' && text.back() != ' '));
}

bool SameState(const PositionState& a, const PositionState& b) {
  return SamePoint(a.Current, b.Current) && SamePoint(a.LastKept, b.LastKept);
}

// TransformLineInto on a short line in a window of exactly kScanWindow bytes
// whose padding holds rule-relevant bytes (they must not matter), writing
// into exactly the room it may use: a read or write past either is an
// AddressSanitizer report. It must give TransformLine's bytes and CR LF, and
// leave the state as TransformLine did.
void CheckTransformLineInto(std::string_view line, const ConversionOptions& options,
                            PositionState& state, const std::string& expected,
                            const PositionState& expected_state) {
  if (line.size() >= kMaskedLineLimit) return;
  static constexpr std::string_view kPadding = "1 XIJG02 3 Y";
  const std::unique_ptr<char[]> window(new char[kScanWindow]);
  for (std::size_t i = 0; i < kScanWindow; ++i) window[i] = kPadding[i % kPadding.size()];
  std::memcpy(window.get(), line.data(), line.size());
  const std::unique_ptr<char[]> room(new char[kScanWindow + kTransformSlack]);
  const std::size_t written =
      TransformLineInto(std::string_view(window.get(), line.size()), options, state, room.get());
  TESSARO_CHECK(std::string_view(room.get(), written) == expected + "\r\n");
  TESSARO_CHECK(SameState(state, expected_state));
}

void CheckOneLine(std::string_view line, const ConversionOptions& options, PositionState& state,
                  PositionState& state_into, std::string& out) {
  const PositionState before = state;
  TESSARO_CHECK(SameState(state_into, before));
  TransformLine(line, options, state, out);
  CheckTransformLineInto(line, options, state_into, out, state);
  if (line.size() >= kMaskedLineLimit) state_into = state;

  // The point: always the line's own, NoMovePoint without the marker.
  const XYPoint point = ReadMovePoint(line);
  TESSARO_CHECK(SamePoint(state.Current, point));
  if (line.find("1 X") == std::string_view::npos) TESSARO_CHECK(SamePoint(point, NoMovePoint));

  // The short-move decision, with both comparisons false on NaN.
  const float distance = MoveDistance(before.LastKept, state.Current);
  const bool short_move = options.MinDistance > distance && distance > StandstillTolerance;
  if (short_move) {
    TESSARO_CHECK(SamePoint(state.LastKept, before.LastKept));
  } else {
    TESSARO_CHECK(SamePoint(state.LastKept, state.Current));
  }

  const std::string base = options.RemoveArcs ? ModelStripArcs(line) : std::string(line);
  if (options.RemoveArcs) CheckStrippedShape(base);
  const bool wrapped = short_move && options.RemoveShortMoves;
  TESSARO_CHECK(out.size() <= line.size() + 2);
  TESSARO_CHECK(out == (wrapped ? "(" + base + ")" : base));
}

// Every line path this processor runs, the plain reference first.
constexpr LinePath kLinePaths[] = {LinePath::kReference, LinePath::kScalar, LinePath::kSse2,
                                   LinePath::kAvx2, LinePath::kAvx512};

void CheckLines(std::string_view lines, const ConversionOptions& options) {
  PositionState state;
  PositionState state_into;  // the same lines through TransformLineInto
  std::string out;
  for (;;) {
    const std::size_t end = lines.find('\n');
    CheckOneLine(lines.substr(0, end), options, state, state_into, out);
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
}

}  // namespace

int CheckTransformLine(const std::uint8_t* data, std::size_t size) {
  ByteSource source(data, size);
  const ConversionOptions options = OptionsFrom(source);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view lines = text.substr(source.Consumed());
  const LinePath active = ActiveLinePath();
  for (const LinePath path : kLinePaths) {
    if (!ForceLinePath(path)) continue;
    CheckLines(lines, options);
  }
  TESSARO_CHECK(ForceLinePath(active));
  return 0;
}

}  // namespace tessaro::fuzz
