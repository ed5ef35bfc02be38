// libFuzzer entry of fuzz_line_reader; the property check lives in line_reader_check.cpp
// so that the regression test can replay inputs without libFuzzer.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tessaro::fuzz::CheckLineReader(data, size);
}
