#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "rules/rule_options.h"
#include "rules/short_move.h"
#include "rules/strip_arcs.h"

namespace tessaro {

// Turns one line into exactly one line. The rules read and change only the
// code of the line, never its comments or a message's text (line_code.h):
//  - a G20 or G21 word switches the short-move threshold to inches or back, a
//    G90 or G91 word the distance mode (IsUnitsWord, IsDistanceWord), before
//    the line is measured;
//  - the move point is read (ReadMovePoint; NoMovePoint in incremental mode)
//    and measured from the last kept point (MoveDistance); the line is a short
//    move when the distance is below the threshold and above
//    StandstillTolerance; LastKept follows every line that is not a short
//    move, so after a line that is no move there is no point to measure from;
//  - with `options.RemoveArcs` the arc words go (StripArcs);
//  - with `options.RemoveShortMoves` a short move that is a move line and
//    holds no Z in its code is written as a comment: "(" ... ")", or ";" in
//    front when it already holds a parenthesis (comments do not nest).
// Reads only those two options and `options.MinDistance`. Updates `state`. The result is written
// into `out` (cleared first); reusing one `out` across lines means no allocation per line once it
// has grown to the longest line. `line` must not point into `out`.
void TransformLine(std::string_view line, const RuleOptions& options, PositionState& state,
                   std::string& out);

// Bytes TransformLineInto may write beyond the line's own length. Removing
// arcs puts a blank between a comment and the code beside it ("X1(c)Y2"
// becomes "X1 (c) Y2"): a line shorter than 64 bytes has at most 43 words
// (two in every three bytes, as in "a()a()"), so at most 42 blanks are added;
// then "(" and ")" around a short move, and CR LF.
inline constexpr std::size_t kTransformSlack = 42 + 2 + 2;

// TransformLine for the conversion run's loop, writing the result followed by
// CR LF straight to `out` (room for kScanWindow + kTransformSlack bytes, as
// it copies whole windows); returns the number of bytes written. `line` must be shorter than
// kMaskedLineLimit (line_scan.h) and followed by kScanWindow
// readable bytes counted from its first byte, as LineReader guarantees.
// Gives exactly TransformLine's bytes and state.
std::size_t TransformLineInto(std::string_view line, const RuleOptions& options,
                              PositionState& state, char* out);

// TransformLineInto for a run that neither removes short moves nor keeps the
// position: StripArcs of `line` followed by CR LF, into `out`; returns the
// number of bytes written. Same conditions on `line` and `out`.
std::size_t StripArcsInto(std::string_view line, char* out);

// The end point of a move line: X is the number after the first upper-case
// "X" of its code, Y the number after the first "Y" (0 when there is none),
// each read by ParseCoordinate (no exponent: "X1E1" is X 1). NoMovePoint for
// a line that is not a move.
XYPoint ReadMovePoint(std::string_view line);

}  // namespace tessaro
