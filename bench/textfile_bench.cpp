// Throughput of the line reader and the line writer on generated G-code
// (about 25 bytes a line), in bytes per second of file. The file lives in
// the system's temporary folder; reading runs from the page cache.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/gcode_mix.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

constexpr std::size_t kFileBytes = 32 * 1024 * 1024;

const std::string& MixedText() {
  static const std::string text = [] {
    bench::Random random(42);
    bench::Walk walk;
    std::string bytes;
    bench::AppendMixedLines(bytes, kFileBytes, random, walk, "\n");
    return bytes;
  }();
  return text;
}

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("tessaro-bench-") + std::to_string(::getpid()) + "-" + name))
      .string();
}

void BM_ReadLines(benchmark::State& bench) {
  const std::string path = TempPath("read.gcode");
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(MixedText().data(), 1, MixedText().size(), file);
    std::fclose(file);
  }
  for (auto _ : bench) {
    LineReader reader;
    reader.Open(path);
    std::size_t bytes = 0;
    while (!reader.AtEnd()) bytes += reader.ReadLine().size();
    benchmark::DoNotOptimize(bytes);
  }
  std::filesystem::remove(path);
  bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(MixedText().size()));
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration writes a fresh file (deleting it first: overwriting an
// existing file costs the kernel a different amount of work).
void BM_WriteLines(benchmark::State& bench) {
  std::vector<std::string_view> lines;
  const std::string& text = MixedText();
  for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos;
       begin = end + 1) {
    lines.push_back(std::string_view(text).substr(begin, end - begin));
  }
  const std::string path = TempPath("write.gcode");
  for (auto _ : bench) {
    bench.PauseTiming();
    std::filesystem::remove(path);
    bench.ResumeTiming();
    LineWriter writer;
    writer.Create(path);
    for (std::string_view line : lines) writer.WriteLine(line);
    writer.Close();
  }
  std::filesystem::remove(path);
  bench.SetBytesProcessed(bench.iterations() *
                          static_cast<std::int64_t>(text.size() + lines.size()));
}
BENCHMARK(BM_WriteLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaro

BENCHMARK_MAIN();
