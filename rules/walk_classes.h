#pragma once

// The byte classifiers of the walks over many lines (line_walk.cpp,
// prepared_lines.cpp), one for each instruction set, and the dispatch that
// builds a walk around each of them. Internal to the line rules.

#include "rules/line_classes.h"
#include "rules/line_scan.h"

namespace tessaro::walk_classes {

using line_classes::RawMasks;

// Classes::Of(line): the raw masks of the window at `line`, terminators included.
struct ScalarClasses {
  static RawMasks Of(const char* line) {
    return line_classes::ClassifyScalar<true>(line, kScanWindow);
  }
};

#if TESSARO_X86

struct Sse2Classes {
  static RawMasks Of(const char* line) {
    return line_classes::ClassifySse2<true>(line, kScanWindow);
  }
};

struct Avx2Classes {
  TESSARO_TARGET_AVX2 static RawMasks Of(const char* line) {
    return line_classes::ClassifyAvx2<true>(line, kScanWindow);
  }
};

struct Avx512Classes {
  TESSARO_TARGET_AVX512 static RawMasks Of(const char* line) {
    return line_classes::ClassifyAvx512<true>(line, kScanWindow);
  }
};

#endif  // TESSARO_X86

// `Body::template Run<Classes>(args...)` compiled into a function built for
// each instruction set, so that the classifier and the rules inline into one
// loop; Body::Run must be always_inline.
template <typename Body, typename... Args>
auto RunScalar(Args... args) {
  return Body::template Run<ScalarClasses>(args...);
}

#if TESSARO_X86
template <typename Body, typename... Args>
auto RunSse2(Args... args) {
  return Body::template Run<Sse2Classes>(args...);
}

template <typename Body, typename... Args>
TESSARO_TARGET_AVX2 auto RunAvx2(Args... args) {
  return Body::template Run<Avx2Classes>(args...);
}

template <typename Body, typename... Args>
TESSARO_TARGET_AVX512 auto RunAvx512(Args... args) {
  return Body::template Run<Avx512Classes>(args...);
}
#endif  // TESSARO_X86

// Body's walk on the instruction set ActiveLinePath() chose; must not be
// called while LinePath::kReference is active.
template <typename Body, typename... Args>
auto RunOnActivePath(Args... args) {
  switch (ActiveLinePath()) {
#if TESSARO_X86
    case LinePath::kSse2:
      return RunSse2<Body>(args...);
    case LinePath::kAvx2:
      return RunAvx2<Body>(args...);
    case LinePath::kAvx512:
      return RunAvx512<Body>(args...);
#endif
    default:
      return RunScalar<Body>(args...);
  }
}

}  // namespace tessaro::walk_classes
