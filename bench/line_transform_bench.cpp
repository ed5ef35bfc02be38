// Cost of the line rules per line, with both options on, over a mix of the
// kinds of line that CNC and 3D-printer files hold, for each kind alone, and
// for the mix on each code path; and ParseSingle per number.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/conversion_options.h"
#include "rules/line_scan.h"
#include "rules/line_transform.h"
#include "numbers/parse_single.h"

namespace tessaro {
namespace {

const std::vector<std::string_view>& CncMoves() {
  static const std::vector<std::string_view> lines = {
      "G1 X12.345 Y67.89 F1200",
      "G1 X12.395 Y67.91 F1200",
      "G01 X-3.5 Y120.25",
      "G1 X12.4 Y67.95",
      "G0 X0 Y0 Z5",
  };
  return lines;
}

const std::vector<std::string_view>& NumberedLines() {
  static const std::vector<std::string_view> lines = {
      "N10 G1 X12.345 Y67.89 F1200", "N20 G1 X13.5 Y68.25", "N30 M3 S12000", "N40 G0 Z5.000"};
  return lines;
}

const std::vector<std::string_view>& ArcLines() {
  static const std::vector<std::string_view> lines = {"G2 X10 Y20 I5 J0",
                                                      "G02 X10.5 Y20.25 I-2.5 J1.25 F800",
                                                      "G3 X5 Y5 I-2.5 J0", "G17 G03 X1 Y2 I1 J1"};
  return lines;
}

const std::vector<std::string_view>& Comments() {
  static const std::vector<std::string_view> lines = {
      "(Inside contour)", "; layer 12, height 2.4", "(T1 D=3 CR=0 - ZMIN=-1 - flat end mill)", ""};
  return lines;
}

const std::vector<std::string_view>& PrinterMoves() {
  static const std::vector<std::string_view> lines = {
      "G1 X100.123 Y80.456 E1.2345", "G1 X100.173 Y80.476 E1.2399",
      "G1 F1800 X101.5 Y81.25 E1.3012", "G1 X102.875 Y83.5 E1.4501"};
  return lines;
}

std::vector<std::string_view> MixedLines() {
  std::vector<std::string_view> lines;
  for (const auto* kind :
       {&CncMoves(), &NumberedLines(), &ArcLines(), &Comments(), &PrinterMoves()}) {
    lines.insert(lines.end(), kind->begin(), kind->end());
  }
  return lines;
}

// The lines laid out as LineReader hands them over: each followed by a
// readable window, so TransformLineInto runs as in the conversion loop.
struct PaddedLines {
  explicit PaddedLines(const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) {
      offsets.push_back(bytes.size());
      sizes.push_back(line.size());
      bytes.append(line);
      bytes.append(kScanWindow, '\0');
    }
  }
  std::string bytes;
  std::vector<std::size_t> offsets, sizes;
};

ConversionOptions BothOptionsOn() {
  ConversionOptions options;
  options.RemoveArcs = true;
  options.RemoveShortMoves = true;
  options.MinDistance = ParseSingle("0.1");
  return options;
}

// One iteration transforms every line of `lines` once, as the conversion loop
// does, into a writer-like buffer; the rate is per line.
void RunTransform(benchmark::State& bench, const std::vector<std::string_view>& lines) {
  const ConversionOptions options = BothOptionsOn();
  const PaddedLines padded(lines);
  PositionState state;
  std::vector<char> out(64 * 1024);
  for (auto _ : bench) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < padded.sizes.size(); ++i) {
      used += TransformLineInto({padded.bytes.data() + padded.offsets[i], padded.sizes[i]}, options,
                                state, out.data() + used);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(lines.size()));
}

// The mixed lines through TransformLine, the API for a caller's own line: it
// first copies the line into a window of its own.
void BM_TransformLineCallersLineMixed(benchmark::State& bench) {
  const ConversionOptions options = BothOptionsOn();
  const std::vector<std::string_view> lines = MixedLines();
  PositionState state;
  std::string out;
  out.reserve(256);
  for (auto _ : bench) {
    for (std::string_view line : lines) {
      TransformLine(line, options, state, out);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_TransformLineCallersLineMixed);

void BM_TransformLineMixed(benchmark::State& bench) {
  RunTransform(bench, MixedLines());
}
void BM_TransformLineCncMoves(benchmark::State& bench) {
  RunTransform(bench, CncMoves());
}
void BM_TransformLineNumbered(benchmark::State& bench) {
  RunTransform(bench, NumberedLines());
}
void BM_TransformLineArcs(benchmark::State& bench) {
  RunTransform(bench, ArcLines());
}
void BM_TransformLineComments(benchmark::State& bench) {
  RunTransform(bench, Comments());
}
void BM_TransformLinePrinterMoves(benchmark::State& bench) {
  RunTransform(bench, PrinterMoves());
}

// The mixed lines on each way of computing them (LinePath values); a path
// this processor lacks is skipped.
void BM_TransformLineMixedByPath(benchmark::State& bench) {
  const LinePath initial = ActiveLinePath();
  const auto path = static_cast<LinePath>(bench.range(0));
  if (!ForceLinePath(path)) {
    bench.SkipWithError("not supported here");
    return;
  }
  RunTransform(bench, MixedLines());
  ForceLinePath(initial);
}

BENCHMARK(BM_TransformLineMixed);
BENCHMARK(BM_TransformLineMixedByPath)
    ->ArgName("path")
    ->Arg(static_cast<int>(LinePath::kReference))
    ->Arg(static_cast<int>(LinePath::kScalar))
    ->Arg(static_cast<int>(LinePath::kSse2))
    ->Arg(static_cast<int>(LinePath::kAvx2))
    ->Arg(static_cast<int>(LinePath::kAvx512));
BENCHMARK(BM_TransformLineCncMoves);
BENCHMARK(BM_TransformLineNumbered);
BENCHMARK(BM_TransformLineArcs);
BENCHMARK(BM_TransformLineComments);
BENCHMARK(BM_TransformLinePrinterMoves);

void BM_ParseSingle(benchmark::State& bench) {
  const std::vector<std::string_view> numbers = {"12.345", "67.89",  "-1.5",   "100.123", "0.1",
                                                 "1200",   "80.456", "2.5e-3", "abc",     ""};
  for (auto _ : bench) {
    for (std::string_view text : numbers) benchmark::DoNotOptimize(ParseSingle(text));
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(numbers.size()));
}
BENCHMARK(BM_ParseSingle);

}  // namespace
}  // namespace tessaro

BENCHMARK_MAIN();
