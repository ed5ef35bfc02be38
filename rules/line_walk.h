#pragma once

// The run's inner loop: a buffered run of whole lines converted in one pass.
// Each line's 64-byte window is classified once, and the same masks give both
// where the line ends and what the rules need to know about it; the loop is
// built for each instruction set, so the rules compile into it.

#include <cstddef>
#include <string_view>

#include "rules/line_scan.h"
#include "rules/line_transform.h"
#include "rules/rule_options.h"

namespace tessaro {

// What WalkLines did.
struct WalkedLines {
  std::size_t read = 0;     // bytes of the text consumed: whole lines with their terminators
  std::size_t written = 0;  // bytes written to `out`
  std::size_t lines = 0;    // lines converted, each written followed by CR LF
};

// Which rules the walk applies.
enum class WalkRules {
  kTracked,    // TransformLineInto: every rule, the state updated line by line
  kStripOnly,  // StripArcsInto: arc words only, the state not read
};

// Bytes of room WalkLines needs for one more line.
inline constexpr std::size_t kWalkLineRoom = kScanWindow + kTransformSlack;

// Converts the lines at the start of `text` into `out` (room for `room`
// bytes), each exactly as TransformLineInto (or StripArcsInto) would, in
// order. `text` is whole lines, each followed by its terminator (LF, CR,
// CR LF or NUL), and never ending between a CR and its LF; kScanWindow
// readable bytes follow it (LineReader's TakeBufferedText). A line's bytes
// >= 0x80 (well-formed UTF-8 there) are copied as they stand in a comment at
// its end; one in its code sends the line word by word, as TransformLineInto does. Stops at the
// text's end, before a line of kMaskedLineLimit bytes or more (the caller converts that one alone),
// or when fewer than kWalkLineRoom bytes of room are left. Must not be called while
// LinePath::kReference is active.
WalkedLines WalkLines(std::string_view text, const RuleOptions& options, WalkRules rules,
                      PositionState& state, char* out, std::size_t room);

}  // namespace tessaro
