/*
 * Picks, once, the widest byte-classification path the processor supports and sends every line
 * scan through it. Each path classifies the window's bytes, then cuts them to the line with
 * Finish. ActiveState holds the chosen path and its function together, set on first use.
 * ForceLinePath can replace them with any supported path. BytesEqual matches a single byte value
 * and does not depend on that choice.
 */
#include "rules/line_scan.h"

#include "rules/line_classes.h"

namespace tessaro {
namespace {

using line_classes::Finish;

LineMasks ScanScalar(const char* line, std::size_t size) {
  return Finish(line, line_classes::ClassifyScalar<false>(line, size), size);
}

#if TESSARO_X86

LineMasks ScanSse2(const char* line, std::size_t size) {
  return Finish(line, line_classes::ClassifySse2<false>(line, size), size);
}

TESSARO_TARGET_AVX2 LineMasks ScanAvx2(const char* line, std::size_t size) {
  return Finish(line, line_classes::ClassifyAvx2<false>(line, size), size);
}

// No vector crosses a function boundary here, so nothing depends on the
// AVX-512 calling convention.
TESSARO_TARGET_AVX512 LineMasks ScanAvx512(const char* line, std::size_t size) {
  // The window is loaded as a full 64 bytes whatever `size` is; Finish keeps only the bits below
  // `size`.
  return Finish(line, line_classes::ClassifyAvx512<false>(line, size), size);
}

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
    // kReference, and on other processors every path, is given the scalar scan.
    default:
      return ScanScalar;
  }
}

#if TESSARO_X86
// What the wide paths need besides their vectors.
bool HasBitInstructions() {
  // The masks of the wide paths rely on these instructions, so they are checked alongside the
  // vector sets.
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

bool HasAvx2() {
  return __builtin_cpu_supports("avx2") && HasBitInstructions();
}

bool HasAvx512() {
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f") && HasAvx2();
}
#endif

LinePath BestPath() {
#if TESSARO_X86
  // Loads the processor data that the __builtin_cpu_supports checks read.
  __builtin_cpu_init();
  if (HasAvx512()) return LinePath::kAvx512;
  if (HasAvx2()) return LinePath::kAvx2;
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
  // Set on the first call from the best path; ForceLinePath overwrites both fields at once, so the
  // path that is reported and the scan that runs stay matched.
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
      return HasAvx2();
    case LinePath::kAvx512:
      return HasAvx512();
#endif
    default:
      return false;
  }
}

bool ForceLinePath(LinePath path) {
  // An unsupported path returns false and leaves the active one as it was.
  if (!LinePathSupported(path)) return false;
  ActiveState() = {path, FunctionOf(path)};
  return true;
}

LineMasks ScanLine(const char* line, std::size_t size) {
  return ActiveState().scan(line, size);
}

std::uint64_t BytesEqual(const char* window, std::size_t size, char c) {
  std::uint64_t bits = 0;
#if TESSARO_X86
  // Works in 16-byte chunks: for `size` 40 it loads three chunks (48 bytes), and the final mask
  // drops bits 40 to 47.
  for (std::size_t at = 0; at < size; at += 16) {
    bits |= line_classes::Match16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at)), c)
            << at;
  }
#else
  for (std::size_t i = 0; i < size; ++i) bits |= std::uint64_t{window[i] == c} << i;
#endif
  return bits & line_classes::BitsBelow(size);
}

}  // namespace tessaro
