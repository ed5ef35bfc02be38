#include "conversion/line_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSARO_X86 1
#endif

namespace tessaro {
namespace {

std::uint64_t BitsBelow(std::size_t size) {
  // Gives 0 for size 0. With a shift of 64 or more the result is undefined.
  return (std::uint64_t{1} << size) - 1;  // size < 64
}

std::size_t Lowest(std::uint64_t bits) {
  // ctz has no defined result for 0, so callers pass a nonzero mask.
  return static_cast<std::size_t>(__builtin_ctzll(bits));
}

// One mask per byte class, as the scanners find them in the whole window.
struct RawMasks {
  std::uint64_t blank = 0, arc = 0, one = 0, x = 0, y = 0, g = 0;
  std::uint64_t open = 0, semicolon = 0;
};

// The line's masks from the raw ones: cut at the first comment, which must run
// to the end of the line for the masks to describe it; the marker needs '1',
// ' ', 'X' in a row, all three in the code. ')' is looked for here, byte by
// byte, only after a '(': a vector compare for it on every line cost more.
inline __attribute__((always_inline)) LineMasks Finish(const char* line, const RawMasks& raw,
                                                       std::size_t size) {
  const std::uint64_t live = BitsBelow(size);
  LineMasks masks;
  masks.code_size = size;
  // Only bits below `size` count here, so a '(' or ';' in the padding beyond the line never ends
  // the code.
  if (const std::uint64_t starts = (raw.open | raw.semicolon) & live; starts != 0) {
    const std::size_t begin = Lowest(starts);  // < size < 64
    if (((raw.semicolon >> begin) & 1) == 0) {
      std::size_t close = begin + 1;
      while (close < size && line[close] != ')') ++close;
      // When a ')' sits before the last byte, code follows the comment and the masks cannot
      // describe it. Example: in "G1 X5 (a) Y2", begin is 6 and close is 8, and 8 < 11 sets
      // needs_words.
      masks.needs_words = close < size - 1;
    }
    masks.code_size = begin;
  }
  const std::uint64_t code = BitsBelow(masks.code_size);
  masks.blank = raw.blank & code;
  masks.arc = raw.arc & code;
  masks.g = raw.g & code;
  masks.x = raw.x & code;
  masks.y = raw.y & code;
  // Bit i survives only when bytes i, i+1 and i+2 are '1', ' ' and 'X'. Since blank and x are
  // already limited to the code, all three must lie before the comment.
  masks.marker = raw.one & code & (masks.blank >> 1) & (masks.x >> 2);
  return masks;
}

LineMasks ScanScalar(const char* line, std::size_t size) {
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
      default:
        break;
    }
  }
  return Finish(line, raw, size);
}

#if TESSARO_X86

std::uint64_t Match16(__m128i chunk, char c) {
  // The cast to uint32 keeps the int from movemask from being sign-extended when it is widened to
  // 64 bits and shifted.
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c))));
}

LineMasks ScanSse2(const char* line, std::size_t size) {
  RawMasks raw;
  // Steps of 16 for sizes up to 63 give at most four loads, and the shifts of 0 to 48 stay inside
  // 64 bits.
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
  }
  return Finish(line, raw, size);
}

__attribute__((target("avx2"))) std::uint64_t Match32(__m256i chunk, char c) {
  // Here the cast matters: a match in byte 31 sets the sign bit of movemask's int, and without the
  // cast that bit would spread over the upper 32 bits.
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(c))));
}

__attribute__((target("avx2"))) LineMasks ScanAvx2(const char* line, std::size_t size) {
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
  }
  return Finish(line, raw, size);
}

#define TESSARO_MATCH64(window, c) \
  static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8(c)))

// The whole window in one load; no vector crosses a function boundary here,
// so nothing depends on the AVX-512 calling convention.
__attribute__((target("avx512f,avx512bw"))) LineMasks ScanAvx512(const char* line,
                                                                 std::size_t size) {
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
  return Finish(line, raw, size);
}
#undef TESSARO_MATCH64

#endif  // TESSARO_X86

using ScanFunction = LineMasks (*)(const char*, std::size_t);

ScanFunction FunctionOf(LinePath path) {
  switch (path) {
#if TESSARO_X86
    case LinePath::kSse2:
      return ScanSse2;
    case LinePath::kAvx2:
      return ScanAvx2;
    case LinePath::kAvx512:
      return ScanAvx512;
#endif
    // kScalar, kReference and any path not built for this processor all scan with ScanScalar.
    default:
      return ScanScalar;
  }
}

LinePath BestPath() {
#if TESSARO_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f")) {
    return LinePath::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return LinePath::kAvx2;
  return LinePath::kSse2;
#else
  return LinePath::kScalar;
#endif
}

struct Active {
  LinePath path;
  ScanFunction scan;
};

Active& ActiveState() {
  // A function-local static, so the choice is made on first use and its start-up is thread-safe.
  // Later calls see whatever ForceLinePath last stored.
  static Active active{BestPath(), FunctionOf(BestPath())};
  return active;
}

}  // namespace

LinePath ActiveLinePath() {
  return ActiveState().path;
}

bool LinePathSupported(LinePath path) {
  switch (path) {
    case LinePath::kReference:
    case LinePath::kScalar:
      return true;
#if TESSARO_X86
    case LinePath::kSse2:
      return true;
    case LinePath::kAvx2:
      return __builtin_cpu_supports("avx2");
    case LinePath::kAvx512:
      return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f");
#endif
    default:
      return false;
  }
}

bool ForceLinePath(LinePath path) {
  // An unsupported path leaves the active scanner unchanged.
  if (!LinePathSupported(path)) return false;
  ActiveState() = {path, FunctionOf(path)};
  return true;
}

LineMasks ScanLine(const char* line, std::size_t size) {
  return ActiveState().scan(line, size);
}

// Example: for window "G1 X", size 4 and c ' ', only bit 2 is set. On x86 it loads whole 16-byte
// blocks, and the final mask drops bits beyond `size`.
std::uint64_t BytesEqual(const char* window, std::size_t size, char c) {
  std::uint64_t bits = 0;
#if TESSARO_X86
  for (std::size_t at = 0; at < size; at += 16) {
    bits |= Match16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at)), c) << at;
  }
#else
  for (std::size_t i = 0; i < size; ++i) bits |= std::uint64_t{window[i] == c} << i;
#endif
  return bits & BitsBelow(size);
}

}  // namespace tessaro
