#pragma once

// Random G-code programs full of arcs in every form rs274 reads, for judging
// the arc conversion against it on programs nobody wrote by hand: the three
// planes, G90/G91, G90.1/G91.1, G20/G21 in the middle of a program, G92 and
// G52,
// centre and radius form (negative R), full circles (some with P2),
// helices, an A axis, G0/G1/G00/G01 between, modal arc lines, G80, and the
// spellings a reader must take: packed and lower-case words, a blank after
// the letter or around the point ("X 1 . 5"), comments, N numbers, block
// delete, empty lines, '%'. Every program is one rs274 accepts: the arcs'
// ends lie on their circles, every axis starts where the program set it.
// The same seed gives the same program on every machine.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace tessaro::testing {

class RandomArcProgram {
 public:
  explicit RandomArcProgram(std::uint64_t seed) : state_(seed) {}

  // A program of about `steps` lines after its set-up.
  std::string Make(int steps) {
    lines_ = {"%", "G21 G90 G17 G94 G40 G49 G54 F1000", "G0 X1 Y2 Z3 A0"};
    for (int i = 0; i < steps; ++i) {
      const double c = Uniform(0, 1);
      if (c < 0.55) {
        Arc();
      } else if (c < 0.75) {
        Line();
      } else {
        ModeChange();
      }
    }
    lines_.insert(lines_.end(), {"M2", "%"});
    std::string program;
    for (const std::string& line : lines_) program.append(line).append("\n");
    return program;
  }

 private:
  enum Axis { kX, kY, kZ, kA };

  // splitmix64: a fixed sequence for a seed, whatever the standard library.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  double Uniform(double low, double high) {
    return low + (high - low) * static_cast<double>(Next() >> 11) * 0x1p-53;
  }
  bool Chance(double p) { return Uniform(0, 1) < p; }

  // `value` at `places` decimals, trailing zeros and a bare point dropped,
  // never "-0".
  static std::string Number(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string number = text;
    if (number.find('.') != std::string::npos) {
      while (number.back() == '0') number.pop_back();
      if (number.back() == '.') number.pop_back();
    }
    if (number == "-0") number = "0";
    return number;
  }

  // A word for `value`, spelled one of the ways rs274 takes; `written` is
  // the value as written.
  std::string Word(char letter, double value, double* written = nullptr) {
    const int places = inch_ ? (Chance(0.5) ? 4 : 5) : (Chance(0.5) ? 3 : 4);
    std::string number = Number(value, places);
    if (written != nullptr) *written = std::strtod(number.c_str(), nullptr);
    const double style = Uniform(0, 1);
    if (style < 0.1) letter = static_cast<char>(letter - 'A' + 'a');
    if (style > 0.93 && number.find('.') != std::string::npos) {
      number.replace(number.find('.'), 1, " . ");
    }
    if (style > 0.9 && style <= 0.93) return std::string(1, letter) + " " + number;
    return std::string(1, letter) + number;
  }

  void Emit(const std::vector<std::string>& words) {
    const char* separator = Chance(0.1) ? "" : " ";
    std::string line;
    if (Chance(0.2)) line = "N" + std::to_string(block_number_ += 10) + " ";
    for (std::size_t i = 0; i < words.size(); ++i) line.append(i == 0 ? "" : separator).append(words[i]);
    if (Chance(0.15)) {
      static const char* const kComments[] = {" (note)", " ; trailing", "(c)"};
      line += kComments[Next() % 3];
    }
    if (Chance(0.03)) line = "/" + line;
    lines_.push_back(line);
  }

  // The words moving the axes to `target` (absolute, program units) where
  // `move` is set, in the distance mode in force; `target` becomes the
  // position as written.
  std::vector<std::string> AxisWords(double target[4], const bool move[4]) {
    static constexpr char kLetters[] = "XYZA";
    std::vector<std::string> words;
    for (int axis = 0; axis < 4; ++axis) {
      if (!move[axis]) continue;
      double written = 0.0;
      words.push_back(Word(kLetters[axis], relative_ ? target[axis] - position_[axis] : target[axis], &written));
      target[axis] = relative_ ? position_[axis] + written : written;
    }
    return words;
  }

  void Arc() {
    // The plane's first and second axis and the one square to it, with
    // their centre letters.
    static constexpr int kAxes[3][3] = {{kX, kY, kZ}, {kZ, kX, kY}, {kY, kZ, kX}};
    static constexpr char kCentre[3][2] = {{'I', 'J'}, {'K', 'I'}, {'J', 'K'}};
    const int* axes = kAxes[plane_];
    const double unit = inch_ ? 1 / 25.4 : 1.0;
    const double radius = Uniform(0.3, 12) * unit;
    const double start_angle = Uniform(-std::numbers::pi, std::numbers::pi);
    double sweep = Uniform(0.05, 2 * std::numbers::pi) * (Chance(0.5) ? 1 : -1);
    const bool full = Chance(0.05);
    if (full) sweep = sweep < 0 ? -2 * std::numbers::pi : 2 * std::numbers::pi;
    const bool clockwise = sweep < 0;
    const double centre[2] = {position_[axes[0]] - radius * std::cos(start_angle),
                              position_[axes[1]] - radius * std::sin(start_angle)};
    double target[4] = {position_[0], position_[1], position_[2], position_[3]};
    bool move[4] = {false, false, false, false};
    if (!full) {
      const double grid = inch_ ? 1e5 : 1e4;  // steps per unit
      target[axes[0]] = std::round((centre[0] + radius * std::cos(start_angle + sweep)) * grid) / grid;
      target[axes[1]] = std::round((centre[1] + radius * std::sin(start_angle + sweep)) * grid) / grid;
    }
    // A full circle names no plane axis (absolute) or moves them by 0.
    move[axes[0]] = move[axes[1]] = !full || relative_;
    if (Chance(0.25)) {
      target[axes[2]] = position_[axes[2]] + Uniform(-3, 3) * unit;
      move[axes[2]] = true;
    }
    if (Chance(0.1)) {
      target[kA] = position_[kA] + Uniform(-30, 30);
      move[kA] = true;
    }
    std::vector<std::string> words;
    const char motion = clockwise ? '2' : '3';
    if (!(motion_ == motion && Chance(0.3))) words.push_back(Chance(0.15) ? std::string("G0") + motion : std::string("G") + motion);
    motion_ = motion;
    const double chord = std::hypot(target[axes[0]] - position_[axes[0]], target[axes[1]] - position_[axes[1]]);
    const bool radius_form = !full && chord > 1e-3 && Chance(0.3);
    double end[4] = {target[0], target[1], target[2], target[3]};
    std::vector<std::string> axis_words = AxisWords(end, move);
    words.insert(words.end(), axis_words.begin(), axis_words.end());
    if (radius_form) {
      words.push_back(Word('R', std::fabs(sweep) <= std::numbers::pi ? radius : -radius));
    } else {
      const double offset[2] = {centre_absolute_ ? centre[0] : centre[0] - position_[axes[0]],
                                centre_absolute_ ? centre[1] : centre[1] - position_[axes[1]]};
      if (std::fabs(offset[0]) > 1e-9 || Chance(0.7)) words.push_back(Word(kCentre[plane_][0], offset[0]));
      words.push_back(Word(kCentre[plane_][1], offset[1]));
    }
    if (full && Chance(0.3)) words.push_back("P2");
    if (Chance(0.15)) std::swap(words[Next() % words.size()], words.back());
    if (Chance(0.2)) words.push_back(Word('F', Uniform(100, 2000)));
    Emit(words);
    for (int axis = 0; axis < 4; ++axis) position_[axis] = end[axis];
  }

  void Line() {
    const double unit = inch_ ? 1 / 25.4 : 1.0;
    double target[4] = {position_[0], position_[1], position_[2], position_[3]};
    bool move[4] = {false, false, false, false};
    const int first = static_cast<int>(Next() % 3);
    for (int axis = 0; axis < 3; ++axis) {
      if (axis != first && !Chance(0.5)) continue;
      move[axis] = true;
      target[axis] = std::round((position_[axis] + Uniform(-8, 8) * unit) * 1e4) / 1e4;
    }
    static const char* const kMotions[] = {"G0", "G1", "G00", "G01"};
    const char* motion = kMotions[Next() % 4];
    motion_ = motion[std::strlen(motion) - 1];
    std::vector<std::string> words = {motion};
    std::vector<std::string> axis_words = AxisWords(target, move);
    words.insert(words.end(), axis_words.begin(), axis_words.end());
    Emit(words);
    for (int axis = 0; axis < 4; ++axis) position_[axis] = target[axis];
  }

  void ModeChange() {
    const double c = Uniform(0, 1);
    if (c < 0.25) {
      plane_ = static_cast<int>(Next() % 3);
      Emit({std::string("G") + std::to_string(17 + plane_)});
    } else if (c < 0.45) {
      relative_ = !relative_;
      Emit({relative_ ? "G91" : "G90"});
    } else if (c < 0.6) {
      centre_absolute_ = !centre_absolute_;
      Emit({centre_absolute_ ? "G90.1" : "G91.1"});
    } else if (c < 0.75) {
      inch_ = !inch_;
      for (int axis = kX; axis <= kZ; ++axis) {
        position_[axis] *= inch_ ? 1 / 25.4 : 25.4;
        offset_[axis] *= inch_ ? 1 / 25.4 : 25.4;
      }
      Emit({inch_ ? "G20" : "G21"});
    } else if (c < 0.8 && !relative_) {
      // The current point gets new X and Y coordinates; the offset follows.
      const double x = std::round(Uniform(-5, 5) * 100) / 100, y = std::round(Uniform(-5, 5) * 100) / 100;
      Emit({"G92", "X" + Number(x, 2), "Y" + Number(y, 2)});
      offset_[kX] += position_[kX] - x;
      offset_[kY] += position_[kY] - y;
      position_[kX] = x;
      position_[kY] = y;
    } else if (c < 0.85) {
      // A new offset, in either distance mode; the current point follows.
      const double x = std::round(Uniform(-5, 5) * 100) / 100, y = std::round(Uniform(-5, 5) * 100) / 100;
      Emit({"G52", "X" + Number(x, 2), "Y" + Number(y, 2)});
      position_[kX] += offset_[kX] - x;
      position_[kY] += offset_[kY] - y;
      offset_[kX] = x;
      offset_[kY] = y;
    } else if (c < 0.9) {
      lines_.push_back("(a comment line)");
    } else if (c < 0.95) {
      Emit({"G80"});
      motion_ = 0;
    } else {
      lines_.push_back("");
    }
  }

  std::uint64_t state_;
  std::vector<std::string> lines_;
  double position_[4] = {1, 2, 3, 0};  // X Y Z A in program units
  double offset_[3] = {0, 0, 0};       // the G92/G52 offset of X Y Z, in program units
  int plane_ = 0;                      // 0: G17, 1: G18, 2: G19
  bool relative_ = false;              // G91
  bool centre_absolute_ = false;       // G90.1
  bool inch_ = false;                  // G20
  char motion_ = '0';                  // the last motion's digit, 0 after G80
  int block_number_ = 0;
};

}  // namespace tessaro::testing
