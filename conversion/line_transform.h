#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "conversion/conversion_options.h"

namespace tessaro {

// A point in millimetres, single precision on purpose: the short-move rule
// compares values rounded exactly where the rule rounds them.
struct XYPoint {
  float X = 0.0f;
  float Y = 0.0f;
  friend bool operator==(const XYPoint&, const XYPoint&) = default;
};

// The point of a line that is not a move: (1000, 1000).
inline constexpr XYPoint NoMovePoint{1000.0f, 1000.0f};

// The float nearest to 0.00001 (bit pattern 0x3727C5AC): a line closer than
// this to the last kept point is standing still, not a short move.
inline constexpr float StandstillTolerance = 0.00001f;

// What one line leaves for the next: one instance for the life of the program,
// never reset between runs.
struct PositionState {
  XYPoint Current = NoMovePoint;  // point of the line last read
  XYPoint LastKept{0.0f, 0.0f};   // point of the last line that was not a short move
};

// Turns one line into exactly one line: reads the move point, strips arc words
// when `options.RemoveArcs`, and wraps a short move in "(" ... ")" when
// `options.RemoveShortMoves`. Reads only those two and `options.MinDistance`.
// Updates `state`. The result is written into `out` (cleared first); reusing
// one `out` across lines means no allocation per line once it has grown to the
// longest line. `line` must not point into `out`.
void TransformLine(std::string_view line, const ConversionOptions& options, PositionState& state,
                   std::string& out);

// Bytes TransformLineInto may write beyond the line's own length: "(" and ")"
// around a short move, and CR LF.
inline constexpr std::size_t kTransformSlack = 4;

// TransformLine for the conversion run's loop, writing the result followed by
// CR LF straight to `out` (room for kScanWindow + kTransformSlack bytes, as
// it copies whole windows); returns the number of bytes written. `line` must be shorter than
// kMaskedLineLimit (conversion/line_scan.h) and followed by kScanWindow
// readable bytes counted from its first byte, as LineReader guarantees.
// Gives exactly TransformLine's bytes and state.
std::size_t TransformLineInto(std::string_view line, const ConversionOptions& options,
                              PositionState& state, char* out);

// TransformLineInto for a run that neither removes short moves nor keeps the
// position: StripArcs of `line` followed by CR LF, into `out`; returns the
// number of bytes written. Same conditions on `line` and `out`.
std::size_t StripArcsInto(std::string_view line, char* out);

// The end point of a move line, a line holding "1 X" anywhere: X from its
// second blank-separated field, Y from its third, each after every leading
// "X" (resp. "Y") is trimmed. NoMovePoint for any other line.
XYPoint ReadMovePoint(std::string_view line);

// Every word of the line (blank-separated; empty words from leading, trailing
// or repeated blanks skipped) that holds no upper-case I or J, joined by single
// blanks; then the first "G02 ", "G03 ", "G2 ", "G3 " of that become "G01 ",
// "G01 ", "G1 ", "G1 ", in this order, once each. Writes into `out` (cleared
// first). `line` must not point into `out`.
void StripArcs(std::string_view line, std::string& out);

// Planar distance, rounded where the rule rounds: dx and dy in float; each
// square computed in double and rounded to float; the sum in double; its
// square root rounded to float.
float MoveDistance(XYPoint from, XYPoint to);

}  // namespace tessaro
