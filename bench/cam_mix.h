#pragma once

// CNC mill output of a CAM post-processor for the benchmarks
// (gcode_generator --cam): operation after operation on a 300 x 200 mm plate
// (X -290..-10, Y -190..0), each named by a "(...)" comment in German with
// UTF-8 letters ("(Kontur außen – Schlichten)"), sometimes after a tool
// change, a setting line that holds X words without being a move (G10 L2 P1
// X.., M201 X.., G11 X..), and with N numbers or tabs between words in some
// operations. The operations: contours (rounded rectangles at whole
// millimetres, in depth passes, corners as G2/G3 X Y I J arcs or chords),
// pockets (back-and-forth lines), engraving (2D curves of chords from 0.025
// to 0.37 mm, so many moves are shorter than 0.1 mm), 3D finishing (the same
// curves with a Z word on every line) and drilling cycles (G81 X.., then
// lines of X Y alone, G80).
//
// Numbers as such posts write them: six places (X-123.456789, Z-1.500000),
// a whole number ending in its point (X0., Z5., F1200.), and now and then
// the float residue of a whole millimetre (X-248.999990, Y-0.000010). All
// lengths are whole nanometres; deterministic as described in mix_tools.h.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/mix_tools.h"

namespace tessaro::bench {

class CamMix {
 public:
  explicit CamMix(std::uint64_t seed) : random_(seed) {}

  // Appends whole lines, each ended by `eol`, until `out` has grown by at
  // least `size` bytes: the program start first, then operations, each call
  // going on where the last one stopped.
  void Append(std::string& out, std::size_t size, std::string_view eol) {
    pending_.AppendTo(
        out, size, eol, [this] { Header(); }, [this] { Operation(); });
  }

 private:
  static constexpr std::int64_t kMm = 1000000;  // nanometres
  static constexpr std::int64_t kSafeZ = 5 * kMm;

  std::string& Text() { return pending_.Text(); }

  // A line is Begin, then words, then End: Begin writes the N word in
  // numbered operations and picks the line's separator (a tab in one line of
  // three in tabbed operations).
  void Begin() {
    separator_ = tabbed_ && random_.OneIn(3) ? '\t' : ' ';
    first_word_ = true;
    if (numbered_) {
      Integer('N', n_);
      n_ += 5;
    }
  }
  void Word(std::string_view word) {
    if (!first_word_) Text().push_back(separator_);
    first_word_ = false;
    Text().append(word);
  }
  void Integer(char letter, std::int64_t value) {
    if (!first_word_) Text().push_back(separator_);
    first_word_ = false;
    Text().push_back(letter);
    Text().append(std::to_string(value));
  }
  void Axis(char letter, std::int64_t nanometres) {
    if (!first_word_) Text().push_back(separator_);
    first_word_ = false;
    Text().push_back(letter);
    AppendDecimal(Text(), nanometres, 6, NumberStyle::kWholePoint);
  }
  void Feed(std::int64_t mm_per_minute) { Axis('F', mm_per_minute * kMm); }
  void End() { Text().push_back('\n'); }

  // A whole millimetre, or one in four times its float residue of 1 or 10 nm.
  std::int64_t Whole(std::int64_t millimetres) {
    static constexpr std::int64_t kResidue[] = {-10, 10, -1, 1};
    return millimetres * kMm + (random_.OneIn(4) ? kResidue[random_.Below(4)] : 0);
  }

  void Header() {
    Text().append(
        "%\n"
        "O1001 (Gehäusedeckel – Seite A)\n"
        "(Erstellt vom CAM-Postprozessor, Maßeinheit mm)\n"
        "(Werkstück: AlMg4,5Mn 300 × 200 × 25 mm, Nullpunkt oben links)\n"
        "G90 G94 G17 G21\n"
        "G54\n");
  }

  // One operation: its name, now and then a tool change or a setting line,
  // the cut, and the retract to the safe height.
  void Operation() {
    numbered_ = random_.OneIn(3);
    tabbed_ = random_.OneIn(2);
    const std::int64_t kind = random_.Below(100);
    const bool two = random_.OneIn(2);
    const std::string_view name =
        kind < 40
            ? (two ? "(Kontur außen – Schlichten)" : "(Kontur innen – Schruppen, Aufmaß 0,2 mm)")
        : kind < 60 ? (two ? "(Gravur „Typenschild“ – 0,2 mm tief)" : "(Fase 45° – Kanten brechen)")
        : kind < 75 ? "(3D-Schlichten – Kugelfräser R3)"
        : kind < 90 ? (two ? "(Tasche Ø12 – Schruppen)" : "(Planen – Zustellung 0,5 mm)")
                    : "(Bohren Ø6,8 – Gewinde M8 vorbohren)";
    Text().append(name).append("\n");
    if (random_.OneIn(3)) ToolChange();
    if (random_.OneIn(8)) SettingLine();
    if (kind < 40) {
      Contour();
    } else if (kind < 60) {
      Curves(false);
    } else if (kind < 75) {
      Curves(true);
    } else if (kind < 90) {
      Pocket();
    } else {
      Drill();
    }
    Rapid(false, {}, kSafeZ);
  }

  void ToolChange() {
    static constexpr std::string_view kTools[] = {
        "(T1 D=10. CR=0. – Schaftfräser VHM Ø10, 3 Schneiden)", "(T3 D=6. CR=3. – Kugelfräser Ø6)",
        "(T5 D=6.8 – Spiralbohrer HSS-Co, 118°)", "(T7 D=3. – Gravierstichel 30°, Spitze 0,1 mm)"};
    const std::int64_t tool = random_.Below(4);
    Text().append(kTools[tool]).append("\n");
    Begin();
    Integer('T', tool * 2 + 1);
    Word("M6");
    End();
    Begin();
    Integer('S', random_.Between(40, 240) * 100);
    Word("M3");
    End();
    Begin();
    Word("G43");
    Axis('Z', 15 * kMm);
    Integer('H', tool * 2 + 1);
    End();
    Begin();
    Word("M8");
    End();
  }

  // A line with X words that moves nothing: a work offset, axis limits.
  void SettingLine() {
    Begin();
    const std::int64_t kind = random_.Below(3);
    if (kind == 0) {
      Word("G10");
      Word("L2");
      Word("P1");
      Axis('X', Whole(-300));
      Axis('Y', Whole(-200));
      Axis('Z', -25400000);
    } else if (kind == 1) {
      Word("M201");
      Axis('X', 800 * kMm);
      Axis('Y', 800 * kMm);
      Axis('Z', 300 * kMm);
    } else {
      Word("G11");
      Axis('X', random_.Between(-2000, 2000) * 1000);
      Axis('Y', random_.Between(-2000, 2000) * 1000);
    }
    End();
  }

  // G0 to `to` (with_xy) or to height `z`.
  void Rapid(bool with_xy, Point to, std::int64_t z) {
    Begin();
    Word("G0");
    if (with_xy) {
      Axis('X', to.x);
      Axis('Y', to.y);
      at_ = to;
    } else {
      Axis('Z', z);
    }
    End();
  }

  // Above `start` at the safe height, then down to `depth` at plunge feed.
  void Approach(Point start, std::int64_t depth) {
    Rapid(true, start, 0);
    Rapid(false, {}, kSafeZ);
    Plunge(depth);
  }
  void Plunge(std::int64_t depth) {
    Begin();
    Word("G1");
    Axis('Z', depth);
    Feed(random_.Between(1, 6) * 100);
    End();
  }

  void LineTo(Point to, bool feed) {
    Begin();
    Word("G1");
    Axis('X', to.x);
    Axis('Y', to.y);
    if (feed) Feed(random_.Between(4, 30) * 100);
    End();
    at_ = to;
  }

  // A quarter circle from `from_step` to `to_step` (of 256, 64 apart): an
  // arc move, or one in four times chords of 0.02 to 0.4 mm.
  void Corner(Point centre, std::int64_t radius, std::int64_t from_step, std::int64_t to_step) {
    if (random_.OneIn(4)) {
      const std::int64_t chord = random_.Between(20000, 400000);
      std::int64_t chords = 1;
      while (chords < 64 && radius * 157 / 100 / (chords * 2) >= chord) chords *= 2;
      for (std::int64_t k = 1; k <= chords; ++k) {
        LineTo(OnCircle(centre, radius, from_step + (to_step - from_step) * k / chords), false);
      }
      return;
    }
    const Point to = OnCircle(centre, radius, to_step);
    Begin();
    Word(to_step > from_step ? "G3" : "G2");
    Axis('X', to.x);
    Axis('Y', to.y);
    Axis('I', centre.x - at_.x);
    Axis('J', centre.y - at_.y);
    End();
    at_ = to;
  }

  // A rounded rectangle at whole millimetres, one in four touching Y0, cut
  // in one to three depth passes, counterclockwise or clockwise.
  void Contour() {
    const std::int64_t hx = random_.Between(10, 40), hy = random_.Between(10, 40);
    const std::int64_t cx = random_.Between(-250, -50);
    const std::int64_t cy = random_.OneIn(4) ? -hy : random_.Between(-150, -50);
    const std::int64_t r = std::min({random_.Between(1, 20) * kMm / 2, hx * kMm, hy * kMm});
    const Point corners[] = {{Whole(cx + hx) - r, Whole(cy - hy) + r},
                             {Whole(cx + hx) - r, Whole(cy + hy) - r},
                             {Whole(cx - hx) + r, Whole(cy + hy) - r},
                             {Whole(cx - hx) + r, Whole(cy - hy) + r}};
    const std::int64_t first_step[] = {192, 0, 64, 128};
    const Point start = OnCircle(corners[3], r, 192);
    const bool ccw = random_.OneIn(2);
    const std::int64_t step_depth = random_.Between(1, 3) * kMm / 2;
    Approach(start, -step_depth);
    for (std::int64_t pass = 1, passes = random_.Between(1, 3); pass <= passes; ++pass) {
      if (pass > 1) Plunge(-pass * step_depth);
      for (int k = 0; k < 4; ++k) {
        const int side = ccw ? k : 3 - k;
        if (ccw) {
          LineTo(OnCircle(corners[side], r, first_step[side]), k == 0);
          Corner(corners[side], r, first_step[side], first_step[side] + 64);
        } else {
          Corner(corners[side], r, first_step[side] + 64, first_step[side]);
          LineTo(side == 0 ? start : OnCircle(corners[side - 1], r, first_step[side - 1] + 64),
                 false);
        }
      }
    }
  }

  // Back-and-forth lines 1 to 3 mm apart over a rectangle.
  void Pocket() {
    const std::int64_t x0 = random_.Between(-250, -100) * kMm,
                       y0 = random_.Between(-150, -60) * kMm;
    const std::int64_t width = random_.Between(20, 80) * kMm,
                       height = random_.Between(10, 50) * kMm;
    const std::int64_t step = random_.Between(10, 30) * kMm / 10;
    Approach({x0, y0}, -random_.Between(1, 10) * kMm / 2);
    bool right = true;
    for (std::int64_t y = y0; y <= y0 + height; y += step) {
      if (y != y0) LineTo({at_.x, y}, false);
      LineTo({right ? x0 + width : x0, y}, y == y0);
      right = !right;
    }
  }

  // Smooth S-curves of chords, each arc 1 to 15 mm in radius over 8 to 64
  // of 256 steps, turning the other way at the end of each; with_z adds a Z
  // word on every line, as 3D finishing does.
  void Curves(bool with_z) {
    std::int64_t z = with_z ? -random_.Between(0, 3000) * 1000 : -200000;
    Approach({random_.Between(-240, -60) * kMm, random_.Between(-140, -40) * kMm}, z);
    bool ccw = random_.OneIn(2);
    std::int64_t step = random_.Below(256);
    bool first = true;
    for (std::int64_t arc = random_.Between(2, 6); arc > 0; --arc) {
      const std::int64_t radius = random_.Between(1000, 15000) * 1000;
      const Point origin = OnCircle({0, 0}, radius, step);
      const Point centre{at_.x - origin.x, at_.y - origin.y};
      for (std::int64_t k = random_.Between(8, 64); k > 0; --k) {
        step += ccw ? 1 : -1;
        const Point to = OnCircle(centre, radius, step);
        if (to.x < -290 * kMm || to.x > -10 * kMm || to.y < -190 * kMm || to.y > 0) return;
        Begin();
        Word("G1");
        Axis('X', to.x);
        Axis('Y', to.y);
        if (with_z) {
          z = std::clamp<std::int64_t>(z + random_.Between(-30000, 30000), -5 * kMm, 0);
          Axis('Z', z);
        }
        if (first) Feed(random_.Between(4, 30) * 100);
        first = false;
        End();
        at_ = to;
      }
      step += 128;  // the next arc's centre lies on the other side
      ccw = !ccw;
    }
  }

  // A drilling cycle over holes on a whole-millimetre grid.
  void Drill() {
    Rapid(false, {}, kSafeZ);
    std::int64_t x = random_.Between(-250, -50), y = random_.Between(-150, -50);
    Begin();
    Word(random_.OneIn(2) ? "G81" : "G83");
    Axis('X', Whole(x));
    Axis('Y', Whole(y));
    Axis('Z', -random_.Between(2, 20) * kMm / 2);
    Axis('R', 2 * kMm);
    Feed(random_.Between(5, 30) * 10);
    End();
    for (std::int64_t hole = random_.Between(2, 12); hole > 0; --hole) {
      x += random_.Between(-20, 20);
      y += random_.Between(-20, 20);
      Begin();
      Axis('X', Whole(std::clamp<std::int64_t>(x, -280, -20)));
      Axis('Y', Whole(std::clamp<std::int64_t>(y, -180, -20)));
      End();
    }
    Begin();
    Word("G80");
    End();
  }

  Random random_;
  PendingLines pending_;
  bool numbered_ = false, tabbed_ = false, first_word_ = true;
  char separator_ = ' ';
  std::int64_t n_ = 10;
  Point at_{};
};

}  // namespace tessaro::bench
