#pragma once

// The lines that replace an arc line: its segments as G1 moves, written in
// the file's own modes (absolute or relative, inch or mm).

#include <string>
#include <string_view>
#include <vector>

#include "arcs/arc_segments.h"
#include "arcs/gcode_reader.h"
#include "textfile/line_sink.h"

namespace tessaro {

// Writes the segments of `arc` (read from `line`, whose words are `words`)
// planned as `plan`:
//  - the first segment is `line` itself with its motion word turned into
//    "G1" ("G1 " put before the first axis or arc word when the motion is
//    modal), its I, J, K, R, P words dropped, and its axis words replaced by
//    the first segment's end (in the place of the first axis or arc word);
//    every other byte (N, F, S, M, T words, comments, blanks) stays;
//  - each further segment is "G1" and the axis words whose written value
//    changes ('/' in front when the arc line had it), empty steps skipped;
//  - numbers are written with plan.places decimal places (more when the end
//    as written has more), in plain decimal notation. Relative axes (G91, M83)
//    write the differences of the rounded absolute offsets, so they add up to
//    the written increment exactly; axes out of the plane move on the decimal
//    grid in equal integer shares, so E totals stay exact to the last digit;
//  - the last segment ends on the written end exactly.
// False with `reason` when a number does not fit 18 digits at these places.
bool WriteArcSegments(std::string_view line, const GcodeWords& words, const ArcMove& arc,
                      const ArcPlan& plan, LineSink& sink, std::string& reason);

}  // namespace tessaro
