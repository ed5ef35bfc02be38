#pragma once

// Property checks behind the libFuzzer targets. Each takes one input of any
// bytes, runs the code under test on it and verifies what must hold for every
// input; it returns 0 (libFuzzer's "keep going"). A violated property calls
// CheckFailed, which never returns: the fuzzer binaries trap so that libFuzzer
// saves the input, the regression test throws so that GoogleTest reports it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaro::fuzz {

[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);

// Reader splitting and repair: tiny and default read-ahead agree with each
// other and with a byte-at-a-time model of the rules.
int CheckLineReader(const std::uint8_t* data, std::size_t size);

// Number reading: agrees bitwise with strtof_l under the "C" locale on the
// accepted form; byte 0 steers, the rest is both raw text and the recipe of a
// generated number text.
int CheckParseSingle(const std::uint8_t* data, std::size_t size);

// One line at a time: state invariants, the exact arc stripping, growth of at
// most the two parentheses. Byte 0 holds the options, the rest are lines
// separated by LF, transformed in order with one state.
int CheckTransformLine(const std::uint8_t* data, std::size_t size);

// A whole run on files: one CR LF line out per line in, and a byte-exact copy
// of well-formed input with both options off. Byte 0 holds the options, the
// rest is the input file.
int CheckConversion(const std::uint8_t* data, std::size_t size);

// Arcs as segments: the modal reader, the plan and the lines written, read
// back as a controller would: ends exact, every vertex and chord within the
// tolerance; and the whole -l run as one line at a time (CheckArcRun). Byte
// 0 picks the tolerance (bits 0..2) and the run's knobs (bits 3..7), the rest
// is the program.
int CheckArcs(const std::uint8_t* data, std::size_t size);

// Part of CheckArcs: the -l run over `program` (after a line that makes every
// axis known) at `tolerance`, with the threads, the source and small batch
// and block sizes that `knobs` (5 bits) picks, gives what one line at a time
// gives: without a refusal every line written in order, with one exactly
// the lines before it, and the refused line within the input.
void CheckArcRun(double tolerance, std::uint8_t knobs, std::string_view program);

}  // namespace tessaro::fuzz

#define TESSARO_CHECK(condition)      \
  ((condition) ? static_cast<void>(0) \
               : ::tessaro::fuzz::CheckFailed(#condition, __FILE__, __LINE__))
