#pragma once

// The line rules split between two threads. What a line's output owes to the
// line alone (its byte classes, its move point, its code with the arc words
// stripped) is prepared for a run of lines on one thread (PrepareLines); what
// it owes to the lines before it (the units and distance modes, the last kept
// point, and so whether a short move becomes a comment) is joined on the
// other, line by line in order (JoinPreparedLines). Together they write
// exactly the bytes, and leave exactly the state, of WalkLines with
// WalkRules::kTracked.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/rule_options.h"
#include "rules/short_move.h"

namespace tessaro {

// One line as PrepareLines leaves it.
struct PreparedLine {
  enum Kind : std::uint8_t {
    kMove = 1,    // a move line ("1 X" in its code): `point` holds its X and Y
    kInText = 2,  // its body is the line itself (arcs are kept)
    kWhole = 4,   // the masks do not describe it: converted whole from the text
  };
  static constexpr std::int8_t kModeKept = -1;

  XYPoint point;               // of a kMove line; unset otherwise
  std::uint32_t line = 0;      // its first byte in the text
  std::uint32_t body = 0;      // its body's first byte in the bodies (kInText: `line`)
  std::uint32_t size = 0;      // its body's bytes, no terminator (kWhole: the line's)
  std::uint8_t code_size = 0;  // bytes of the line's code, before any comment
  std::uint8_t kind = 0;       // Kind bits
  // What its G20/G21 and G90/G91 words leave: 1 for inches (incremental), 0
  // for millimetres (absolute), kModeKept when it holds none.
  std::int8_t inches = kModeKept;
  std::int8_t incremental = kModeKept;
};

// What PrepareLines did.
struct PreparedRun {
  std::size_t read = 0;        // bytes of the text consumed: whole lines with their terminators
  std::size_t lines = 0;       // PreparedLine records written
  std::size_t body_bytes = 0;  // bytes of `bodies` in use
};

// Bytes of room in `bodies` PrepareLines needs for one more line.
std::size_t PreparedBodyRoom();

// Prepares the lines at the start of `text` into `lines` (room for
// `capacity`) and `bodies` (room for `room` bytes), for JoinPreparedLines.
// `text` is as WalkLines takes it: whole lines, each followed by its
// terminator, never ending between a CR and its LF, with kScanWindow readable
// bytes after it. Stops at the text's end, when `capacity` lines are
// prepared, when fewer than PreparedBodyRoom() bytes of room are left, or
// before a line that ends 2^32 bytes or more into the text. A line of
// kMaskedLineLimit bytes or more is recorded kWhole, never read past its end.
// Reads nothing but `text`; writes nothing but `lines` and `bodies`; does
// not allocate. Must not be called while LinePath::kReference is active.
PreparedRun PrepareLines(std::string_view text, const RuleOptions& options, PreparedLine* lines,
                         std::size_t capacity, char* bodies, std::size_t room);

// What JoinPreparedLines did.
struct JoinedLines {
  std::size_t lines = 0;    // prepared lines written, each followed by CR LF
  std::size_t written = 0;  // bytes written to `out`
};

// Writes `count` lines prepared from `text` into `bodies` to `out` (room for
// `room` bytes), in order, following `state` from line to line as
// TransformLineInto does. Stops after the last line, when fewer than
// kWalkLineRoom bytes of room are left, or before a kWhole line of
// kMaskedLineLimit bytes or more, which the caller converts alone (from
// lines[joined.lines].line and .size) before it joins the rest.
JoinedLines JoinPreparedLines(const PreparedLine* lines, std::size_t count, std::string_view text,
                              const char* bodies, const RuleOptions& options, PositionState& state,
                              char* out, std::size_t room);

}  // namespace tessaro
