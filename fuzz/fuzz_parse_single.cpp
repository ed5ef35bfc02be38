// libFuzzer entry of fuzz_parse_single; the property check lives in parse_single_check.cpp
// so that the regression test can replay inputs without libFuzzer.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tessaro::fuzz::CheckParseSingle(data, size);
}
