#include <cstdio>

#include "fuzz/fuzz_checks.h"

namespace tessaro::fuzz {

// In the fuzzer binaries a failed property is a crash: libFuzzer then saves
// the input that caused it as an artifact.
void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "property violated: %s (%s:%d)\n", condition, file, line);
  std::fflush(stderr);
  __builtin_trap();
}

}  // namespace tessaro::fuzz
