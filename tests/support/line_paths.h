#pragma once

// The masked line paths this processor has, and their names, for the tests
// that run every path against the reference.

#include <vector>

#include "rules/line_scan.h"

namespace tessaro::testing {

inline const char* PathName(LinePath path) {
  switch (path) {
    case LinePath::kReference:
      return "reference";
    case LinePath::kScalar:
      return "scalar";
    case LinePath::kSse2:
      return "sse2";
    case LinePath::kAvx2:
      return "avx2";
    case LinePath::kAvx512:
      return "avx512";
  }
  return "?";
}

// The fast paths (all but the reference) that LinePathSupported allows here.
inline std::vector<LinePath> FastPaths() {
  std::vector<LinePath> paths;
  for (LinePath path : {LinePath::kScalar, LinePath::kSse2, LinePath::kAvx2, LinePath::kAvx512}) {
    if (LinePathSupported(path)) paths.push_back(path);
  }
  return paths;
}

}  // namespace tessaro::testing
