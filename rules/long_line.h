#pragma once

// The line rules for a line of any length, in passes over the line itself:
// no copy of its code, no list of its words, and the result handed out in
// pieces as it is made. A line of megabytes (a program written on one line,
// a file with no line ends) costs no memory beyond its own bytes, where the
// reference path's word list and code copy grow with the line.

#include <string>
#include <string_view>

#include "rules/rule_options.h"
#include "rules/short_move.h"
#include "textfile/line_sink.h"

namespace tessaro {

// TransformLine's result for `line` (any length), without CR LF, handed to
// `sink`: the same bytes, and the same changes to `state`. Allocates nothing
// that grows with the line, except when the number after the code's first X
// or Y runs across a comment ("X1(a)2"): then that number's text is copied.
// `line` must not point into what `sink` writes to.
void TransformLongLine(std::string_view line, const RuleOptions& options, PositionState& state,
                       LineSink& sink);

// StripArcs's result for `line` (any length), handed to `sink`; allocates
// nothing. `line` must not point into what `sink` writes to.
void StripArcsLong(std::string_view line, LineSink& sink);

}  // namespace tessaro
