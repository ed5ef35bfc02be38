#pragma once

// What every generated G-code mix is built from: a fixed random sequence,
// numbers written as text from integers, and points on a circle from a table.
// Together they make a mix deterministic: the same size, seed and line end
// give the same bytes on every machine, because no step goes through the
// locale, a float formatter, the standard library's distributions or the C
// library's sine and cosine (which differ between implementations).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tessaro::bench {

// splitmix64: tiny, fast, and fixed by its definition (unlike the standard
// library's distributions, whose outputs differ between implementations).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound); bound > 0. The modulo bias is irrelevant here.
  std::int64_t Below(std::int64_t bound) {
    return static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(bound));
  }
  // Uniform in [low, high]; low <= high.
  std::int64_t Between(std::int64_t low, std::int64_t high) { return low + Below(high - low + 1); }
  // True once in `n` draws on average; n > 0.
  bool OneIn(std::int64_t n) { return Below(n) == 0; }

 private:
  std::uint64_t state_;
};

// `thousandths` / 1000 with exactly `decimals` (0..3) digits after the point;
// the last digits are cut, not rounded, as many CAM outputs do.
inline void AppendFixed(std::string& out, std::int64_t thousandths, int decimals) {
  if (thousandths < 0) {
    out.push_back('-');
    thousandths = -thousandths;
  }
  out.append(std::to_string(thousandths / 1000));
  if (decimals == 0) return;
  char fraction[4];
  std::snprintf(fraction, sizeof fraction, "%03d", static_cast<int>(thousandths % 1000));
  out.push_back('.');
  out.append(fraction, static_cast<std::size_t>(decimals));
}

// How a program writes its numbers; the examples have three places.
enum class NumberStyle {
  kFixed,       // every place: "-248.999", "0.000", "5.500"
  kTrimmed,     // trailing zeros dropped, and a point with none left: "0.6", "12", "-0.04"
  kNoLeadZero,  // kTrimmed without the zero before the point: ".6", "-.04", "12", "0"
                // (slicers write X.6 and E.00158 this way)
  kWholePoint,  // kFixed, but a whole number ends in its point: "0.", "-249.", "1.500"
                // (CAM post-processors)
  kTrimmedPoint,  // kTrimmed, but a whole number ends in its point: "0.", "-249.", "1.5"
                  // (the posts that write Z1. and F500. beside X4.47)
};

// `value` / 10^places (places 1..9) in `style`.
inline void AppendDecimal(std::string& out, std::int64_t value, int places, NumberStyle style) {
  std::int64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::uint64_t whole = magnitude / static_cast<std::uint64_t>(scale);
  const std::uint64_t fraction = magnitude % static_cast<std::uint64_t>(scale);
  if (value < 0) out.push_back('-');
  if (style != NumberStyle::kNoLeadZero || whole != 0 || fraction == 0) {
    out.append(std::to_string(whole));
  }
  if ((style == NumberStyle::kWholePoint || style == NumberStyle::kTrimmedPoint) && fraction == 0) {
    out.push_back('.');
    return;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*llu", places, static_cast<unsigned long long>(fraction));
  int kept = places;
  if (style == NumberStyle::kTrimmed || style == NumberStyle::kNoLeadZero ||
      style == NumberStyle::kTrimmedPoint) {
    while (kept > 0 && digits[kept - 1] == '0') --kept;
  }
  if (kept == 0) return;
  out.push_back('.');
  out.append(digits, static_cast<std::size_t>(kept));
}

// A point or vector in whole units of the mix (micrometres or nanometres).
struct Point {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// The point at `step` of 256 steps counterclockwise from +X on the circle of
// `radius` around `centre`: cos(k pi / 128) to six places from a table, so
// every machine gets the same integers. Steps 0, 64, 128 and 192 lie exactly
// on the axes through the centre.
inline Point OnCircle(Point centre, std::int64_t radius, std::int64_t step) {
  static constexpr std::int64_t kCos[] = {
      1000000, 999699, 998795, 997290, 995185, 992480, 989177, 985278, 980785, 975702, 970031,
      963776,  956940, 949528, 941544, 932993, 923880, 914210, 903989, 893224, 881921, 870087,
      857729,  844854, 831470, 817585, 803208, 788346, 773010, 757209, 740951, 724247, 707107,
      689541,  671559, 653173, 634393, 615232, 595699, 575808, 555570, 534998, 514103, 492898,
      471397,  449611, 427555, 405241, 382683, 359895, 336890, 313682, 290285, 266713, 242980,
      219101,  195090, 170962, 146730, 122411, 98017,  73565,  49068,  24541,  0};
  step = ((step % 256) + 256) % 256;
  const std::int64_t k = step % 64;
  Point unit{kCos[k], kCos[64 - k]};
  for (std::int64_t turn = 0; turn < step / 64; ++turn) unit = {-unit.y, unit.x};
  return {centre.x + radius * unit.x / 1000000, centre.y + radius * unit.y / 1000000};
}

// The length from `a` to `b` in their units, rounded down; the differences
// of the coordinates stay under 6.7e7 units (67 m in micrometres). The same
// on every machine: the squares and their sum are then exact in double (below
// 2^53), also where a compiler fuses them, and the square root is correctly
// rounded on every IEEE machine.
inline std::int64_t Distance(Point a, Point b) {
  const double dx = static_cast<double>(a.x - b.x), dy = static_cast<double>(a.y - b.y);
  return static_cast<std::int64_t>(std::sqrt(dx * dx + dy * dy));
}

// Lines written ahead a block at a time (a layer, an operation) and handed
// out one by one, so that a mix made of blocks still stops at the first line
// end at or after the size asked for, with the caller's line end.
class PendingLines {
 public:
  // Where a block writer appends its lines, each ended by '\n'.
  std::string& Text() { return text_; }
  bool Empty() const { return next_ == text_.size(); }
  // Appends whole lines, each ended by `eol`, until `out` has grown by at
  // least `size` bytes; when no line is pending, calls `header()` the first
  // time and `block()` after that to write more.
  template <typename Header, typename Block>
  void AppendTo(std::string& out, std::size_t size, std::string_view eol, Header header,
                Block block) {
    const std::size_t target = out.size() + size;
    while (out.size() < target) {
      if (Empty()) {
        if (!header_written_) {
          header();
          header_written_ = true;
        } else {
          block();
        }
      }
      MoveLineTo(out, eol);
    }
  }
  // Appends the next line to `out`, ended by `eol`; not Empty().
  void MoveLineTo(std::string& out, std::string_view eol) {
    const std::size_t end = text_.find('\n', next_);
    out.append(text_, next_, end - next_);
    out.append(eol);
    next_ = end + 1;
    if (Empty()) {
      text_.clear();
      next_ = 0;
    }
  }

 private:
  std::string text_;
  std::size_t next_ = 0;
  bool header_written_ = false;
};

}  // namespace tessaro::bench
