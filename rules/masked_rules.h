#pragma once

// The line rules on a line shorter than 64 bytes whose byte classes are known
// (LineMasks), as inline functions: TransformLineInto uses them line by line,
// and the run's one-pass walk (line_walk.cpp) compiles them into its loop,
// built for each instruction set. Internal to the line rules; the contracts
// are those of line_transform.h.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "numbers/parse_single.h"
#include "numbers/short_decimal.h"
#include "rules/arc_words.h"
#include "rules/line_classes.h"
#include "rules/line_code.h"
#include "rules/line_scan.h"
#include "rules/rule_options.h"
#include "rules/short_move.h"

namespace tessaro::masked_rules {

using line_classes::BitsBelow;
using line_classes::Lowest;

// Offsets of the digit to change for the first "G02", "G03", "G2", "G3"
// that ends a code word.
struct ArcCommands {
  static constexpr std::size_t kNone = std::string::npos;
  std::size_t g02 = kNone, g03 = kNone, g2 = kNone, g3 = kNone;
  bool any = false;  // one of them was noted: most lines have none, and stop there
  // An arc command followed by a letter: a packed word, which the masks do
  // not describe (IsPackedWord).
  bool packed = false;
};

// A byte from '@' to DEL: every letter, and a few signs no number holds.
inline bool IsLetterByte(char c) {
  return static_cast<unsigned char>(c) - 0x40u < 0x40u;
}

// Notes an arc command starting with the 'G' at `at` of `text`, code words
// joined by single blanks (and a comment after them), if it ends its word
// and is the first of its kind.
inline void NoteArcCommand(const char* text, std::size_t size, std::size_t at, ArcCommands& found) {
  const auto note = [&](std::size_t& first, std::size_t digit) {
    const std::size_t after = digit + 1;
    if (after == size || text[after] == ' ') {
      if (first == ArcCommands::kNone) first = digit;
      found.any = true;
    } else if (IsLetterByte(text[after])) {
      found.packed = true;
    }
  };
  if (at + 1 >= size) return;
  const char d1 = text[at + 1];
  if (d1 == '2' || d1 == '3') {
    note(d1 == '2' ? found.g2 : found.g3, at + 1);
  } else if (d1 == '0' && at + 2 < size && (text[at + 2] == '2' || text[at + 2] == '3')) {
    note(text[at + 2] == '2' ? found.g02 : found.g03, at + 2);
  }
}

// Makes the noted replacements; tells whether there was one.
inline bool ApplyArcCommands(char* text, const ArcCommands& found) {
  if (!found.any) return false;
  bool replaced = false;
  for (std::size_t digit : {found.g02, found.g03, found.g2, found.g3}) {
    if (digit != ArcCommands::kNone) {
      text[digit] = '1';
      replaced = true;
    }
  }
  return replaced;
}

// The arc commands "G02", "G03", "G2", "G3" that end a code word, the first
// of each kind, in one pass over the 'G's whose offsets are the bits of `g`
// (those of the code words). Turning each one's last digit into '1' can
// neither create nor destroy another of them, so the first ones in the
// original text are the ones the chained replacements would find.
inline ArcCommands NoteArcCommandsAt(const char* text, std::size_t size, std::uint64_t g) {
  ArcCommands found;
  for (; g != 0; g &= g - 1) NoteArcCommand(text, size, Lowest(g), found);
  return found;
}

// Whether the code of a masked line holds a letter (IsLetterByte) that does
// not begin its word: a packed word, which the masks do not describe. Asked
// only of lines with arc words or arc commands.
inline bool LettersInsideWords(const char* line, const LineMasks& masks) {
  std::uint64_t letters = 0;
#if TESSARO_X86
  // The whole window, without a loop: it is readable, and the code's bits are taken below.
  const auto letters_at = [line](std::size_t at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
    return std::uint64_t{static_cast<std::uint32_t>(
               _mm_movemask_epi8(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(0x3F))))}
           << at;
  };
  letters = letters_at(0) | letters_at(16) | letters_at(32) | letters_at(48);
#else
  for (std::size_t at = 0; at < masks.code_size; ++at) {
    letters |= std::uint64_t{IsLetterByte(line[at])} << at;
  }
#endif
  return (letters & ~((masks.blank << 1) | 1) & BitsBelow(masks.code_size)) != 0;
}

// StripArcs of the line of `size` bytes at `line` into `out` (room for
// kScanWindow + kTransformSlack bytes), word by word; returns the length
// written. For the lines the masks do not describe; out of line.
__attribute__((noinline)) std::size_t StripArcsByWords(const char* line, std::size_t size,
                                                       char* out);

// After an arc command became a straight move: drops the K, R and P words from
// `text`, whose first `code_size` bytes are code words joined by single blanks,
// followed by nothing or by a blank and a comment. Returns the new length.
inline std::size_t DropRadiusWords(char* text, std::size_t code_size, std::size_t size) {
  std::size_t written = 0;  // bytes of `text` kept so far
  std::size_t begin = 0;    // first byte of the word looked at
  while (begin < code_size) {
    std::size_t end = begin;
    while (end < code_size && text[end] != ' ') ++end;
    if (!IsRadiusWord(text[begin])) {
      if (written != 0) text[written++] = ' ';
      std::memmove(text + written, text + begin, end - begin);
      written += end - begin;
    }
    begin = end + 1;
  }
  if (code_size < size) {  // " " and the comment
    if (written != 0) text[written++] = ' ';
    std::memmove(text + written, text + code_size + 1, size - code_size - 1);
    written += size - code_size - 1;
  }
  return written;
}

// A short move written as a comment. Comments do not nest, so a text that
// already holds a parenthesis goes behind ";" instead.
inline bool NeedsSemicolonComment(const char* text, std::size_t size) {
  return std::memchr(text, '(', size) != nullptr || std::memchr(text, ')', size) != nullptr;
}

// Whether a code word switches the program to inches (G20) or millimetres
// (G21): it begins with "G20" or "G21" and no digit follows ("G200" is not).
inline bool IsUnitsWord(std::string_view word) {
  return word.size() >= 3 && word[0] == 'G' && word[1] == '2' &&
         (word[2] == '0' || word[2] == '1') && (word.size() == 3 || !IsDecimalDigit(word[3]));
}

// Whether a code word switches the program to incremental (G91) or absolute
// (G90) moves: it begins with "G90" or "G91" and no digit or point follows
// ("G900" is not, nor are the arc centre modes "G90.1" and "G91.1").
inline bool IsDistanceWord(std::string_view word) {
  return word.size() >= 3 && word[0] == 'G' && word[1] == '9' &&
         (word[2] == '0' || word[2] == '1') &&
         (word.size() == 3 || (!IsDecimalDigit(word[3]) && word[3] != '.'));
}

// Follows a units or distance word: the last one of a line wins.
inline void FollowModeWord(std::string_view word, PositionState& state) {
  if (IsUnitsWord(word)) state.Inches = word[2] == '0';
  if (IsDistanceWord(word)) state.Incremental = word[2] == '1';
}

// Where the next code byte of `line` from `at` on lies, past any comments
// (and past blanks and tabs too when `blanks`); the line's size when none.
inline std::size_t NextCodeByte(std::string_view line, std::size_t at, bool blanks) {
  while (at < line.size()) {
    const char c = line[at];
    if (c == '(' || c == ';') {
      at = CommentEnd(line, at);
    } else if (blanks && (c == ' ' || c == '\t')) {
      ++at;
    } else {
      break;
    }
  }
  return at;
}

// Whether the code of a line begins (after blanks and tabs) with an O word,
// "O100 ..." or "O<name> ...": LinuxCNC's program flow (sub, if, while, call
// ...). Its words are keywords and expressions ("IF", "WHILE", "SIN[...]"),
// never arc words, and dropping the ones that hold an I or J breaks the
// program's structure. Read from the line itself, comments skipped, so that
// no copy of the code is made.
inline bool BeginsWithOWord(std::string_view line) {
  const std::size_t at = NextCodeByte(line, 0, true);
  if (at == line.size() || (line[at] != 'O' && line[at] != 'o')) return false;
  const std::size_t next = NextCodeByte(line, at + 1, false);
  return next < line.size() && (IsDecimalDigit(line[next]) || line[next] == '<');
}

// The number of NumberAfterLetterMasked when it is longer than 8 bytes or
// not plain: kept out of line, so that the common short number's code stays
// small in the walk.
// Takes the code's size, not the masks: a reference to them would keep them
// in memory on every line.
__attribute__((noinline)) inline float LongNumberAfterLetter(std::string_view line,
                                                             std::size_t code_size,
                                                             std::size_t begin, std::size_t end) {
  float value = 0.0f;
  const char* const readable_end = line.data() + kScanWindow;
  if (readable_end - (line.data() + begin) >= static_cast<std::ptrdiff_t>(kLongDecimalLoad) &&
      ReadLongDecimal(line.data() + begin, end - begin, value)) {
    return value;
  }
  // Then the full reader: a short-decimal loop in between costs more on the
  // coordinates it refuses than it saves on the ones it reads.
  return ParseCoordinate(line.substr(begin, code_size - begin));
}

// The number after the letter at `at` of a masked line, as ParseCoordinate reads
// the code from there, with its fast paths inline: the word up to the next
// blank when it is all number, else the code's text after the letter.
inline __attribute__((always_inline)) float NumberAfterLetterMasked(std::string_view line,
                                                                    const LineMasks& masks,
                                                                    std::size_t at) {
  const std::size_t begin = at + 1;  // <= code_size < 64
  const std::uint64_t blanks_after = masks.blank >> begin;
  const std::size_t end = blanks_after != 0 ? begin + Lowest(blanks_after) : masks.code_size;
  float value = 0.0f;
  const char* const readable_end = line.data() + kScanWindow;
  if (readable_end - (line.data() + begin) >= static_cast<std::ptrdiff_t>(kDecimalLoad) &&
      ReadEightByteDecimal(line.data() + begin, end - begin, value)) {
    return value;
  }
  return LongNumberAfterLetter(line, masks.code_size, begin, end);
}

// ReadMovePoint of a move line, from the masks.
inline __attribute__((always_inline)) XYPoint MovePointFromMasks(std::string_view line,
                                                                 const LineMasks& masks) {
  const float x = NumberAfterLetterMasked(line, masks, Lowest(masks.x));  // the marker holds an X
  const float y = masks.y == 0 ? 0.0f : NumberAfterLetterMasked(line, masks, Lowest(masks.y));
  return {x, y};
}

// The units and distance words of a masked line: 'G's that begin a code
// word, each judged on its first four bytes at most (a blank or the code's end
// is no digit, so the word's end need not be found).
inline void FollowModesMasked(std::string_view line, const LineMasks& masks, PositionState& state) {
  for (std::uint64_t g = masks.g & ((masks.blank << 1) | 1); g != 0; g &= g - 1) {
    const std::size_t at = Lowest(g);
    const char next = line.data()[at + 1];  // readable: the window holds the line and more
    if (next < '2') continue;               // G0 and G1, most lines: one comparison
    if (next != '2' && next != '9') continue;
    FollowModeWord(line.substr(at, std::min<std::size_t>(4, masks.code_size - at)), state);
  }
}

// Whether the code of a masked line begins with an O word. Most lines begin
// with a letter other than O, which settles it without BeginsWithOWord's walk.
inline bool MaskedBeginsWithOWord(const char* line, const LineMasks& masks) {
  const std::uint64_t code_bytes = ~masks.blank & BitsBelow(masks.code_size);
  if (code_bytes == 0) return false;
  const char first = line[Lowest(code_bytes)];
  if (first != 'O' && first != 'o' && first != '\t') return false;
  return BeginsWithOWord({line, masks.code_size});
}

// Copies the code word [begin, end) of a masked line to `out`, which has room
// for 16 bytes more than the code it holds: a word of at most 16 bytes inside
// the readable window as one 16-byte move, not a call to memcpy of any length.
inline void CopyCodeWord(char* out, const char* line, std::size_t begin, std::size_t end) {
  if (end - begin <= 16 && begin + 16 <= kScanWindow) {
    std::memcpy(out, line + begin, 16);
  } else {
    std::memcpy(out, line + begin, end - begin);
  }
}

// StripArcsMasked of a line with a comment, an arc word, a tab or an empty word: the
// kept words copied one by one. Tracks where the copied code holds a 'G', so
// that the arc commands are looked for there only.
inline __attribute__((always_inline)) std::size_t StripArcWordsMasked(const char* line,
                                                                      std::size_t size,
                                                                      const LineMasks& masks,
                                                                      char* out) {
  if (masks.arc != 0 && LettersInsideWords(line, masks)) return StripArcsByWords(line, size, out);
  const std::size_t code_size = masks.code_size;
  const std::uint64_t word_bytes = ~masks.blank & BitsBelow(code_size);
  std::size_t written = 0;   // bytes of `out` in use
  std::uint64_t kept_g = 0;  // the 'G's among them
  bool radius_word = false;  // a kept code word begins with K or R
  for (std::uint64_t starts = word_bytes & ~(word_bytes << 1); starts != 0; starts &= starts - 1) {
    const std::size_t begin = Lowest(starts);
    const std::uint64_t blanks_after = masks.blank >> begin;
    const std::size_t end = blanks_after != 0 ? begin + Lowest(blanks_after) : code_size;
    const std::uint64_t word = BitsBelow(end) & ~BitsBelow(begin);
    if ((masks.arc & word) != 0) continue;
    radius_word |= IsRadiusWord(line[begin]);
    if (written != 0) out[written++] = ' ';
    kept_g |= ((masks.g & word) >> begin) << written;  // written < 64: the code is shorter
    CopyCodeWord(out + written, line, begin, end);
    written += end - begin;
  }
  const std::size_t code_written = written;
  if (code_size < size) {  // the comment, one word
    if (written != 0) out[written++] = ' ';
    std::memcpy(out + written, line + code_size, size - code_size);
    written += size - code_size;
  }
  const ArcCommands found = NoteArcCommandsAt(out, written, kept_g);
  if ((found.any | found.packed) && masks.arc == 0 && LettersInsideWords(line, masks)) {
    return StripArcsByWords(line, size, out);
  }
  // Most arc lines hold I and J, not K, R or P: they skip the second pass.
  if (!ApplyArcCommands(out, found) || !radius_word) return written;
  return DropRadiusWords(out, code_written, written);
}

// StripArcs from the masks of a line whose comment, if any, runs to its end,
// into `out`; returns the length written. `line` is readable for kScanWindow
// bytes and `out` has room for kScanWindow + kTransformSlack. Inline, with
// the rare shapes behind calls: as a call it weighed on the walk.
inline __attribute__((always_inline)) std::size_t StripArcsMasked(const char* line,
                                                                  std::size_t size,
                                                                  const LineMasks& masks,
                                                                  char* out) {
  if (MaskedBeginsWithOWord(line, masks)) {
    std::memcpy(out, line, kScanWindow);
    return size;
  }
  const std::uint64_t edges = size == 0 ? 0 : 1 | (std::uint64_t{1} << (size - 1));
  if (masks.code_size != size || masks.arc != 0 || masks.has_tab ||
      (masks.blank & ((masks.blank << 1) | edges)) != 0) {
    return StripArcWordsMasked(line, size, masks, out);
  }
  // No comment, no arc word, no tab, no empty word: the words are joined as
  // they stand. The fixed-size copy compiles to a few vector moves (the window is
  // readable).
  std::memcpy(out, line, kScanWindow);
  const ArcCommands found = NoteArcCommandsAt(out, size, masks.g);
  if (!(found.any | found.packed)) return size;
  if (LettersInsideWords(line, masks)) return StripArcsByWords(line, size, out);
  ApplyArcCommands(out, found);
  return DropRadiusWords(out, size, size);
}

// Writes CR LF after the `size` bytes at `out`; returns the line's length.
inline std::size_t EndLine(char* out, std::size_t size) {
  out[size] = '\r';
  out[size + 1] = '\n';
  return size + 2;
}

// What the rules of a run read besides the line: the two options and the
// short-move bounds in both units.
struct MaskedRules {
  bool remove_arcs = false;
  bool remove_short_moves = false;
  const ShortMoveBounds* millimetres = nullptr;
  const ShortMoveBounds* inches = nullptr;
};

inline MaskedRules RulesFor(const RuleOptions& options) {
  return {options.RemoveArcs, options.RemoveShortMoves,
          &BoundsFor(ShortMoveThreshold(options.MinDistance, false)),
          &BoundsFor(ShortMoveThreshold(options.MinDistance, true))};
}

// TransformLineInto of a line whose masks do not need words: the same bytes
// and state, into `out` (room for kScanWindow + kTransformSlack).
inline __attribute__((always_inline)) std::size_t TransformMasked(std::string_view line,
                                                                  const LineMasks& masks,
                                                                  const MaskedRules& rules,
                                                                  PositionState& state, char* out) {
  if (masks.g != 0) FollowModesMasked(line, masks, state);
  const bool move = masks.marker != 0;
  // A move in incremental mode is measured as no point, as a line that is no move.
  const bool measured = move & !state.Incremental;
  const bool short_move =
      MeasureMoveByBounds(measured ? MovePointFromMasks(line, masks) : NoMovePoint,
                          state.Inches ? *rules.inches : *rules.millimetres, state);
  // A plunge or a lift (Z) is never dropped, nor is a line that is no move.
  const bool wrap = short_move && rules.remove_short_moves && move &&
                    BytesEqual(line.data(), masks.code_size, 'Z') == 0;
  char* body = out + (wrap ? 1 : 0);
  std::size_t size = line.size();
  if (rules.remove_arcs) {
    size = StripArcsMasked(line.data(), line.size(), masks, body);
  } else {
    std::memcpy(body, line.data(), kScanWindow);  // fixed size: a few vector moves
  }
  if (!wrap) return EndLine(out, size);
  // The body is readable for a window: it was copied in whole windows, or
  // written into room of kScanWindow + kTransformSlack bytes.
  const bool parenthesis = size < kMaskedLineLimit
                               ? (BytesEqual(body, size, '(') | BytesEqual(body, size, ')')) != 0
                               : NeedsSemicolonComment(body, size);
  if (parenthesis) {
    out[0] = ';';
    return EndLine(out, size + 1);
  }
  out[0] = '(';
  body[size] = ')';
  return EndLine(out, size + 2);
}

}  // namespace tessaro::masked_rules
