// Every saved fuzz input, run through its target's property check: the
// hand-written seeds, every finding kept in fuzz/regressions, and the shared
// G-code corpus when it is present. A violated property fails the input's test
// with the property and where it is checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "tests/support/gcode_corpus.h"

namespace tessaro::fuzz {

// Here a failed property throws, so that the input's test fails and the rest still run.
void CheckFailed(const char* condition, const char* file, int line) {
  throw std::logic_error(std::string("property violated: ") + condition + " (" + file + ":" +
                         std::to_string(line) + ")");
}

namespace {

using Check = int (*)(const std::uint8_t*, std::size_t);

struct Target {
  const char* name;
  Check check;
};

constexpr Target kTargets[] = {
    {"fuzz_line_reader", CheckLineReader},
    {"fuzz_parse_single", CheckParseSingle},
    {"fuzz_transform_line", CheckTransformLine},
    {"fuzz_conversion", CheckConversion},
    {"fuzz_arcs", CheckArcs},
};

struct SavedInput {
  Target target;
  std::filesystem::path path;
};

// How a failing case names its input (gtest would otherwise dump the bytes).
void PrintTo(const SavedInput& input, std::ostream* out) { *out << input.path.string(); }

// The files of `folder`, sorted, without .gitkeep; none when it is missing.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().filename() != ".gitkeep") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<SavedInput> InputsIn(const char* subfolder) {
  std::vector<SavedInput> inputs;
  for (const Target& target : kTargets) {
    const std::filesystem::path folder =
        std::filesystem::path(TESSARO_FUZZ_DIR) / subfolder / target.name;
    for (const auto& path : FilesIn(folder)) inputs.push_back({target, path});
  }
  return inputs;
}

// Real files are valid inputs for every target (byte 0 becoming the options).
// Without the corpus, one input with no path stands for it and skips.
std::vector<SavedInput> CorpusInputs() {
  std::vector<SavedInput> inputs;
  for (const auto& path : test_corpus::CorpusFiles()) {
    for (const Target& target : kTargets) inputs.push_back({target, path});
  }
  if (inputs.empty()) inputs.push_back({kTargets[0], {}});
  return inputs;
}

std::string TestName(const ::testing::TestParamInfo<SavedInput>& info) {
  if (info.param.path.empty()) return "NoCorpus";
  std::string name =
      std::string(info.param.target.name) + "_" + info.param.path.filename().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

class SavedFuzzInput : public ::testing::TestWithParam<SavedInput> {};

TEST_P(SavedFuzzInput, KeepsEveryProperty) {
  if (GetParam().path.empty()) GTEST_SKIP() << test_corpus::NoCorpusMessage();
  std::ifstream in(GetParam().path, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().path;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    GetParam().target.check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  } catch (const std::logic_error& violation) {
    FAIL() << GetParam().path << ": " << violation.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SavedFuzzInput, ::testing::ValuesIn(InputsIn("seeds")), TestName);
INSTANTIATE_TEST_SUITE_P(Regressions, SavedFuzzInput, ::testing::ValuesIn(InputsIn("regressions")),
                         TestName);
INSTANTIATE_TEST_SUITE_P(SharedCorpus, SavedFuzzInput, ::testing::ValuesIn(CorpusInputs()),
                         TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SavedFuzzInput);

// The target names of fuzz/targets, sorted: its lines of lower-case letters,
// digits and '_' only, the rule CMake and scripts/fuzz read it by too.
std::vector<std::string> ListedTargets() {
  std::ifstream in(std::filesystem::path(TESSARO_FUZZ_DIR) / "targets");
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    const bool name = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (name) names.push_back(line);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A target added to fuzz/targets without its check here would be fuzzed, but
// its seeds and findings never replayed by the normal builds.
TEST(FuzzTargetList, EveryListedTargetIsReplayedHereAndNoOther) {
  std::vector<std::string> replayed;
  for (const Target& target : kTargets) replayed.emplace_back(target.name);
  std::sort(replayed.begin(), replayed.end());
  EXPECT_EQ(ListedTargets(), replayed);
}

}  // namespace
}  // namespace tessaro::fuzz
