// The run behind ConvertButton as both windows make it: the options read
// from the controls, ConvertButton disabled while the run lasts, the count
// shown as the throttle lets it, and the words of each outcome.

#include "window/run_from_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/window/fake_window.h"
#include "window/run_options.h"

namespace tessaro {
namespace {

using testing::FakeWindow;
using testing::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A window whose input and output folder are set, the boxes as given.
FakeWindow WindowFor(const std::string& input, const std::string& folder) {
  FakeWindow window;
  window.text[layout::kInputPathField] = input;
  window.text[layout::kOutputFolderField] = folder;
  return window;
}

// The words of every outcome, the read failure included, which no file on a
// healthy disk can bring about.
TEST(RunMessageTest, EveryOutcomeHasItsWords) {
  EXPECT_EQ(layout::RunMessage(RunStatus::kDone), "");
  EXPECT_EQ(layout::RunMessage(RunStatus::kInputNotOpened), "Konnte Datei nicht öffnen!");
  EXPECT_EQ(layout::RunMessage(RunStatus::kOutputNotCreated),
            "Konnte Ausgabedatei nicht erstellen!");
  EXPECT_EQ(layout::RunMessage(RunStatus::kOutputIncomplete),
            "Fehler beim Schreiben der Ausgabedatei!");
  EXPECT_EQ(layout::RunMessage(RunStatus::kInputIncomplete), "Fehler beim Lesen der Eingabedatei!");
}

// The paths go through PathText (the file calls' encoding), the threshold
// through Text (UTF-8).
TEST(ReadWindowFieldsTest, PathsAreReadAsPathsAndTheThresholdAsText) {
  FakeWindow window = WindowFor("/in/put.gcode", "/out/");
  window.text[layout::kMinDistanceField] = "0,3";
  window.checked[layout::kSameFolderCheckBox] = true;
  window.checked[layout::kRemoveShortMovesCheckBox] = true;
  const WindowFields fields = ReadWindowFields(window);
  EXPECT_EQ(fields.input_path, "/in/put.gcode");
  EXPECT_EQ(fields.output_folder, "/out/");
  EXPECT_EQ(fields.min_distance, "0,3");
  EXPECT_TRUE(fields.same_folder);
  EXPECT_FALSE(fields.remove_arcs);
  EXPECT_TRUE(fields.remove_short_moves);
  EXPECT_EQ(window.path_reads,
            (std::vector<layout::Id>{layout::kInputPathField, layout::kOutputFolderField}));
  EXPECT_EQ(window.text_reads, std::vector<layout::Id>{layout::kMinDistanceField});
}

TEST(RunFromWindowTest, ConvertsWhatTheControlsSayWithTheButtonDisabledMeanwhile) {
  const TempDir dir;
  const std::string input = dir / "in.gcode";
  WriteAll(input, "G1 X10 Y10\nG1 X10.05 Y10\nG3 X12 Y10 I1 J0");
  FakeWindow window = WindowFor(input, dir / "");
  window.checked[layout::kRemoveArcsCheckBox] = true;
  window.checked[layout::kRemoveShortMovesCheckBox] = true;
  window.text[layout::kMinDistanceField] = "0,1";
  PositionState state;
  const RunOutcome outcome = RunFromWindow(window, state);
  EXPECT_EQ(outcome.status, RunStatus::kDone);
  EXPECT_EQ(ReadAll(dir / "tessarot.gcode"), "G1 X10 Y10\r\n(G1 X10.05 Y10)\r\nG1 X12 Y10\r\n");
  ASSERT_EQ(window.counts.size(), 1u);
  EXPECT_EQ(window.counts[0].lines, 3);
  EXPECT_FALSE(window.counts[0].convert_enabled);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_TRUE(window.enabled[layout::kConvertButton]);
}

// With the clock always past the interval, the count shows at every 1024th
// line and once more at the end.
TEST(RunFromWindowTest, ShowsTheCountAsTheThrottleLetsIt) {
  const TempDir dir;
  const std::string input = dir / "in.gcode";
  std::string text;
  for (int i = 0; i < 2500; ++i) text += "G1 X" + std::to_string(i) + "\n";
  WriteAll(input, text);
  FakeWindow window = WindowFor(input, dir / "");
  window.clock_step_ms = layout::kShowCountEveryMs;
  PositionState state;
  EXPECT_EQ(RunFromWindow(window, state).line_count, 2500);
  std::vector<std::int64_t> shown;
  for (const FakeWindow::Count& count : window.counts) {
    shown.push_back(count.lines);
    EXPECT_FALSE(count.convert_enabled);
  }
  EXPECT_EQ(shown, (std::vector<std::int64_t>{1024, 2048, 2500}));
  EXPECT_EQ(window.text[layout::kLineCountField], "2500");
}

TEST(RunFromWindowTest, EveryFailureEndsInItsBoxAndLeavesTheCountAlone) {
  const TempDir dir;
  const std::string input = dir / "in.gcode";
  WriteAll(input, "M5\n");
  struct Case {
    std::string input;
    std::string folder;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {dir / "missing.gcode", dir / "", layout::RunMessage(RunStatus::kInputNotOpened)},
      {input, dir / "no/such/", layout::RunMessage(RunStatus::kOutputNotCreated)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.folder);
    FakeWindow window = WindowFor(c.input, c.folder);
    window.text[layout::kLineCountField] = "7";
    PositionState state;
    RunFromWindow(window, state);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].title, "Information");
    EXPECT_EQ(window.boxes[0].text, c.message);
    EXPECT_FALSE(window.boxes[0].convert_enabled);  // the run was still going
    EXPECT_TRUE(window.counts.empty());
    EXPECT_EQ(window.text[layout::kLineCountField], "7");
    EXPECT_TRUE(window.enabled[layout::kConvertButton]);
  }
}

// An empty input is a run that read no line: no count, no box.
TEST(RunFromWindowTest, AnEmptyInputShowsNoCount) {
  const TempDir dir;
  const std::string input = dir / "in.gcode";
  WriteAll(input, "");
  FakeWindow window = WindowFor(input, dir / "");
  window.text[layout::kLineCountField] = "7";
  PositionState state;
  EXPECT_EQ(RunFromWindow(window, state).line_count, 0);
  EXPECT_TRUE(window.counts.empty());
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(window.text[layout::kLineCountField], "7");
  EXPECT_EQ(ReadAll(dir / "tessarot.gcode"), "");
}

// The next run measures from where the last one left the position.
TEST(RunFromWindowTest, ThePositionCarriesToTheNextRun) {
  const TempDir dir;
  const std::string first = dir / "first.gcode";
  const std::string second = dir / "second.gcode";
  WriteAll(first, "G1 X20 Y20\n");
  WriteAll(second, "G1 X20.05 Y20\nG1 X30 Y20\n");
  PositionState state;
  for (const std::string& input : {first, second}) {
    FakeWindow window = WindowFor(input, dir / "");
    window.checked[layout::kRemoveShortMovesCheckBox] = true;
    window.text[layout::kMinDistanceField] = "0.1";
    RunFromWindow(window, state);
  }
  EXPECT_EQ(ReadAll(dir / "tessarot.gcode"), "(G1 X20.05 Y20)\r\nG1 X30 Y20\r\n");
}

}  // namespace
}  // namespace tessaro
