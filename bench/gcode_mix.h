#pragma once

// The mixed G-code of the benchmarks, shared by gcode_generator and the tests
// that compare code paths over generated files. Deterministic: the same size,
// seed and line end give the same bytes on every machine (see mix_tools.h).
// The other kinds of generated file are in slicer_mix.h, cam_mix.h,
// cam_comments_mix.h and big_arc_mix.h (all named in mix_kinds.h).
//
// The mix, by share of lines: 30% CNC feed moves "G1 X.. Y.." (some with F),
// 8% rapids "G0 X.. Y.." or "G0 Z5", 12% arcs G2/G3/G02/G03 with I and J,
// 10% N-numbered moves, 7% comments "(...)" and "; ...", 20% 3D-printer moves
// "G1 X.. Y.. E..", 10% short moves of up to 0.17 mm around the 0.1 mm
// threshold, 3% blank lines.

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/mix_tools.h"

namespace tessaro::bench {

inline const char* const kComments[] = {
    "(Inside contour)",       "(T1 D=3 CR=0 - ZMIN=-1 - flat end mill)",
    "; layer change",         "; TYPE:External perimeter",
    "(Roughing pass 2 of 5)", ";WIDTH:0.45",
};

// The machine position the moves walk from, in thousandths of a millimetre.
struct Walk {
  std::int64_t x = 50000;
  std::int64_t y = 50000;
  std::int64_t e = 0;
  std::int64_t n = 10;
};

inline void AppendXY(std::string& out, const Walk& walk, int decimals) {
  out.append(" X");
  AppendFixed(out, walk.x, decimals);
  out.append(" Y");
  AppendFixed(out, walk.y, decimals);
}

inline void StepWalk(Walk& walk, Random& random, std::int64_t reach) {
  walk.x += random.Below(2 * reach + 1) - reach;
  walk.y += random.Below(2 * reach + 1) - reach;
  if (walk.x < 0 || walk.x > 300000) walk.x = 150000;
  if (walk.y < 0 || walk.y > 300000) walk.y = 150000;
}

// One line of a kind drawn by weight: mostly moves, as in real files.
inline void AppendLine(std::string& out, Walk& walk, Random& random) {
  const std::int64_t kind = random.Below(100);
  if (kind < 30) {  // CNC feed move
    StepWalk(walk, random, 5000);
    out.append("G1");
    AppendXY(out, walk, 3);
    if (random.Below(4) == 0) out.append(" F1200");
  } else if (kind < 38) {  // rapid
    StepWalk(walk, random, 40000);
    if (random.Below(3) == 0) {
      out.append("G0 Z5");
    } else {
      out.append("G0");
      AppendXY(out, walk, 3);
    }
  } else if (kind < 50) {  // arc with centre offsets
    StepWalk(walk, random, 5000);
    const char* const commands[] = {"G2", "G3", "G02", "G03"};
    out.append(commands[random.Below(4)]);
    AppendXY(out, walk, 3);
    out.append(" I");
    AppendFixed(out, random.Below(20001) - 10000, 3);
    out.append(" J");
    AppendFixed(out, random.Below(20001) - 10000, 3);
    if (random.Below(3) == 0) out.append(" F800");
  } else if (kind < 60) {  // numbered feed move
    StepWalk(walk, random, 5000);
    out.push_back('N');
    out.append(std::to_string(walk.n));
    walk.n += 10;
    out.append(" G1");
    AppendXY(out, walk, 3);
  } else if (kind < 67) {  // comment
    out.append(kComments[random.Below(sizeof kComments / sizeof kComments[0])]);
  } else if (kind < 87) {  // 3D printer extrusion move
    StepWalk(walk, random, 3000);
    walk.e += random.Below(500);
    out.append("G1");
    AppendXY(out, walk, 3);
    out.append(" E");
    AppendFixed(out, walk.e, 3);
  } else if (kind < 97) {  // short move near the 0.1 mm threshold
    StepWalk(walk, random, 120);
    out.append("G1");
    AppendXY(out, walk, static_cast<int>(random.Below(2)) + 2);
  } else {  // blank line
  }
}

// Appends whole lines, each ended by `eol`, until `out` has grown by at least
// `size` bytes; `random` and `walk` carry over between calls.
inline void AppendMixedLines(std::string& out, std::size_t size, Random& random, Walk& walk,
                             std::string_view eol) {
  const std::size_t target = out.size() + size;
  while (out.size() < target) {
    AppendLine(out, walk, random);
    out.append(eol);
  }
}

// The arc-heavy mix (gcode_generator --arcs), for -l: arcs whose centre and
// end agree exactly, so that every one is computable. Directions come from a
// table of integer vectors of length 65 (axes, 3-4-5 and 5-12-13 triangles),
// so centres and ends are whole micrometres with no trigonometry and the bytes
// stay the same everywhere. By share of lines: 35% CNC arcs G2/G3 with I and
// J (of them one in twenty a full circle), 10% R-form arcs, 5% helical arcs
// with Z, 30% printer arcs with relative E, 20% G1 lines with E; radii 0.5 to
// 10 mm, turns of up to 90 degrees. The file starts with
// kArcHeavyHeader.
inline constexpr std::string_view kArcHeavyHeader = "G21 G90 G17 M83\nG0 X150 Y150 Z0\n";

struct Direction {
  std::int64_t x, y;
};

// Direction i of 20, counterclockwise from +X; each has length 65.
inline Direction DirectionAt(std::int64_t i) {
  static constexpr Direction kQuadrant[] = {{65, 0}, {60, 25}, {52, 39}, {39, 52}, {25, 60}};
  Direction d = kQuadrant[i % 5];
  for (std::int64_t turn = 0; turn < (i / 5) % 4; ++turn) d = {-d.y, d.x};
  return d;
}

inline void AppendArcHeavyLine(std::string& out, Walk& walk, Random& random) {
  if (walk.x < 20000 || walk.x > 280000 || walk.y < 20000 || walk.y > 280000) {
    walk.x = walk.y = 150000;
    out.append("G0 X150 Y150");
    return;
  }
  const std::int64_t kind = random.Below(100);
  if (kind >= 80) {  // printer line
    StepWalk(walk, random, 3000);
    out.append("G1");
    AppendXY(out, walk, 3);
    out.append(" E");
    AppendFixed(out, random.Below(300), 3);
    return;
  }
  const std::int64_t k = 8 + random.Below(143);  // radius k * 65 micrometres
  const std::int64_t from = random.Below(20);
  const bool full = kind < 35 && random.Below(20) == 0;
  const std::int64_t steps = full ? 0 : 1 + random.Below(5);
  const bool ccw = random.Below(2) == 0;
  const Direction d0 = DirectionAt(from);
  const Direction d1 = DirectionAt((from + (ccw ? steps : 20 - steps)) % 20);
  const std::int64_t cx = walk.x - k * d0.x, cy = walk.y - k * d0.y;
  walk.x = cx + k * d1.x;
  walk.y = cy + k * d1.y;
  out.append(ccw ? "G3" : "G2");
  AppendXY(out, walk, 3);
  if (kind >= 35 && kind < 45) {  // radius form: at most 90 degrees, so R > 0
    out.append(" R");
    AppendFixed(out, k * 65, 3);
    return;
  }
  if (kind >= 45 && kind < 50) {  // helix
    out.append(" Z");
    AppendFixed(out, -random.Below(2000), 3);
  }
  out.append(" I");
  AppendFixed(out, -k * d0.x, 3);
  out.append(" J");
  AppendFixed(out, -k * d0.y, 3);
  if (kind >= 50) {  // printer arc
    out.append(" E");
    AppendFixed(out, 1 + random.Below(500), 3);
  } else if (random.Below(4) == 0) {
    out.append(" F900");
  }
}

inline void AppendArcHeavyLines(std::string& out, std::size_t size, Random& random, Walk& walk,
                                std::string_view eol) {
  const std::size_t target = out.size() + size;
  while (out.size() < target) {
    AppendArcHeavyLine(out, walk, random);
    out.append(eol);
  }
}

}  // namespace tessaro::bench
