// The run behind the window's ConvertButton against the command line's run of
// the same options, both in this process on the same file:
//
//   window_run_bench FILE [--runs N]
//
// For each of the window's option settings (arcs off/on x short moves off/on,
// threshold 0.1) it times RunFromWindow on a window without a toolkit and
// cli::Main with the matching options, N times each (default 10) after one
// untimed run of each, the two taking turns so that a busy machine slows both
// alike. The output goes into a fresh folder under the temporary folder
// (TMPDIR, else /tmp) and is deleted before every run; after the untimed runs
// the window's output must equal the command line's byte for byte. Prints a
// Markdown table of the medians and their ratio (window / command line).
// Exit status 0; 1 when a run failed or the outputs differ; 2 for wrong usage.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_main.h"
#include "tests/window/fake_window.h"
#include "window/run_from_window.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The window the bench clicks: the controls, count field and message box of
// the tests' FakeWindow, with a real clock, so the count shows every
// layout::kShowCountEveryMs as in the real windows. What the fake does not do
// is paint: a toolkit's few paints per run are not part of the times.
class BenchWindow final : public RunWindow {
 public:
  std::string Text(layout::Id id) const override { return fake.Text(id); }
  std::string PathText(layout::Id id) const override { return fake.PathText(id); }
  bool IsChecked(layout::Id id) const override { return fake.IsChecked(id); }
  void SetEnabled(layout::Id id, bool on) override { fake.SetEnabled(id, on); }
  std::int64_t CountClockMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clock_start_)
        .count();
  }
  void RestartCountClock() override { clock_start_ = Clock::now(); }
  void ShowCount(std::int64_t lines) override { fake.ShowCount(lines); }
  void ShowInformation(std::string_view title, std::string_view text) override {
    fake.ShowInformation(title, text);
  }

  testing::FakeWindow fake;

 private:
  Clock::time_point clock_start_ = Clock::now();
};

// One of the window's option settings, and the command line's words for it.
struct OptionSet {
  std::string_view name;
  bool remove_arcs;
  bool remove_short_moves;
  std::vector<std::string> cli_options;
};

constexpr std::string_view kThreshold = "0.1";

const std::vector<OptionSet>& OptionSets() {
  static const std::vector<OptionSet> sets = {
      {"no option", false, false, {}},
      {"arcs (-a)", true, false, {"-a"}},
      {"short moves (-s)", false, true, {"-s"}},
      {"arcs and short moves (-a -s)", true, true, {"-a", "-s"}},
  };
  return sets;
}

struct Arguments {
  std::string input;
  int runs = 10;
  bool ok = false;
};

Arguments ParseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      args.runs = std::atoi(argv[++i]);
      if (args.runs < 1) return args;
    } else if (args.input.empty() && !arg.empty() && arg[0] != '-') {
      args.input = std::string(arg);
    } else {
      return args;
    }
  }
  args.ok = !args.input.empty();
  return args;
}

// Where both runs write: OutputPath of the window's options (the folder and
// the standard name), which the command line gets as its -o.
struct Place {
  std::string folder;  // ends in '/'
  std::string output;
};

// The milliseconds `run` took.
template <typename Run>
double TimeMs(Run&& run) {
  const Clock::time_point start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One click on ConvertButton with the window's controls set for `set`, from
// a fresh start, as the first run after the window opened. Returns the
// milliseconds, or a negative number when the run failed.
double WindowRun(const OptionSet& set, const std::string& input, const Place& place) {
  BenchWindow window;
  window.fake.text[layout::kInputPathField] = input;
  window.fake.text[layout::kOutputFolderField] = place.folder;
  window.fake.text[layout::kMinDistanceField] = std::string(kThreshold);
  window.fake.checked[layout::kSameFolderCheckBox] = false;
  window.fake.checked[layout::kRemoveArcsCheckBox] = set.remove_arcs;
  window.fake.checked[layout::kRemoveShortMovesCheckBox] = set.remove_short_moves;
  PositionState state;
  std::error_code ignored;
  fs::remove(place.output, ignored);
  RunOutcome outcome;
  const double ms = TimeMs([&] { outcome = RunFromWindow(window, state); });
  return outcome.status == RunStatus::kDone && window.fake.boxes.empty() ? ms : -1.0;
}

// gcode-tessaro-cli with `set`'s options, -d 0.1 and -o the window's output,
// through its own Main. Returns the milliseconds, or a negative number when
// the run failed.
double CommandLineRun(const OptionSet& set, const std::string& input, const Place& place) {
  std::vector<std::string> words = {"gcode-tessaro-cli"};
  words.insert(words.end(), set.cli_options.begin(), set.cli_options.end());
  words.insert(words.end(), {"-d", std::string(kThreshold), "-o", place.output, input});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::error_code ignored;
  fs::remove(place.output, ignored);
  int status = cli::kExitFailed;
  const double ms =
      TimeMs([&] { status = cli::Main(static_cast<int>(words.size()), argv.data()); });
  return status == cli::kExitConverted ? ms : -1.0;
}

// True when both files open and hold the same bytes; read a block at a time,
// so a file of any size takes little memory.
bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  if (!in_a || !in_b) return false;
  std::vector<char> block_a(1 << 20);
  std::vector<char> block_b(block_a.size());
  while (in_a && in_b) {
    in_a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    in_b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(block_a.begin(), block_a.begin() + in_a.gcount(), block_b.begin())) {
      return false;
    }
  }
  return in_a.eof() && in_b.eof();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

struct Medians {
  double window_ms = 0;
  double cli_ms = 0;
  bool ok = false;
};

// Says on standard error what went wrong with `set`; returns false.
bool Fail(const OptionSet& set, const char* what) {
  std::fprintf(stderr, "window_run_bench: %.*s: %s\n", static_cast<int>(set.name.size()),
               set.name.data(), what);
  return false;
}

// The untimed run of each, whose outputs must be the same bytes: a window
// that wrote something else would not be doing the same work. The command
// line says itself why it failed.
bool SameOutputs(const OptionSet& set, const std::string& input, const Place& place) {
  if (WindowRun(set, input, place) < 0) return Fail(set, "the window's run failed");
  const std::string from_window = place.folder + "window.gcode";
  std::error_code error;
  fs::rename(place.output, from_window, error);
  if (error) return Fail(set, "cannot rename the window's output");
  if (CommandLineRun(set, input, place) < 0) return Fail(set, "the command line's run failed");
  const bool same = SameBytes(from_window, place.output);
  fs::remove(from_window, error);
  return same || Fail(set, "the window wrote other bytes than the command line");
}

// Both runs of `set`, `runs` times each, taking turns after the untimed pair.
Medians MeasureSet(const OptionSet& set, const std::string& input, const Place& place, int runs) {
  Medians medians;
  if (!SameOutputs(set, input, place)) return medians;
  std::vector<double> window_ms;
  std::vector<double> cli_ms;
  for (int i = 0; i < runs; ++i) {
    window_ms.push_back(WindowRun(set, input, place));
    cli_ms.push_back(CommandLineRun(set, input, place));
    if (window_ms.back() < 0 || cli_ms.back() < 0) {
      Fail(set, "a timed run failed");
      return medians;
    }
  }
  medians.window_ms = Median(window_ms);
  medians.cli_ms = Median(cli_ms);
  medians.ok = true;
  return medians;
}

// A fresh folder under the temporary folder, or an empty Place when none
// could be made.
Place MakePlace() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return {};
  std::string pattern = (base / "window_run_bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  Place place;
  place.folder = pattern + "/";
  ConversionOptions options;
  options.OutputFolder = place.folder;
  place.output = OutputPath(options);
  return place;
}

int Run(const Arguments& args) {
  const Place place = MakePlace();
  if (place.folder.empty()) {
    std::fprintf(stderr, "window_run_bench: cannot make a folder for the output\n");
    return 1;
  }
  std::printf("%s, medians of %d runs each, taking turns:\n\n", args.input.c_str(), args.runs);
  std::printf("| option set | window median ms | command line median ms | ratio |\n");
  std::printf("|---|---:|---:|---:|\n");
  int status = 0;
  for (const OptionSet& set : OptionSets()) {
    const Medians m = MeasureSet(set, args.input, place, args.runs);
    if (!m.ok) {
      status = 1;
      break;
    }
    std::printf("| %.*s | %.0f | %.0f | %.2f |\n", static_cast<int>(set.name.size()),
                set.name.data(), m.window_ms, m.cli_ms, m.window_ms / m.cli_ms);
    std::fflush(stdout);
  }
  std::error_code ignored;
  fs::remove_all(place.folder, ignored);
  return status;
}

}  // namespace
}  // namespace tessaro

int main(int argc, char** argv) {
  const tessaro::Arguments args = tessaro::ParseArguments(argc, argv);
  if (!args.ok) {
    std::fprintf(stderr, "usage: window_run_bench FILE [--runs N]\n");
    return 2;
  }
  return tessaro::Run(args);
}
