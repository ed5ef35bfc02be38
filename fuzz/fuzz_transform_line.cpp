// libFuzzer entry of fuzz_transform_line; the property check lives in transform_line_check.cpp
// so that the regression test can replay inputs without libFuzzer.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tessaro::fuzz::CheckTransformLine(data, size);
}
