// The reader's fast path for the common plain lines ("G1 X.. Y..",
// "N5 G2 X.. Y.. I.. J.. E.. F.."): the line's words found many bytes at a
// time, each number loaded in eight, and the move or arc applied from the
// letters noted. ReadPlainLine, ApplyPlainMove and ReadPlainArc are forced
// inline into ReadPadded, so they and what they call stay in this file.

#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "arcs/gcode_reader.h"
#include "arcs/gcode_reader_inline.h"
#include "numbers/short_decimal.h"

namespace tessaro {
namespace {

// The first eight bytes at `p` as one word, the first byte lowest.
std::uint64_t LoadEight(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// `bytes` (the first lowest) with those at or past `live` (at least 1) set
// to zero, which is no digit, sign or point.
std::uint64_t KeepLive(std::uint64_t bytes, std::ptrdiff_t live) {
  return live < 8 ? bytes & ((std::uint64_t{1} << (8 * live)) - 1) : bytes;
}

// The bytes of `bytes` (the first lowest) that are no decimal digit, each
// marked by its top bit.
std::uint64_t NonDigitMarks(std::uint64_t bytes) {
  // XOR takes '0'..'9' to 0..9 byte by byte, with no borrow between bytes
  // as a subtraction has, so every mark is exact, not only the first; 0x76
  // added to the low seven bits reaches the top bit from 10 up, and carries
  // into no other byte.
  const std::uint64_t values = bytes ^ 0x3030303030303030;
  return (((values & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | values) & 0x8080808080808080;
}

// The byte index of the lowest mark of marks != 0.
int FirstMark(std::uint64_t marks) {
  return __builtin_ctzll(marks) / 8;
}

// ReadPlainNumber for a number at `p` (before `stop`, with 16 readable bytes
// after it) of at most 7 digits: false for anything else, else `word`'s
// number and end as ReadPlainNumber gives them (what follows the number is
// the caller's to check). The digits after a point are moved down over it,
// so the number is one run of digits, counted and valued once. The bytes
// past the line are zeroed rather than marked, so the point is looked for
// in the loaded bytes, without a bound check, and the mask below it is one
// shift.
[[gnu::always_inline]] inline bool ReadShortNumber(const char* line, const char* p,
                                                   const char* stop, GcodeWord& word) {
  const bool negative = *p == '-';
  p += negative || *p == '+';
  if (p >= stop) return false;
  const std::ptrdiff_t live = stop - p;
  std::uint64_t bytes = KeepLive(LoadEight(p), live);
  std::uint64_t marks = NonDigitMarks(bytes);
  if (marks == 0) return false;  // eight digits or more
  const int whole = FirstMark(marks);
  int count = whole, places = 0;
  const char* end = p + whole;
  if (((bytes >> (8 * whole)) & 0xFF) == '.') {
    const std::uint64_t below = (std::uint64_t{1} << (8 * whole)) - 1;
    marks &= marks - 1;  // the point's mark taken off: the next is the fraction's end
    if (marks != 0) {
      count = FirstMark(marks) - 1;
      bytes = (bytes & below) | ((bytes >> 8) & ~below);
    } else {  // the fraction reaches the eighth byte: read on past it
      bytes = (bytes & below) | (KeepLive(LoadEight(p + 1), live - 1) & ~below);
      marks = NonDigitMarks(bytes);
      if (marks == 0) return false;
      count = FirstMark(marks);
    }
    places = count - whole;
    end = p + count + 1;
  }
  if (count == 0) return false;
  // The low four bits of an ASCII digit are its value.
  const auto magnitude = static_cast<std::int64_t>(
      DigitsValue(bytes & 0x0F0F0F0F0F0F0F0F, static_cast<std::size_t>(count)));
  word.literal = true;
  word.exact = true;
  word.end = static_cast<std::uint32_t>(end - line);
  word.decimal = {negative ? -magnitude : magnitude, places};
  word.value = DecimalValue(word.decimal);
  return true;
}

// Letters as bits of a mask, bit n for 'A' + n, as ReadPlainLine notes
// them.
constexpr std::uint32_t LetterBit(char letter) {
  return std::uint32_t{1} << (letter - 'A');
}
constexpr std::uint32_t kAxisLetterBits = [] {
  std::uint32_t bits = 0;
  for (const char* axis = kAxisLetters; *axis != 0; ++axis) bits |= LetterBit(*axis);
  return bits;
}();
constexpr std::uint32_t kArcLetterBits =
    LetterBit('I') | LetterBit('J') | LetterBit('K') | LetterBit('R');
// The axis of the letter of each bit of kAxisLetterBits.
constexpr auto kAxisOfLetterBit = [] {
  std::array<signed char, 26> axes{};
  for (int axis = 0; axis < kAxisCount; ++axis) {
    axes[static_cast<std::size_t>(kAxisLetters[axis] - 'A')] = static_cast<signed char>(axis);
  }
  return axes;
}();
int LowestBit(std::uint32_t bits) {
  return __builtin_ctz(bits);
}
int LowestBit64(std::uint64_t bits) {
  return __builtin_ctzll(bits);
}

// The longest line UpperCaseBits takes.
constexpr std::size_t kLetterBitsLimit = 64;

// The upper-case letters among the first `size` (at most kLetterBitsLimit)
// bytes at `text`, bit i for byte i; it reads up to 15 bytes past them.
std::uint64_t UpperCaseBits(const char* text, std::size_t size) {
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step (every x86-64 has SSE2): compared as signed bytes,
  // those from 0x80 up are below 'A'.
  const __m128i before_a = _mm_set1_epi8('A' - 1), after_z = _mm_set1_epi8('Z' + 1);
  for (std::size_t at = 0; at < size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, before_a), _mm_cmplt_epi8(bytes, after_z));
    bits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(letters))} << at;
  }
#else
  for (std::size_t at = 0; at < size; at += 8) {
    const std::uint64_t bytes = LoadEight(text + at);
    // Within the low seven bits, adding 0x3F reaches the top bit from 'A'
    // up and adding 0x25 from '[' up, with no carry into the next byte; a
    // byte with its own top bit set is no letter.
    const std::uint64_t low = bytes & 0x7F7F7F7F7F7F7F7F;
    const std::uint64_t marks =
        (low + 0x3F3F3F3F3F3F3F3F) & ~(low + 0x2525252525252525) & ~bytes & 0x8080808080808080;
    // The eight marks gathered into the top byte, mark i to bit 56 + i, by
    // one multiplication whose partial products never overlap.
    bits |= (((marks >> 7) * 0x0102040810204080) >> 56) << at;
  }
#endif
  return size < 64 ? bits & ((std::uint64_t{1} << size) - 1) : bits;
}

// LetterBit of the letters a plain line's word may start with (upper case,
// no M or O), 0 for every other byte: one look-up for ReadPlainLine's three
// checks of a word's first byte, with the checks for a comment and for the
// end of the line moved to where that look-up fails.
constexpr auto kPlainLetterBit = [] {
  std::array<std::uint32_t, 256> bits{};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == 'M' || letter == 'O') continue;
    bits[static_cast<unsigned char>(letter)] = LetterBit(letter);
  }
  return bits;
}();

}  // namespace

// ApplyMove's cases without the words it cannot meet on a plain line, and
// with the axis words found from the letters noted rather than by a loop
// over the words, here and in ReadPlainArc.
[[gnu::always_inline]] inline LineKind GcodeReader::ApplyPlainMove() {
  const std::uint32_t axis_letters = letters_ & kAxisLetterBits;
  if ((motion_ == Motion::kClockwise || motion_ == Motion::kCounterclockwise) &&
      (axis_letters != 0 || (letters_ & kArcLetterBits) != 0)) {
    return ReadPlainArc();
  }
  if (axis_letters == 0) return LineKind::kOther;
  if (motion_ == Motion::kOther) {
    ForgetAll(other_motion_);
  } else {
    for (std::uint32_t left = axis_letters; left != 0; left &= left - 1) {
      const int bit = LowestBit(left);
      const int axis = kAxisOfLetterBit[static_cast<std::size_t>(bit)];
      MoveAxis(axis, words_[word_of_letter_[bit]], axis == kAxisE ? e_relative_ : !absolute_);
    }
  }
  return LineKind::kOther;
}

[[gnu::always_inline]] inline const GcodeWord& GcodeReader::PlainWord(char letter) const {
  return words_[word_of_letter_[letter - 'A']];
}

[[gnu::always_inline]] inline void GcodeReader::ClearArcAxes() {
  ArcMove& arc = arc_;
  // Only the axes the last arc set go back to their defaults, fewer stores
  // than a fresh ArcMove copied over all ten.
  for (std::uint32_t left = arc_axes_set_; left != 0; left &= left - 1) {
    const int axis = LowestBit(left);
    arc.named[axis] = arc.relative[axis] = arc.end_exact[axis] = false;
    arc.delta[axis] = 0.0;
    arc.end[axis] = {};
  }
  arc_axes_set_ = 0;
}

[[gnu::always_inline]] inline bool GcodeReader::PlainArcAxes(std::uint32_t axis_letters,
                                                             const PlaneAxes& axes) {
  // The axes as bits, the masks kept in registers rather than in members
  // the stores into arc_ might alias (and an absolute axis is moved in place
  // by MovePlainArcAxes).
  ArcMove& arc = arc_;
  std::uint32_t axes_set = (std::uint32_t{1} << axes.first) | (std::uint32_t{1} << axes.second);
  const bool absolute = absolute_;
  for (std::uint32_t left = axis_letters; left != 0; left &= left - 1) {
    const int bit = LowestBit(left);
    const int axis = kAxisOfLetterBit[static_cast<std::size_t>(bit)];
    // NameArcAxis written out: the call inlined read more instructions a line.
    const GcodeWord& word = words_[word_of_letter_[bit]];
    const AxisState& position = positions_[axis];
    const bool relative = axis == kAxisE ? e_relative_ : !absolute;
    axes_set |= std::uint32_t{1} << axis;
    arc.named[axis] = true;
    arc.relative[axis] = relative;
    arc.end[axis] = word.decimal;
    arc.end_exact[axis] = word.exact;
    if (relative) {
      arc.delta[axis] = word.value;
    } else if (position.known) {
      arc.delta[axis] = word.value - position.value;
    } else {
      return false;  // the start of an axis it moves is unknown
    }
  }
  arc_axes_set_ = axes_set;
  for (int axis : {axes.first, axes.second}) {
    if (!PlaneAxisEnd(axis, absolute)) return false;
  }
  return true;
}

[[gnu::always_inline]] inline void GcodeReader::MovePlainArcAxes(std::uint32_t axis_letters) {
  const ArcMove& arc = arc_;
  for (std::uint32_t left = axis_letters; left != 0; left &= left - 1) {
    const int bit = LowestBit(left);
    const int axis = kAxisOfLetterBit[static_cast<std::size_t>(bit)];
    const GcodeWord& word = words_[word_of_letter_[bit]];
    if (arc.relative[axis]) {
      MoveAxis(axis, word, true);
    } else {  // MoveAxis's absolute case, in place: the word is a plain number
      positions_[axis] = {true, word.exact, word.value, word.decimal};
    }
  }
}

[[gnu::always_inline]] inline LineKind GcodeReader::ReadPlainArc() {
  // A plain line has no expression, O word or G53; the modal refusals are
  // ReadArc's to word.
  if (inverse_time_ || diameter_mode_ || compensation_ || in_uvw_plane_ || subroutine_depth_ > 0) {
    return ReadArc();
  }
  const std::uint32_t letters = letters_;
  const PlaneAxes axes = AxesOf(plane_);
  const char first_letter = kCentreLetters[axes.first];
  const char second_letter = kCentreLetters[axes.second];
  const char normal_letter = kCentreLetters[axes.normal];
  const bool radius_form = (letters & LetterBit('R')) != 0;
  const bool centre_word = (letters & (LetterBit(first_letter) | LetterBit(second_letter))) != 0;
  // Both R and a centre, neither, a centre offset square to the plane other
  // than 0, or a P that is no whole number of turns: refused by ReadArc.
  if (radius_form == centre_word) return ReadArc();
  if ((letters & LetterBit(normal_letter)) != 0 && PlainWord(normal_letter).value != 0.0) {
    return ReadArc();
  }
  int turns = 1;
  if ((letters & LetterBit('P')) != 0) {
    const double p = PlainWord('P').value;
    if (!(p >= 1.0) || p != std::floor(p) || p > 1e6) return ReadArc();
    turns = static_cast<int>(p);
  }
  ArcMove& arc = arc_;
  ClearArcAxes();
  arc.plane = plane_;
  arc.clockwise = motion_ == Motion::kClockwise;
  arc.turns = turns;
  arc.radius_form = radius_form;
  arc.radius = radius_form ? PlainWord('R').value : 0.0;
  arc.centre[0] = arc.centre[1] = 0.0;
  arc.inch = inch_;
  arc.block_delete = false;
  const std::uint32_t axis_letters = letters & kAxisLetterBits;
  if (!PlainArcAxes(axis_letters, axes)) return ReadArc();
  if (centre_word) {
    const bool has_first = (letters & LetterBit(first_letter)) != 0;
    const bool has_second = (letters & LetterBit(second_letter)) != 0;
    const double first = has_first ? PlainWord(first_letter).value : 0.0;
    const double second = has_second ? PlainWord(second_letter).value : 0.0;
    if (!CentreOffset(first, axes.first, arc.centre[0]) ||
        !CentreOffset(second, axes.second, arc.centre[1])) {
      return ReadArc();
    }
  }
  // Unrolled: as a loop the ten copies took five instructions each.
#pragma GCC unroll 10
  for (int axis = 0; axis < kAxisCount; ++axis) arc.start[axis] = positions_[axis].value;
  MovePlainArcAxes(axis_letters);
  return LineKind::kArc;
}

[[gnu::always_inline]] inline const char* GcodeReader::ReadPlainWord(const char* text,
                                                                     const char* p,
                                                                     const char* stop,
                                                                     PlainLine& plain) {
  const char letter = *p;
  const std::uint32_t bit = kPlainLetterBit[static_cast<unsigned char>(letter)];
  if (bit == 0 || (plain.letters & bit) != 0) return nullptr;
  plain.letters |= bit;
  word_of_letter_[letter - 'A'] = plain.count++;
  GcodeWord& word = words_.emplace_back();
  word.letter = letter;
  word.begin = static_cast<std::uint32_t>(p - text);
  if (!ReadShortNumber(text, p + 1, stop, word)) return nullptr;
  const char* const end = text + word.end;
  if (letter == 'G') {
    const bool plain_code = p[1] >= '0' && p[1] <= '9' && word.decimal.places == 0 &&
                            word.decimal.digits <= 3 && end[-1] != '.';
    if (!plain_code) return nullptr;
    plain.motion = static_cast<int>(word.decimal.digits) * 10;
  }
  return end;
}

// The fast path of ReadPadded: Tokenize and ApplyModes fused for a line of
// upper-case words, no letter twice, with plain numbers of at most 7 digits,
// each after the previous number or one blank, at most one G word (G0 to G3,
// written without a point) and no M or O word, optionally ended by a ';'
// comment or a '(' comment that closes at the end of the line (a line of
// only a comment, or empty, is taken too). False for any other line, with
// nothing but words_ and word_of_letter_ changed; the general reader then
// reads it. It spares the common line the general reader's blank skipping,
// case folding, checks before every word and digit loops.
[[gnu::always_inline]] inline bool GcodeReader::ReadPlainLine(std::string_view line) {
  words_.clear();
  const char* const text = line.data();
  const char* const stop = text + line.size();
  PlainLine plain;
  // Whether the line from `p` on is a comment this path takes.
  const auto comment = [&](const char* p) {
    if (p >= stop) return false;
    if (*p == ';') return true;
    return *p == '(' && stop[-1] == ')' &&
           std::memchr(p, ')', static_cast<std::size_t>(stop - p)) == stop - 1;
  };
  if (line.size() <= kLetterBitsLimit) {
    // The words' letters are found first, so that each number is read
    // knowing where it starts, not after the one before it: reading the
    // line word by word made one chain of dependent loads and bit scans
    // through the whole line; now the loads and scans of one word overlap
    // those of the next.
    std::uint64_t starts = UpperCaseBits(text, line.size());
    if ((starts & 1) == 0) {  // no word first: an empty line or a comment alone
      if (!line.empty() && !comment(text)) return false;
      starts = 0;
    }
    while (starts != 0) {
      const char* const start = text + LowestBit64(starts);
      starts &= starts - 1;
      const char* const next = starts != 0 ? text + LowestBit64(starts) : stop;
      const char* const end = ReadPlainWord(text, start, stop, plain);
      if (end == nullptr) return false;
      // One blank may follow a number; anything else but the next word
      // must be a comment, which ends the words.
      if (end == next || (*end == ' ' && end + 1 == next)) continue;
      if (comment(end + (*end == ' '))) break;
      return false;
    }
  } else {
    const char* p = text;
    while (p < stop && !comment(p)) {
      const char* const end = ReadPlainWord(text, p, stop, plain);
      if (end == nullptr) return false;
      // One blank may follow a number; at the end of the line it is a
      // padding byte, and p then passes `stop`, which ends the loop as well.
      p = end + (*end == ' ');
    }
  }
  block_delete_ = o_word_ = false;
  unreadable_ = Unreadable::kNone;
  unread_axes_ = 0;
  motion_code_ = plain.motion;
  axes_taken_ = forget_after_ = g53_ = false;
  SetMotion(plain.motion);
  letters_ = plain.letters;
  return true;
}

LineKind GcodeReader::Read(std::string_view line) {
  padded_.assign(line);
  padded_.append(kReadPadding, '\0');
  return ReadPadded(std::string_view(padded_).substr(0, line.size()));
}

// ReadPlainLine, ApplyPlainMove and ReadPlainArc are forced inline here,
// sparing three calls with their register saves a line.
LineKind GcodeReader::ReadPadded(std::string_view line) {
  long_line_ = {};
  if (ReadPlainLine(line)) return ApplyPlainMove();
  return ReadGeneral(line);
}

}  // namespace tessaro
