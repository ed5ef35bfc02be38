#pragma once

// CNC mill output with German comments, as CAM post-processors write it, for
// the benchmarks (gcode_generator --cam-comments): a program header (%, an O
// number with its title, G17 G21 G90 G54), then operation after operation on
// a 300 x 200 mm plate (X 0..300, Y 0..200, Z0 on top), each written by one
// of five kinds of post (CamPost below) and named by a comment ("(Tasche
// Ø24 – Schruppen)"), some after a tool change (M5, M9, T3 M6, S M3, G43 H
// Z, M8). The operations: contours (rounded rectangles in depth passes,
// corners as G2/G3 I J), pockets (a helical entry, then loops growing
// outwards), 3D finishing and engraving (chords of 0.02 to 0.4 mm, with Z on
// every line in 3D), free-form profiles (the same curves as chains of short
// arcs, as CamBam writes them), facing (long lines) and drilling cycles (G81,
// G83 Q).
//
// The shares come from the CAM output in /work/shared/corpus (counted by
// line; none of its text is copied here):
//   file                         lines  arcs  G1<0.1mm  comments  N     modal  places
//   mill_crlf_.._communicator     7221   60%     2.1%     0.1%     -      0%   4 (86%), 3 (10%)
//   mill_fusion_.._demo           5780   15%    78.5%     0.2%   100%    81%   4 (86%), trimmed,
//                                                                            2.7% end in "."
//   plasma_.._plasmatest           404   32%       0%     1.7%   100%    27%   4 fixed (99.7%)
//   mill_crcrlf_pycam_..           4610    0%     0.5%     1.0%     -     93%   4 fixed
//   mill_utf8_german_.._pathdxf..   204    8%       0%      61%     -      0%   3 fixed
// (CamBam, Fusion 360, SheetCAM, PyCAM and DXF2GCode output, in that order;
// modal: moves without a G word, of all moves.)
// Blank lines 0 to 0.1% in all five (22% and 16% in the hand-written German
// programs gmoccapy and alufdm quader); tabs in none of them (27% of the
// lines of alufdm quader, and in the gcodetools laser files); numbers
// without the zero before the point only in hand-written LinuxCNC samples
// and slicer output. The mix aims at about 2% comment lines (between the
// posts' 0.1 to 1.7% and the German programs' 26 to 61%), a few blank lines,
// a fifth of the lines arcs, a seventh G1 moves under 0.1 mm, two in five
// moves without a G word, four places from most posts; the six-place post
// writes ".5" and "-.25" and puts a tab between words on one line in three.
// 10 MB of it with seed 42, counted the same way: 337,766 lines, comments
// 2.1% (1.2% alone on their line, 0.9% after code), blank 0.3%, tabs 5.2%,
// non-ASCII 2.1%, N words 46%, arcs 17.7%, G1 under 0.1 mm 14.2%, moves
// without a G word 40% of the moves; of the numbers 56% with four places,
// 16% three, 11% six, 11% whole, 5.2% ending in their point, 1.1% without
// the zero before it.
//
// Every number is snapped to the places its post writes, so arc centres
// agree with their ends; lengths are whole nanometres; deterministic as
// described in mix_tools.h. Non-ASCII text is UTF-8 (ä ö ü ß ° Ø – „ “ ×).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/mix_tools.h"

namespace tessaro::bench {

// How one post-processor writes its lines.
struct CamPost {
  int places;           // decimals of every length and feed
  NumberStyle numbers;  // how they are written
  int n_step;           // N numbers step by this; 0: no N words
  int n_width;          // N numbers padded to this many digits (N0130)
  bool modal;           // a move repeats no G word its line before had
  bool two_digit_g;     // G00 G01 G02 G03
  bool feed_first;      // "G1 F300 Z-1": the F word before the axes
  bool centre_first;    // "G02 F150 I0.913 J-1.779 X86.136 Y33.294": I J before X Y
  bool tabs;            // a tab between the words of one line in three
  bool semicolon;       // comments as "; ..." rather than "(...)"
};

// Like Fusion 360, CamBam, SheetCAM, DXF2GCode and a six-place post for a
// Mach-style control; chosen per operation with the weights of kCamPostShare.
inline constexpr CamPost kCamPosts[] = {
    {4, NumberStyle::kTrimmedPoint, 5, 0, true, false, false, false, false, false},
    {4, NumberStyle::kTrimmed, 0, 0, false, false, true, false, false, false},
    {4, NumberStyle::kFixed, 10, 4, true, true, false, false, false, false},
    {3, NumberStyle::kFixed, 0, 0, false, true, false, true, false, false},
    {6, NumberStyle::kNoLeadZero, 0, 0, false, false, false, false, true, true},
};
inline constexpr std::int64_t kCamPostShare[] = {35, 25, 15, 10, 15};  // percent of operations

class CamCommentsMix {
 public:
  explicit CamCommentsMix(std::uint64_t seed) : random_(seed) {}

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

  // --- Words, in the current post's manner --------------------------------

  // A line is Begin, then words, then End.
  void Begin() {
    separator_ = post_.tabs && random_.OneIn(3) ? '\t' : ' ';
    first_word_ = true;
    if (post_.n_step == 0) return;
    char number[16];
    std::snprintf(number, sizeof number, "N%0*lld", post_.n_width, static_cast<long long>(n_));
    Word(number);
    n_ = n_ + post_.n_step > 99999 ? post_.n_step : n_ + post_.n_step;
  }
  void Word(std::string_view word) {
    if (!first_word_) Text().push_back(separator_);
    first_word_ = false;
    Text().append(word);
  }
  void Integer(char letter, std::int64_t value) {
    Word({&letter, 1});
    Text().append(std::to_string(value));
  }
  // The unit of the post's last place, in nanometres.
  std::int64_t Unit() const {
    std::int64_t unit = 1;
    for (int i = post_.places; i < 6; ++i) unit *= 10;
    return unit;
  }
  // `nanometres` rounded to the post's last place, half away from zero.
  std::int64_t Snap(std::int64_t nanometres) const {
    const std::int64_t unit = Unit();
    const std::int64_t units = (nanometres < 0 ? -nanometres : nanometres) + unit / 2;
    return (nanometres < 0 ? -1 : 1) * (units / unit) * unit;
  }
  Point Snap(Point p) const { return {Snap(p.x), Snap(p.y)}; }
  void Axis(char letter, std::int64_t nanometres) {
    Word({&letter, 1});
    AppendDecimal(Text(), Snap(nanometres) / Unit(), post_.places, post_.numbers);
  }
  void Feed(std::int64_t mm_per_minute) { Axis('F', mm_per_minute * kMm); }
  // The motion word, unless a modal post's line before had the same one.
  void Motion(int g) {
    static constexpr std::string_view kG[2][4] = {{"G0", "G1", "G2", "G3"},
                                                  {"G00", "G01", "G02", "G03"}};
    if (!post_.modal || g != motion_) Word(kG[post_.two_digit_g ? 1 : 0][g]);
    motion_ = g;
  }
  // A comment line: "(...)", indented by two blanks where the post indents
  // them, or "; ..." where the post writes its comments so.
  void Comment(std::string_view text) {
    if (post_.semicolon) {
      Text().append("; ").append(text).append("\n");
      return;
    }
    Text().append(post_.centre_first ? "  (" : "(").append(text).append(")\n");
  }
  // Ends the line, with `note` after the code as the post writes comments.
  void End(std::string_view note = {}) {
    if (!note.empty()) {
      Text().append(post_.semicolon ? " ; " : " (").append(note);
      if (!post_.semicolon) Text().push_back(')');
    }
    Text().push_back('\n');
  }

  // --- Moves ---------------------------------------------------------------

  void RapidZ(std::int64_t z, std::string_view note = {}) {
    Begin();
    Motion(0);
    Axis('Z', z);
    End(note);
  }
  void RapidXY(Point to) {
    Begin();
    Motion(0);
    Axis('X', to.x);
    Axis('Y', to.y);
    End();
    at_ = Snap(to);
  }
  void Plunge(std::int64_t z, std::int64_t feed) {
    Begin();
    Motion(1);
    if (post_.feed_first) Feed(feed);
    Axis('Z', z);
    if (!post_.feed_first) Feed(feed);
    End();
  }
  // G1 to `to`, at height `z` when with_z; F when feed > 0.
  void LineTo(Point to, bool with_z, std::int64_t z, std::int64_t feed,
              std::string_view note = {}) {
    Begin();
    Motion(1);
    if (feed > 0 && post_.feed_first) Feed(feed);
    Axis('X', to.x);
    Axis('Y', to.y);
    if (with_z) Axis('Z', z);
    if (feed > 0 && !post_.feed_first) Feed(feed);
    End(note);
    at_ = Snap(to);
  }
  // G2/G3 around `centre` to `to`, at height `z` when with_z (a helix); F
  // when feed > 0.
  void ArcTo(bool ccw, Point to, Point centre, bool with_z, std::int64_t z,
             std::int64_t feed = 0) {
    to = Snap(to);
    centre = Snap(centre);
    Begin();
    Motion(ccw ? 3 : 2);
    if (feed > 0 && post_.feed_first) Feed(feed);
    if (post_.centre_first) CentreWords(centre);
    Axis('X', to.x);
    Axis('Y', to.y);
    if (with_z) Axis('Z', z);
    if (!post_.centre_first) CentreWords(centre);
    if (feed > 0 && !post_.feed_first) Feed(feed);
    End();
    at_ = to;
  }
  void CentreWords(Point centre) {
    Axis('I', centre.x - at_.x);
    Axis('J', centre.y - at_.y);
  }

  // --- The program ---------------------------------------------------------

  void Header() {
    post_ = kCamPosts[0];
    Text().append(
        "%\n"
        "O4711 (Gehäuse Unterteil – Seite B)\n"
        "(Erstellt vom CAM-System, Maßeinheit mm, Nullpunkt links vorn oben)\n"
        "(Rohteil: AlMg4,5Mn 300 × 200 × 30 mm)\n"
        "N5 G90 G94 G17 G21\n"
        "N10 G54\n");
    n_ = 15;
    ToolChange();
  }

  // One operation: the post that writes it, its name, now and then a tool
  // change, the cut, and the retract to the safe height.
  void Operation() {
    const std::int64_t draw = random_.Below(100);
    std::int64_t post = 0, share = kCamPostShare[0];
    while (draw >= share) share += kCamPostShare[++post];
    post_ = kCamPosts[post];
    motion_ = -1;
    if (random_.OneIn(3)) Text().push_back('\n');
    const std::int64_t kind = random_.Below(100);
    Comment(OperationName(kind));
    if (random_.OneIn(4)) ToolChange();
    if (kind < 25) {
      Contour();
    } else if (kind < 40) {
      Pocket();
    } else if (kind < 52) {
      Curves(Path::kChords3D);
    } else if (kind < 60) {
      Curves(Path::kChords);
    } else if (kind < 78) {
      Curves(Path::kArcs);
    } else if (kind < 88) {
      Facing();
    } else {
      Drill();
    }
    RapidZ(kSafeZ, random_.OneIn(3) ? "Sicherheitshöhe" : "");
  }

  std::string_view OperationName(std::int64_t kind) {
    const bool two = random_.OneIn(2);
    if (kind < 25) {
      return two ? "Außenkontur – Schlichten" : "Innenkontur – Schruppen, Aufmaß 0,2 mm";
    }
    if (kind < 40) return two ? "Tasche Ø24 – Schruppen" : "Rechtecktasche – Schlichten";
    if (kind < 52) return "3D-Schlichten – Kugelfräser R3";
    if (kind < 60) return two ? "Gravur „Typenschild“ – 0,2 mm tief" : "Fase 45° – Kanten brechen";
    if (kind < 78) return two ? "Freiformkontur – Schlichten" : "Kurvenbahn – Fräser Ø6";
    if (kind < 88) return "Planen – Zustellung 0,5 mm";
    return two ? "Bohrung Ø6,8 – Gewinde M8 vorbohren" : "Bohrung Ø5 – Tieflochbohren";
  }

  void ToolChange() {
    static constexpr std::string_view kTools[] = {
        "Werkzeugwechsel: T1 Schaftfräser VHM Ø10, 3 Schneiden",
        "Werkzeugwechsel: T3 Kugelfräser Ø6 R3", "Werkzeugwechsel: T4 Fräser Ø6, Schruppen",
        "Werkzeugwechsel: T5 Spiralbohrer Ø6,8 HSS-Co 118°",
        "Werkzeugwechsel: T7 Gravierstichel 30°, Spitze 0,1 mm"};
    static constexpr std::int64_t kNumbers[] = {1, 3, 4, 5, 7};
    const std::int64_t tool = random_.Below(5);
    Comment(kTools[tool]);
    Begin();
    Word("M5");
    End();
    Begin();
    Word("M9");
    End();
    Begin();
    Integer('T', kNumbers[tool]);
    Word("M6");
    End();
    Begin();
    Integer('S', random_.Between(40, 240) * 100);
    Word("M3");
    End();
    Begin();
    Motion(0);  // G43 takes Z as a move, so a motion mode must be in force
    Word("G43");
    Axis('Z', 15 * kMm);
    Integer('H', kNumbers[tool]);
    End();
    Begin();
    Word("M8");
    End("Kühlung ein");
    motion_ = -1;
  }

  // Above `start` at the safe height, then down to `depth`.
  void Approach(Point start, std::int64_t depth) {
    RapidXY(start);
    RapidZ(kSafeZ);
    Plunge(depth, random_.Between(1, 6) * 100);
  }

  // The four corner arcs and sides of a rounded rectangle around `middle`,
  // counterclockwise, starting and ending at the middle of its lower side.
  void Loop(Point middle, std::int64_t half_x, std::int64_t half_y, std::int64_t r,
            std::int64_t feed) {
    const Point corners[] = {{middle.x + half_x - r, middle.y - half_y + r},
                             {middle.x + half_x - r, middle.y + half_y - r},
                             {middle.x - half_x + r, middle.y + half_y - r},
                             {middle.x - half_x + r, middle.y - half_y + r}};
    static constexpr std::int64_t kFirstStep[] = {192, 0, 64, 128};
    for (int side = 0; side < 4; ++side) {
      LineTo(OnCircle(corners[side], r, kFirstStep[side]), false, 0, side == 0 ? feed : 0,
             side == 0 && random_.OneIn(4) ? "Kontur außen" : "");
      ArcTo(true, OnCircle(corners[side], r, kFirstStep[side] + 64), corners[side], false, 0);
    }
    LineTo({middle.x, middle.y - half_y}, false, 0, 0);
  }

  // A rounded rectangle at whole millimetres, radius 0.5 to 10 mm, cut in
  // one to three depth passes.
  void Contour() {
    const std::int64_t hx = random_.Between(10, 60) * kMm, hy = random_.Between(10, 40) * kMm;
    const Point middle{random_.Between(70, 230) * kMm, random_.Between(50, 150) * kMm};
    const std::int64_t r = std::min({random_.Between(1, 20) * kMm / 2, hx, hy});
    const std::int64_t step = random_.Between(1, 4) * kMm / 2;
    Approach({middle.x, middle.y - hy}, -step);
    const std::int64_t feed = random_.Between(4, 30) * 100;
    for (std::int64_t pass = 1, passes = random_.Between(1, 3); pass <= passes; ++pass) {
      if (pass > 1) Plunge(-pass * step, feed / 4);
      Loop(middle, hx, hy, r, feed);
    }
  }

  // A helical entry of one to three turns down to the pocket's depth, then
  // rounded-rectangle loops growing outwards by 2 to 4 mm.
  void Pocket() {
    const Point middle{random_.Between(70, 230) * kMm, random_.Between(60, 140) * kMm};
    const std::int64_t depth = random_.Between(2, 10) * kMm / 2;
    const std::int64_t helix = random_.Between(2, 8) * kMm / 2;
    const Point entry{middle.x, middle.y - helix};
    Approach(entry, kMm / 2);
    const std::int64_t turns = random_.Between(1, 3);
    for (std::int64_t turn = 1; turn <= turns; ++turn) {
      ArcTo(true, entry, middle, true, kMm / 2 - (depth + kMm / 2) * turn / turns);
    }
    const std::int64_t step = random_.Between(4, 8) * kMm / 2;
    const std::int64_t loops = random_.Between(3, 10);
    const std::int64_t feed = random_.Between(8, 30) * 100;
    for (std::int64_t loop = 1; loop <= loops; ++loop) {
      const std::int64_t half = helix + loop * step;
      LineTo({middle.x, middle.y - half}, false, 0, loop == 1 ? feed : 0);
      Loop(middle, half + loop * step / 2, half, std::min(half, random_.Between(1, 8) * kMm), 0);
    }
  }

  enum class Path { kChords, kChords3D, kArcs };

  // S-curves, each part 1 to 15 mm in radius over 16 to 128 of 256 steps,
  // turning the other way at the end of each: as chords of 0.02 to 0.4 mm
  // (kChords3D with a Z word on every line, as 3D finishing writes them), or
  // as arcs of 2 to 8 steps each (a free-form profile, as CamBam writes it).
  void Curves(Path path) {
    std::int64_t z = path == Path::kChords3D ? -random_.Between(0, 3000) * 1000 : -200000;
    Approach({random_.Between(60, 240) * kMm, random_.Between(40, 160) * kMm}, z);
    bool ccw = random_.OneIn(2);
    std::int64_t step = random_.Below(256);
    std::int64_t feed = random_.Between(4, 30) * 100;
    for (std::int64_t part = random_.Between(2, 8); part > 0; --part) {
      const std::int64_t chord = random_.Between(20, 400) * 1000;
      const std::int64_t radius = std::clamp<std::int64_t>(chord * 41, 1 * kMm, 15 * kMm);
      const Point origin = OnCircle({0, 0}, radius, step);
      const Point centre{at_.x - origin.x, at_.y - origin.y};
      for (std::int64_t k = random_.Between(16, 128); k > 0;) {
        const std::int64_t steps = path == Path::kArcs ? std::min(k, random_.Between(2, 8)) : 1;
        k -= steps;
        step += ccw ? steps : -steps;
        const Point to = OnCircle(centre, radius, step);
        if (to.x < 0 || to.x > 300 * kMm || to.y < 0 || to.y > 200 * kMm) return;
        if (path == Path::kArcs) {
          ArcTo(ccw, to, centre, false, 0, feed);
        } else {
          if (path == Path::kChords3D) {
            z = std::clamp<std::int64_t>(z + random_.Between(-30000, 30000), -5 * kMm, 0);
          }
          LineTo(to, path == Path::kChords3D, z, feed);
        }
        feed = 0;
      }
      step += 128;  // the next part's centre lies on the other side
      ccw = !ccw;
    }
  }

  // Back-and-forth lines 3 to 8 mm apart over a rectangle.
  void Facing() {
    const std::int64_t x0 = random_.Between(0, 100) * kMm, y0 = random_.Between(0, 100) * kMm;
    const std::int64_t width = random_.Between(50, 200) * kMm;
    const std::int64_t height = random_.Between(20, 100) * kMm;
    const std::int64_t step = random_.Between(6, 16) * kMm / 2;
    Approach({x0, y0}, -kMm / 2);
    bool right = true;
    for (std::int64_t y = y0; y <= y0 + height; y += step) {
      if (y != y0) LineTo({at_.x, y}, false, 0, 0);
      LineTo({right ? x0 + width : x0, y}, false, 0, y == y0 ? random_.Between(10, 40) * 100 : 0);
      right = !right;
    }
  }

  // A drilling cycle over 2 to 12 holes on a whole-millimetre grid.
  void Drill() {
    RapidZ(kSafeZ);
    std::int64_t x = random_.Between(30, 270), y = random_.Between(30, 170);
    const bool peck = random_.OneIn(2);
    Begin();
    Word(peck ? "G83" : "G81");
    Axis('X', x * kMm);
    Axis('Y', y * kMm);
    Axis('Z', -random_.Between(2, 20) * kMm / 2);
    Axis('R', 2 * kMm);
    if (peck) Axis('Q', random_.Between(1, 4) * kMm / 2);
    Feed(random_.Between(5, 30) * 10);
    End(peck ? "Tieflochbohren, Späne brechen" : "");
    for (std::int64_t hole = random_.Between(2, 12); hole > 0; --hole) {
      x = std::clamp<std::int64_t>(x + random_.Between(-20, 20), 10, 290);
      y = std::clamp<std::int64_t>(y + random_.Between(-20, 20), 10, 190);
      Begin();
      Axis('X', x * kMm);
      Axis('Y', y * kMm);
      End();
    }
    Begin();
    Word("G80");
    End();
    motion_ = -1;
  }

  Random random_;
  PendingLines pending_;
  CamPost post_ = kCamPosts[0];
  bool first_word_ = true;
  char separator_ = ' ';
  int motion_ = -1;  // the G word of the last move written, -1 when none counts
  std::int64_t n_ = 5;
  Point at_{};
};

}  // namespace tessaro::bench
