#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "numbers/units.h"
#include "rules/rule_options.h"

namespace tessaro {

// A point in millimetres, single precision on purpose: the short-move rule
// compares values rounded exactly where the rule rounds them.
struct XYPoint {
  float X = 0.0f;
  float Y = 0.0f;
  // Equal coordinates, NaN equal to NaN: NoMovePoint equals itself.
  friend bool operator==(const XYPoint& a, const XYPoint& b) {
    const auto same = [](float p, float q) { return p == q || (p != p && q != q); };
    return same(a.X, b.X) && same(a.Y, b.Y);
  }
};

// The point of a line that is not a move, or of a move in incremental mode:
// no point. Both coordinates NaN, so that every distance from or to it is NaN,
// which is never short: the line after it is never a short move.
inline constexpr XYPoint NoMovePoint{std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::quiet_NaN()};

// The float nearest to 0.00001 (bit pattern 0x3727C5AC): a line closer than
// this to the last kept point is standing still, not a short move.
inline constexpr float StandstillTolerance = 0.00001f;

// What one line leaves for the next: one instance for the life of the program,
// never reset between runs.
struct PositionState {
  XYPoint Current = NoMovePoint;  // point of the line last read
  XYPoint LastKept{0.0f, 0.0f};   // point of the last line that was not a short move
  // The program's coordinates are inches: a G20 word was the last of G20 and
  // G21, so the short-move threshold (in millimetres) is converted.
  bool Inches = false;
  // The program's moves are increments: a G91 word was the last of G90 and
  // G91. Then no move is short and no point is kept, since leaving out an
  // increment would shift everything after it.
  bool Incremental = false;
  friend bool operator==(const PositionState&, const PositionState&) = default;
};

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
// Reads only those two options and `options.MinDistance`. Updates `state`. The result is written into `out` (cleared first); reusing
// one `out` across lines means no allocation per line once it has grown to the
// longest line. `line` must not point into `out`.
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
// kMaskedLineLimit (conversion/line_scan.h) and followed by kScanWindow
// readable bytes counted from its first byte, as LineReader guarantees.
// Gives exactly TransformLine's bytes and state.
std::size_t TransformLineInto(std::string_view line, const RuleOptions& options,
                              PositionState& state, char* out);

// TransformLineInto for a run that neither removes short moves nor keeps the
// position: StripArcs of `line` followed by CR LF, into `out`; returns the
// number of bytes written. Same conditions on `line` and `out`.
std::size_t StripArcsInto(std::string_view line, char* out);

// Whether `line` is a move: its code holds "1 X" (as in "G1 X", "G01 X").
bool IsMoveLine(std::string_view line);

// The end point of a move line: X is the number after the first upper-case
// "X" of its code, Y the number after the first "Y" (0 when there is none),
// each read by ParseCoordinate (no exponent: "X1E1" is X 1). NoMovePoint for
// a line that is not a move.
XYPoint ReadMovePoint(std::string_view line);

// The short-move threshold for a program in inches (`inches`) or millimetres:
// `min_distance` / 25.4 computed in double and rounded to float once, or
// `min_distance` itself.
float ShortMoveThreshold(float min_distance, bool inches);

// The words of the line (line_code.h: code words, whole comments and a
// message's text; empty words skipped), changed as follows and joined by
// single blanks:
//  - a code word packed of letter-number pairs ("G3X1Y2I3J4", IsPackedWord)
//    loses its I and J pairs, and its G2, G3, G02, G03 pairs become G1, G01;
//  - any other code word that holds an upper-case I or J goes;
//  - of the other code words, the first that ends with "G02", "G03", "G2",
//    "G3" (ArcCommandAtEnd) becomes "G01", "G01", "G1", "G1", once for each;
//  - when either replaced an arc command, the code words that begin with K,
//    R or P (the arc's other centre offset, radius and turn count) go too,
//    and so do those pairs of packed words.
// A line whose code begins with an O word (LinuxCNC's program flow: "O100 IF
// [...]", "O<sub> CALL") holds no arc and stays as read. Writes into `out`
// (cleared first). `line` must not point into `out`.
void StripArcs(std::string_view line, std::string& out);

// The short-move rule's measure of a line whose move point is `point`
// (NoMovePoint for a line that is no move): sets state.Current to it and tells
// whether the line is a short move, its distance from state.LastKept below
// `min_distance` and above StandstillTolerance; LastKept moves to `point`
// when it is not.
bool MeasureMove(XYPoint point, float min_distance, PositionState& state);

// Planar distance, rounded where the rule rounds: dx and dy in float; each
// square computed in double and rounded to float; the sum in double; its
// square root rounded to float.
float MoveDistance(XYPoint from, XYPoint to);

}  // namespace tessaro
