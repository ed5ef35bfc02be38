// Cost of reading one coordinate, in nanoseconds per number, for each way of
// reading it, over the numbers of a G-code file:
//
//   number_bench [FILE] [benchmark flags]
//
// FILE (the first argument, unless it begins with "--") is read, and the
// numbers after the letters X Y Z I J E F of its code (comments left out) are
// collected, at most kMaxNumbers of them; without FILE a built-in sample of
// slicer, extruder and CAM numbers is used. Each number is read by
//   LineCodePath  ReadEightByteDecimal, then ReadLongDecimal, then
//                 ParseSingle: what the per-line code does;
//   EightByteThenParseSingle  ReadEightByteDecimal, then ParseSingle;
//   EightByteShortThenParseSingle  ReadEightByteDecimal, then
//                 ReadShortDecimal, then ParseSingle: what the per-line code
//                 did before (ReadShortDecimal's work was lost on every CAM
//                 text it refused);
//   StdFromChars  libstdc++'s std::from_chars<float>;
//   FastFloat     fast_float::from_chars<float>;
//   ParseSingle   ParseSingle alone.
// All of them read the same span ("-248.999990"); the from_chars ones are
// handed it without a leading '+', which they refuse. The counter per_number
// is the time per number ("12.5ns").

#include <benchmark/benchmark.h>

#include <fast_float/fast_float.h>

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/parse_single.h"
#include "numbers/short_decimal.h"

namespace tessaro {
namespace {

// The common coordinate "[+|-]digits[.digits]" with at most 9 digits, whose
// digits read as an integer below 2^24, and no exponent: that integer and the
// power of ten are both exact floats, so one IEEE division rounds the decimal
// value exactly once, to the same float as from_chars. False (value untouched)
// for every other text, which takes the full path.
// The line rules called it between ReadEightByteDecimal and ParseSingle
// until ParseSingle read through fast_float; it stays here for the
// comparison.
inline bool ReadShortDecimal(std::string_view text, float& value) {
  std::size_t at = 0;  // next byte to look at
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  std::uint32_t digits = 0;
  const std::size_t integer_begin = at;
  while (at < text.size() && IsDecimalDigit(text[at])) {
    digits = digits * 10 + static_cast<std::uint32_t>(text[at++] - '0');  // wraps: count rejects it
  }
  std::size_t count = at - integer_begin;
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction_begin = ++at;
    // Bounded so that `digits` cannot overflow before the count is checked.
    while (at < text.size() && IsDecimalDigit(text[at]) && count + (at - fraction_begin) < 10) {
      digits = digits * 10 + static_cast<std::uint32_t>(text[at++] - '0');
    }
    fraction = at - fraction_begin;
    count += fraction;
  }
  if (count == 0 || count > 9 || digits >= (1u << 24)) return false;
  if (at < text.size() && (IsDecimalDigit(text[at]) || text[at] == 'e' || text[at] == 'E'))
    return false;
  const float magnitude = static_cast<float>(digits) / kExactPowersOfTen[fraction];
  value = negative ? -magnitude : magnitude;
  return true;
}

constexpr std::size_t kMaxNumbers = 1'000'000;

// The numbers laid out as the per-line code finds them: each followed by
// bytes that may be read (ReadLongDecimal loads kLongDecimalLoad of them)
// but are no part of it.
struct NumberTexts {
  void Add(std::string_view number) {
    offsets.push_back(bytes.size());
    sizes.push_back(number.size());
    bytes.append(number);
    bytes.append(kLongDecimalLoad, ' ');
  }
  std::string_view At(std::size_t i) const { return {bytes.data() + offsets[i], sizes[i]}; }
  std::size_t Count() const { return sizes.size(); }

  std::string bytes;
  std::vector<std::size_t> offsets, sizes;
};

NumberTexts& Numbers() {
  static NumberTexts numbers;
  return numbers;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsCoordinateLetter(char c) {
  return c == 'X' || c == 'Y' || c == 'Z' || c == 'I' || c == 'J' || c == 'E' || c == 'F';
}

// Length of "[+|-]digits[.digits]" at the start of `text`, 0 if no digit.
std::size_t NumberLength(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && IsDigit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && IsDigit(text[at])) ++at, ++digits;
  }
  return digits == 0 ? 0 : at;
}

// The numbers after coordinate letters in the code of one line: ';' ends the
// code, '(' to ')' is a comment.
void CollectFromLine(std::string_view line, NumberTexts& numbers) {
  bool in_comment = false;
  for (std::size_t at = 0; at < line.size() && numbers.Count() < kMaxNumbers; ++at) {
    const char c = line[at];
    if (in_comment) {
      in_comment = c != ')';
    } else if (c == '(') {
      in_comment = true;
    } else if (c == ';') {
      return;
    } else if (IsCoordinateLetter(c)) {
      const std::size_t length = NumberLength(line.substr(at + 1));
      if (length != 0) numbers.Add(line.substr(at + 1, length));
      at += length;
    }
  }
}

bool CollectFromFile(const char* path, NumberTexts& numbers) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string line;
  while (numbers.Count() < kMaxNumbers && std::getline(file, line)) CollectFromLine(line, numbers);
  return true;
}

// The three kinds of number that files hold: a slicer's 3-decimal
// coordinates, its 5-decimal extrusion, and CAM output's 6 decimals (many of
// them beyond the short paths: 9 digits, or at least 2^24 as an integer).
void CollectSample(NumberTexts& numbers) {
  static constexpr std::string_view kSample[] = {
      "125.674",   "80.456",     "-3.5",        "102.875",   "50.63341", "1.23456",
      "0.00472",   "12.5",       "-248.999990", "-0.000010", "0.",       "131.250000",
      "17.000001", "-95.123456", "1500.",       "3.570194"};
  for (int round = 0; round < 64; ++round) {
    for (std::string_view text : kSample) numbers.Add(text);
  }
}

// Runs `read` over every number once per iteration and reports the time per number.
template <typename Read>
void RunOverNumbers(benchmark::State& state, Read read) {
  const NumberTexts& numbers = Numbers();
  for (auto _ : state) {
    // Bits combined by xor, not summed: a chain of float additions would add
    // its latency to every number.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < numbers.Count(); ++i) {
      bits ^= std::bit_cast<std::uint32_t>(read(numbers.At(i)));
    }
    benchmark::DoNotOptimize(bits);
  }
  const auto count = static_cast<double>(numbers.Count());
  state.counters["per_number"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The span without a leading '+', which from_chars refuses.
std::string_view Unsigned(std::string_view text) {
  return !text.empty() && text[0] == '+' ? text.substr(1) : text;
}

void BM_EightByteShortThenParseSingle(benchmark::State& state) {
  RunOverNumbers(state, [](std::string_view text) {
    float value = 0.0f;
    if (ReadEightByteDecimal(text.data(), text.size(), value)) return value;
    return ReadShortDecimal(text, value) ? value : ParseSingle(text);
  });
}

void BM_LineCodePath(benchmark::State& state) {
  RunOverNumbers(state, [](std::string_view text) {
    float value = 0.0f;
    if (ReadEightByteDecimal(text.data(), text.size(), value)) return value;
    return ReadLongDecimal(text.data(), text.size(), value) ? value : ParseSingle(text);
  });
}

void BM_EightByteThenParseSingle(benchmark::State& state) {
  RunOverNumbers(state, [](std::string_view text) {
    float value = 0.0f;
    return ReadEightByteDecimal(text.data(), text.size(), value) ? value : ParseSingle(text);
  });
}

void BM_StdFromChars(benchmark::State& state) {
  RunOverNumbers(state, [](std::string_view text) {
    text = Unsigned(text);
    float value = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  });
}

void BM_FastFloat(benchmark::State& state) {
  RunOverNumbers(state, [](std::string_view text) {
    text = Unsigned(text);
    float value = 0.0f;
    fast_float::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  });
}

void BM_ParseSingle(benchmark::State& state) {
  RunOverNumbers(state, [](std::string_view text) { return ParseSingle(text); });
}

BENCHMARK(BM_LineCodePath);
BENCHMARK(BM_EightByteThenParseSingle);
BENCHMARK(BM_EightByteShortThenParseSingle);
BENCHMARK(BM_StdFromChars);
BENCHMARK(BM_FastFloat);
BENCHMARK(BM_ParseSingle);

}  // namespace
}  // namespace tessaro

int main(int argc, char** argv) {
  tessaro::NumberTexts& numbers = tessaro::Numbers();
  if (argc > 1 && std::string_view(argv[1]).substr(0, 2) != "--") {
    if (!tessaro::CollectFromFile(argv[1], numbers)) {
      std::fprintf(stderr, "number_bench: cannot read %s\n", argv[1]);
      return 1;
    }
    for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];  // argv[argc] is the null pointer
    --argc;
  } else {
    tessaro::CollectSample(numbers);
  }
  if (numbers.Count() == 0) {
    std::fprintf(stderr, "number_bench: no numbers after X Y Z I J E F\n");
    return 1;
  }
  std::fprintf(stderr, "number_bench: %zu numbers\n", numbers.Count());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
