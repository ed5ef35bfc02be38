#pragma once

// The arc-heavy mix with large radii (gcode_generator --big-arcs), for -l
// where each arc becomes many segments: at 0.01 mm a quarter circle of 60 mm
// radius is about 43 segments, one of 2 mm about 8. Every arc's centre and
// end agree exactly, as in the --arcs mix (gcode_mix.h): directions come from
// its table of integer vectors of length 65, and radii are whole multiples of
// 65 micrometres.
//
// By share of lines: 30% CNC pocket arcs G2/G3 X Y I J (one in twenty a full
// circle, one in ten with F), 10% R-form arcs, 8% helical ramps G2/G3 X Y Z
// I J (half of them full turns) going down 0.1 to 1 mm each, 30% printer arcs
// G2/G3 X Y I J E with relative E (one in eight with F), 22% G1 lines (half
// of them printer lines with E). Radii: seven in ten 0.5 to 10 mm, three in
// ten 10 to 60 mm (the corpus's CamBam and PrusaSlicer arc files both have
// about 30% over 10 mm: communicator 32%, testgeometry 29%; their medians 2.7
// and 1.4 mm), helices 2 to 30 mm; turns of one to four of the twenty
// directions (14 to 72 degrees; those files' medians are 13 and 23 degrees).
// CNC lines write three places ("X312.455"), printer lines as slicers do
// ("X312.455", "I-.65", "E.09512"). The file starts with kBigArcHeader; a
// rapid takes the walk back to X300 Y300 when it leaves X and Y 100 to 500 mm.

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/gcode_mix.h"
#include "bench/mix_tools.h"

namespace tessaro::bench {

inline constexpr std::string_view kBigArcHeader = "G21 G90 G17 M83\nG0 X300 Y300 Z0\nG1 F1500\n";

class BigArcMix {
 public:
  explicit BigArcMix(std::uint64_t seed) : random_(seed) {}

  // Appends whole lines, each ended by `eol`, until `out` has grown by at
  // least `size` bytes: kBigArcHeader first (counted in the size, but at
  // least one line follows it), each call going on where the last stopped.
  void Append(std::string& out, std::size_t size, std::string_view eol) {
    const std::size_t target = out.size() + size;
    if (!started_) {
      for (char c : kBigArcHeader) {
        if (c == '\n') {
          out.append(eol);
        } else {
          out.push_back(c);
        }
      }
      started_ = true;
    }
    do {
      Line(out);
      out.append(eol);
    } while (out.size() < target);
  }

 private:
  void Line(std::string& out) {
    if (x_ < 100000 || x_ > 500000 || y_ < 100000 || y_ > 500000) {
      x_ = y_ = 300000;
      out.append("G0 X300 Y300");
      return;
    }
    const std::int64_t kind = random_.Below(100);
    if (kind < 30) {
      Arc(out, Radius(), random_.OneIn(20), false, false);
    } else if (kind < 40) {
      RArc(out);
    } else if (kind < 48) {
      Helix(out);
    } else if (kind < 78) {
      Arc(out, Radius(), false, true, random_.OneIn(8));
    } else {
      Straight(out, kind < 89);
    }
  }

  // A radius in units of 65 micrometres: 0.5 to 10 mm, or one in three and
  // a third 10 to 60 mm.
  std::int64_t Radius() {
    return random_.Below(10) < 7 ? random_.Between(8, 153) : random_.Between(154, 923);
  }

  // The arc's end from the current point around a centre `k` * 65 um away in
  // direction `from` + 10 (so the current point lies in direction `from`),
  // turned `steps` of the twenty directions; sets the walk to the end and
  // returns the centre offset from the start.
  Direction Turn(std::int64_t k, std::int64_t from, std::int64_t steps, bool ccw) {
    const Direction d0 = DirectionAt(from);
    const Direction d1 = DirectionAt((from + (ccw ? steps : 20 - steps)) % 20);
    const std::int64_t cx = x_ - k * d0.x, cy = y_ - k * d0.y;
    x_ = cx + k * d1.x;
    y_ = cy + k * d1.y;
    return {-k * d0.x, -k * d0.y};
  }

  // Direction i's angle from +X in thousandths of a degree.
  static std::int64_t AngleAt(std::int64_t i) {
    static constexpr std::int64_t kQuadrant[] = {0, 22620, 36870, 53130, 67380};
    return (i / 5) % 4 * 90000 + kQuadrant[i % 5];
  }

  void Number(std::string& out, char letter, std::int64_t micrometres, bool printer) {
    out.push_back(' ');
    out.push_back(letter);
    if (printer) {
      AppendDecimal(out, micrometres, 3, NumberStyle::kNoLeadZero);
    } else {
      AppendFixed(out, micrometres, 3);
    }
  }

  // G2/G3 X Y I J with radius `k` * 65 um: one to four directions round, or
  // a full circle; a printer arc with E for its length, F when `feed`.
  void Arc(std::string& out, std::int64_t k, bool full, bool printer, bool feed) {
    const std::int64_t from = random_.Below(20);
    const std::int64_t steps = full ? 0 : random_.Between(1, 4);
    const bool ccw = random_.OneIn(2);
    const Direction centre = Turn(k, from, steps, ccw);
    out.append(ccw ? "G3" : "G2");
    Number(out, 'X', x_, printer);
    Number(out, 'Y', y_, printer);
    Number(out, 'I', centre.x, printer);
    Number(out, 'J', centre.y, printer);
    if (printer) {
      const std::int64_t to = (from + (ccw ? steps : 20 - steps)) % 20;
      std::int64_t sweep = ccw ? AngleAt(to) - AngleAt(from) : AngleAt(from) - AngleAt(to);
      if (sweep <= 0) sweep += 360000;
      // length in um = radius * sweep in radians; E = length * 0.0333 (a 0.4 x 0.2 mm
      // line from 1.75 mm filament), in 1e-5 mm
      const std::int64_t length = k * 65 * sweep * 314159 / (180000LL * 100000);
      out.append(" E");
      AppendDecimal(out, length * 333 / 100, 5, NumberStyle::kNoLeadZero);
      if (feed) out.append(" F").append(std::to_string(random_.Between(12, 60) * 100));
    } else if (random_.OneIn(10)) {
      out.append(" F").append(std::to_string(random_.Between(4, 30) * 100));
    }
  }

  // G2/G3 X Y R of at most a quarter turn, so R is positive.
  void RArc(std::string& out) {
    const std::int64_t k = Radius();
    const bool ccw = random_.OneIn(2);
    Turn(k, random_.Below(20), random_.Between(1, 4), ccw);
    out.append(ccw ? "G3" : "G2");
    Number(out, 'X', x_, false);
    Number(out, 'Y', y_, false);
    Number(out, 'R', k * 65, false);
  }

  // A helical ramp: a full turn, or one to four directions round, going
  // down 0.1 to 1 mm; below 20 mm deep a rapid back to Z0 instead.
  void Helix(std::string& out) {
    if (z_ < -20000) {
      z_ = 0;
      out.append("G0 Z0");
      return;
    }
    const std::int64_t k = random_.Between(31, 461);
    const bool ccw = random_.OneIn(2);
    const Direction centre =
        Turn(k, random_.Below(20), random_.OneIn(2) ? 0 : random_.Between(1, 4), ccw);
    z_ -= random_.Between(100, 1000);
    out.append(ccw ? "G3" : "G2");
    Number(out, 'X', x_, false);
    Number(out, 'Y', y_, false);
    Number(out, 'Z', z_, false);
    Number(out, 'I', centre.x, false);
    Number(out, 'J', centre.y, false);
  }

  // G1 of up to 10 mm along each axis: a printer line with E, or a CNC line
  // with F one in four times.
  void Straight(std::string& out, bool printer) {
    const std::int64_t x = x_, y = y_;
    x_ += random_.Between(-10000, 10000);
    y_ += random_.Between(-10000, 10000);
    out.append("G1");
    Number(out, 'X', x_, printer);
    Number(out, 'Y', y_, printer);
    if (printer) {
      out.append(" E");
      AppendDecimal(out, Distance({x, y}, {x_, y_}) * 333 / 100, 5, NumberStyle::kNoLeadZero);
    } else if (random_.OneIn(4)) {
      out.append(" F").append(std::to_string(random_.Between(4, 30) * 100));
    }
  }

  Random random_;
  bool started_ = false;
  std::int64_t x_ = 300000, y_ = 300000, z_ = 0;  // micrometres
};

}  // namespace tessaro::bench
