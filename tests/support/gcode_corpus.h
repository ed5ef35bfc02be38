#pragma once

// The real G-code the tests read: the files of the folder that the CMake cache
// variable TESSARO_CORPUS_DIR names (by default ../shared/corpus beside the
// project). A clone of the project on its own has no such folder. Then the
// tests that read it skip, saying so in one line, and the suites that would
// lose all their real input read generated stand-ins instead: the benchmarks'
// mixed G-code (bench/gcode_mix.h), with each kind of line end the corpus holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "bench/gcode_mix.h"

namespace tessaro::test_corpus {

// The line a test skips with when the corpus is missing or empty.
inline std::string NoCorpusMessage() {
  return "no G-code corpus at " TESSARO_CORPUS_DIR "; set TESSARO_CORPUS_DIR";
}

// The corpus files (regular files but its SOURCES.md), sorted by name; none
// when the folder is missing. Never throws: test discovery calls it.
inline std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(TESSARO_CORPUS_DIR, error)) {
    if (entry.is_regular_file(error) && entry.path().filename() != "SOURCES.md") {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One input of a parameterised test over real G-code: a corpus file, a
// generated stand-in, or the one case that only says the corpus is missing.
struct GcodeSample {
  std::string name;        // letters, digits and '_', for the test's name
  std::string path;        // the corpus file; empty for the other two kinds
  bool missing = false;    // the corpus is missing: the case skips
  std::uint64_t seed = 0;  // stand-in: the mix's seed
  const char* eol = "\n";  // stand-in: its line end
  bool final_eol = true;   // stand-in: false drops the last line end

  // The sample's bytes. Stand-ins are about 300 KB of whole lines.
  std::string Bytes() const {
    if (!path.empty()) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bench::Random random(seed);
    bench::Walk walk;
    std::string text;
    bench::AppendMixedLines(text, 300'000, random, walk, eol);
    if (!final_eol) text.resize(text.size() - std::string(eol).size());
    return text;
  }
};

// How gtest prints a sample (it would otherwise dump its bytes).
inline void PrintTo(const GcodeSample& sample, std::ostream* out) {
  *out << sample.name;
}

// Each corpus file, or the single case that skips when there is none.
inline std::vector<GcodeSample> CorpusSamples() {
  std::vector<GcodeSample> samples;
  for (const std::string& file : CorpusFiles()) {
    std::string name = std::filesystem::path(file).stem().string();
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    GcodeSample sample;
    sample.name = name;
    sample.path = file;
    samples.push_back(sample);
  }
  if (samples.empty()) {
    GcodeSample none;
    none.name = "NoCorpus";
    none.missing = true;
    samples.push_back(none);
  }
  return samples;
}

// Generated stand-ins when the corpus is missing, none when it is there: LF,
// CR LF, and lone CR without a final line end, the three ends real files use.
inline std::vector<GcodeSample> StandInSamples() {
  if (!CorpusFiles().empty()) return {};
  const auto stand_in = [](const char* name, std::uint64_t seed, const char* eol, bool final_eol) {
    GcodeSample sample;
    sample.name = name;
    sample.seed = seed;
    sample.eol = eol;
    sample.final_eol = final_eol;
    return sample;
  };
  return {stand_in("MixedLf", 1, "\n", true), stand_in("MixedCrLf", 2, "\r\n", true),
          stand_in("MixedCrNoFinalEnd", 3, "\r", false)};
}

inline std::string SampleName(const ::testing::TestParamInfo<GcodeSample>& info) {
  return info.param.name;
}

// The real inputs of a test that also has others: the corpus files' bytes,
// or the stand-ins' when the corpus is missing.
inline std::vector<std::string> CorpusOrStandInBytes() {
  std::vector<std::string> inputs;
  for (const GcodeSample& sample : CorpusSamples()) {
    if (!sample.missing) inputs.push_back(sample.Bytes());
  }
  for (const GcodeSample& sample : StandInSamples()) inputs.push_back(sample.Bytes());
  return inputs;
}

}  // namespace tessaro::test_corpus
