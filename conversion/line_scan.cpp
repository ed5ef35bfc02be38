#include "conversion/line_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSARO_X86 1
#endif

namespace tessaro {
namespace {

std::uint64_t BitsBelow(std::size_t size) {
  return (std::uint64_t{1} << size) - 1;  // size < 64
}

// Masks from the raw one-byte-class masks: the marker needs '1', ' ', 'X' in a row.
LineMasks Finish(std::uint64_t blank, std::uint64_t arc, std::uint64_t one, std::uint64_t x,
                 std::uint64_t g, std::size_t size) {
  const std::uint64_t live = BitsBelow(size);
  blank &= live;
  x &= live;
  return {blank, arc & live, one & (blank >> 1) & (x >> 2), g & live};
}

LineMasks ScanScalar(const char* line, std::size_t size) {
  std::uint64_t blank = 0, arc = 0, one = 0, x = 0, g = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (line[i]) {
      case ' ':
        blank |= bit;
        break;
      case 'I':
      case 'J':
        arc |= bit;
        break;
      case '1':
        one |= bit;
        break;
      case 'X':
        x |= bit;
        break;
      case 'G':
        g |= bit;
        break;
      default:
        break;
    }
  }
  return Finish(blank, arc, one, x, g, size);
}

#if TESSARO_X86

std::uint64_t Match16(__m128i chunk, char c) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c))));
}

LineMasks ScanSse2(const char* line, std::size_t size) {
  std::uint64_t blank = 0, arc = 0, one = 0, x = 0, g = 0;
  for (std::size_t at = 0; at < size; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
    blank |= Match16(chunk, ' ') << at;
    arc |= (Match16(chunk, 'I') | Match16(chunk, 'J')) << at;
    one |= Match16(chunk, '1') << at;
    x |= Match16(chunk, 'X') << at;
    g |= Match16(chunk, 'G') << at;
  }
  return Finish(blank, arc, one, x, g, size);
}

__attribute__((target("avx2"))) std::uint64_t Match32(__m256i chunk, char c) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(c))));
}

__attribute__((target("avx2"))) LineMasks ScanAvx2(const char* line, std::size_t size) {
  std::uint64_t blank = 0, arc = 0, one = 0, x = 0, g = 0;
  for (std::size_t at = 0; at < size; at += 32) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + at));
    blank |= Match32(chunk, ' ') << at;
    arc |= (Match32(chunk, 'I') | Match32(chunk, 'J')) << at;
    one |= Match32(chunk, '1') << at;
    x |= Match32(chunk, 'X') << at;
    g |= Match32(chunk, 'G') << at;
  }
  return Finish(blank, arc, one, x, g, size);
}

#define TESSARO_MATCH64(window, c) \
  static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8(c)))

// The whole window in one load; no vector crosses a function boundary here,
// so nothing depends on the AVX-512 calling convention.
__attribute__((target("avx512f,avx512bw"))) LineMasks ScanAvx512(const char* line,
                                                                 std::size_t size) {
  const __m512i window = _mm512_loadu_si512(line);
  return Finish(TESSARO_MATCH64(window, ' '),
                TESSARO_MATCH64(window, 'I') | TESSARO_MATCH64(window, 'J'),
                TESSARO_MATCH64(window, '1'), TESSARO_MATCH64(window, 'X'),
                TESSARO_MATCH64(window, 'G'), size);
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
  if (!LinePathSupported(path)) return false;
  ActiveState() = {path, FunctionOf(path)};
  return true;
}

LineMasks ScanLine(const char* line, std::size_t size) {
  return ActiveState().scan(line, size);
}

}  // namespace tessaro
