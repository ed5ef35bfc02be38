#pragma once

// The byte classes of a 64-byte window, found with the widest vectors the
// processor has, and the masks of one line cut from them. Internal to the line
// rules (line_scan.cpp, line_walk.cpp): every function here is inline so that
// it compiles into its caller, and the vector ones carry their instruction
// set, so only a caller built for that set (a function with the same target
// attribute) may use them.

#include <cstddef>
#include <cstdint>

#include "rules/line_code.h"
#include "rules/line_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSARO_X86 1
#endif

// The instruction sets of the wide paths. Every processor with AVX2 also has
// BMI1/2 and POPCNT (checked at start-up all the same); with them, the
// variable shifts and bit scans of the masks take one instruction each.
#define TESSARO_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define TESSARO_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2,popcnt")))

namespace tessaro::line_classes {

inline std::uint64_t BitsBelow(std::size_t size) {
  return (std::uint64_t{1} << size) - 1;  // size < 64
}

inline std::size_t Lowest(std::uint64_t bits) {
  return static_cast<std::size_t>(__builtin_ctzll(bits));
}

// One mask per byte class, bit i for byte i of the window.
struct RawMasks {
  std::uint64_t blank = 0, arc = 0, one = 0, x = 0, y = 0, g = 0;
  std::uint64_t open = 0, semicolon = 0;
  // A tab, an 'M' or a byte >= 0x80 (UTF-8), looked at byte by byte (FinishRare).
  std::uint64_t rare = 0;
  std::uint64_t end = 0;  // a line terminator: LF, CR or NUL (only when asked for)
};

// What the tabs, 'M's and bytes >= 0x80 of a line's code tell (FinishRare).
struct RareBytes {
  std::uint64_t tabs = 0;  // the tabs: word gaps like blanks, but no blank of the move marker
  bool message = false;    // a word opens a printer message, "M117" or "M118"
  // A byte >= 0x80: the line goes to the words, which take any byte as the
  // reference does. Rare in code; in a comment at the line's end such bytes
  // are only copied, and never come here.
  bool high = false;
};

// The tabs, message words (OpensMessage) and bytes >= 0x80 among the code
// bytes `rare` (its tabs, 'M's and bytes >= 0x80) of a line whose code has
// `code_size` bytes and the blanks `blank`. Out of line, and
// taking and giving values only, so that the masks stay in registers: most
// lines hold none of these bytes.
__attribute__((noinline)) inline RareBytes FinishRare(const char* line, std::uint64_t rare,
                                                      std::uint64_t blank, std::size_t code_size) {
  RareBytes found;
  for (std::uint64_t bits = rare; bits != 0; bits &= bits - 1) {
    const std::size_t at = Lowest(bits);
    if (line[at] == '\t') found.tabs |= std::uint64_t{1} << at;
    found.high = found.high || static_cast<unsigned char>(line[at]) >= 0x80;
  }
  blank |= found.tabs;
  const std::uint64_t starts = ~blank & ((blank << 1) | 1);
  for (std::uint64_t bits = rare & starts; bits != 0; bits &= bits - 1) {
    const std::size_t at = Lowest(bits);  // an 'M' that begins a word
    // The code from there: a gap after the command is no digit or point, so
    // the word's end need not be found.
    found.message = found.message || OpensMessage({line + at, code_size - at});
  }
  return found;
}

// The line's masks from the raw ones: cut at the first comment, which must run
// to the end of the line for the masks to describe it; the marker needs '1',
// ' ', 'X' in a row, all three in the code. ')' is looked for here, byte by
// byte, only after a '(': a vector compare for it on every line cost more.
// Tabs, printer messages and bytes >= 0x80 in the code are left to FinishRare.
inline __attribute__((always_inline)) LineMasks Finish(const char* line, const RawMasks& raw,
                                                       std::size_t size) {
  const std::uint64_t live = BitsBelow(size);
  LineMasks masks;
  masks.code_size = size;
  if (const std::uint64_t starts = (raw.open | raw.semicolon) & live; starts != 0) {
    const std::size_t begin = Lowest(starts);  // < size < 64
    if (((raw.semicolon >> begin) & 1) == 0) {
      std::size_t close = begin + 1;
      while (close < size && line[close] != ')') ++close;
      masks.needs_words = close < size - 1;
    }
    masks.code_size = begin;
  }
  const std::uint64_t code = BitsBelow(masks.code_size);
  masks.blank = raw.blank & code;
  masks.arc = raw.arc & code;
  // The rules look after a 'G' for 2, 3, 02, 03, 20, 21, 90, 91, never for a
  // 1: leaving out the "G1" of most lines spares them the word checks.
  masks.g = raw.g & code & ~(raw.one >> 1);
  masks.x = raw.x & code;
  masks.y = raw.y & code;
  masks.marker = raw.one & code & (masks.blank >> 1) & (masks.x >> 2);
  if (const std::uint64_t rare = raw.rare & code; rare != 0) {
    const RareBytes found = FinishRare(line, rare, masks.blank, masks.code_size);
    masks.blank |= found.tabs;
    masks.has_tab = found.tabs != 0;
    masks.needs_words = masks.needs_words || found.message || found.high;
  }
  return masks;
}

// The classes of the first `size` bytes (<= 64) at `line`, byte by byte; with
// `kEnds`, also the terminators.
template <bool kEnds>
inline RawMasks ClassifyScalar(const char* line, std::size_t size) {
  RawMasks raw;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (line[i]) {
      case ' ':
        raw.blank |= bit;
        break;
      case 'I':
      case 'J':
        raw.arc |= bit;
        break;
      case '1':
        raw.one |= bit;
        break;
      case 'X':
        raw.x |= bit;
        break;
      case 'Y':
        raw.y |= bit;
        break;
      case 'G':
        raw.g |= bit;
        break;
      case '(':
        raw.open |= bit;
        break;
      case ';':
        raw.semicolon |= bit;
        break;
      case '\t':
      case 'M':
        raw.rare |= bit;
        break;
      case '\n':
      case '\r':
      case '\0':
        if constexpr (kEnds) raw.end |= bit;
        break;
      default:
        if (static_cast<unsigned char>(line[i]) >= 0x80) raw.rare |= bit;
        break;
    }
  }
  return raw;
}

#if TESSARO_X86

inline std::uint64_t Match16(__m128i chunk, char c) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c))));
}

// The rare bytes of a chunk: tabs, 'M's and bytes >= 0x80, whose own top bit
// the one mask move takes with the matches' (one OR more, no other mask).
inline std::uint64_t Rare16(__m128i chunk) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_or_si128(chunk, _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\t')),
                                       _mm_cmpeq_epi8(chunk, _mm_set1_epi8('M'))))));
}

// The classes of the 16-byte chunks at `line` that cover `size` bytes.
template <bool kEnds>
inline RawMasks ClassifySse2(const char* line, std::size_t size) {
  RawMasks raw;
  for (std::size_t at = 0; at < size; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
    raw.blank |= Match16(chunk, ' ') << at;
    raw.arc |= (Match16(chunk, 'I') | Match16(chunk, 'J')) << at;
    raw.one |= Match16(chunk, '1') << at;
    raw.x |= Match16(chunk, 'X') << at;
    raw.y |= Match16(chunk, 'Y') << at;
    raw.g |= Match16(chunk, 'G') << at;
    raw.open |= Match16(chunk, '(') << at;
    raw.semicolon |= Match16(chunk, ';') << at;
    raw.rare |= Rare16(chunk) << at;
    if constexpr (kEnds) {
      raw.end |= (Match16(chunk, '\n') | Match16(chunk, '\r') | Match16(chunk, '\0')) << at;
    }
  }
  return raw;
}

TESSARO_TARGET_AVX2 inline std::uint64_t Match32(__m256i chunk, char c) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(c))));
}

TESSARO_TARGET_AVX2 inline std::uint64_t Rare32(__m256i chunk) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_or_si256(chunk, _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\t')),
                                             _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('M'))))));
}

template <bool kEnds>
TESSARO_TARGET_AVX2 inline RawMasks ClassifyAvx2(const char* line, std::size_t size) {
  RawMasks raw;
  for (std::size_t at = 0; at < size; at += 32) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + at));
    raw.blank |= Match32(chunk, ' ') << at;
    raw.arc |= (Match32(chunk, 'I') | Match32(chunk, 'J')) << at;
    raw.one |= Match32(chunk, '1') << at;
    raw.x |= Match32(chunk, 'X') << at;
    raw.y |= Match32(chunk, 'Y') << at;
    raw.g |= Match32(chunk, 'G') << at;
    raw.open |= Match32(chunk, '(') << at;
    raw.semicolon |= Match32(chunk, ';') << at;
    raw.rare |= Rare32(chunk) << at;
    if constexpr (kEnds) {
      raw.end |= (Match32(chunk, '\n') | Match32(chunk, '\r') | Match32(chunk, '\0')) << at;
    }
  }
  return raw;
}

#define TESSARO_MATCH64(window, c) \
  static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8(c)))

// The whole window in one load, whatever `size`.
template <bool kEnds>
TESSARO_TARGET_AVX512 inline RawMasks ClassifyAvx512(const char* line, std::size_t) {
  const __m512i window = _mm512_loadu_si512(line);
  RawMasks raw;
  raw.blank = TESSARO_MATCH64(window, ' ');
  raw.arc = TESSARO_MATCH64(window, 'I') | TESSARO_MATCH64(window, 'J');
  raw.one = TESSARO_MATCH64(window, '1');
  raw.x = TESSARO_MATCH64(window, 'X');
  raw.y = TESSARO_MATCH64(window, 'Y');
  raw.g = TESSARO_MATCH64(window, 'G');
  raw.open = TESSARO_MATCH64(window, '(');
  raw.semicolon = TESSARO_MATCH64(window, ';');
  raw.rare = TESSARO_MATCH64(window, '\t') | TESSARO_MATCH64(window, 'M') |
             static_cast<std::uint64_t>(_mm512_movepi8_mask(window));  // the bytes >= 0x80
  if constexpr (kEnds) {
    raw.end = TESSARO_MATCH64(window, '\n') | TESSARO_MATCH64(window, '\r') |
              TESSARO_MATCH64(window, '\0');
  }
  return raw;
}
#undef TESSARO_MATCH64

#endif  // TESSARO_X86

}  // namespace tessaro::line_classes
