// libFuzzer entry of fuzz_arcs; the property check lives in arcs_check.cpp
// so that the regression test can replay inputs without libFuzzer.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tessaro::fuzz::CheckArcs(data, size);
}
