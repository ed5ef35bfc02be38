#pragma once

// A window without a toolkit for the tests of window/: its controls are texts
// and flags by layout::Id, its clock is a number the test sets, and it
// records what the run showed, with ConvertButton's state at that moment.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "window/run_from_window.h"
#include "window/window_layout.h"

namespace tessaro::testing {

class FakeWindow final : public RunWindow {
 public:
  struct Box {
    std::string title;
    std::string text;
    bool convert_enabled;  // ConvertButton's state while the box was open
  };
  struct Count {
    std::int64_t lines;
    bool convert_enabled;
  };

  FakeWindow() {
    for (std::size_t i = 0; i < text.size(); ++i) {
      text[i] = std::string(layout::kControls[i].text);
      enabled[i] = layout::kControls[i].enabled;
    }
  }

  std::string Text(layout::Id id) const override {
    text_reads.push_back(id);
    return text[id];
  }
  std::string PathText(layout::Id id) const override {
    path_reads.push_back(id);
    return text[id];
  }
  bool IsChecked(layout::Id id) const override { return checked[id]; }
  void SetEnabled(layout::Id id, bool on) override { enabled[id] = on; }
  std::int64_t CountClockMs() override {
    ++clock_reads;
    clock_ms += clock_step_ms;
    return clock_ms - clock_start_ms;
  }
  void RestartCountClock() override { clock_start_ms = clock_ms; }
  void ShowCount(std::int64_t lines) override {
    text[layout::kLineCountField] = std::to_string(lines);
    counts.push_back({lines, enabled[layout::kConvertButton]});
  }
  void ShowInformation(std::string_view title, std::string_view message) override {
    boxes.push_back({std::string(title), std::string(message), enabled[layout::kConvertButton]});
  }

  std::array<std::string, layout::kControlCount> text;
  std::array<bool, layout::kControlCount> checked{};
  std::array<bool, layout::kControlCount> enabled{};
  std::int64_t clock_ms = 0;        // the time now, set by the test
  std::int64_t clock_start_ms = 0;  // when the clock was last restarted
  std::int64_t clock_step_ms = 0;   // how far the time moves on at every look at the clock
  int clock_reads = 0;
  mutable std::vector<layout::Id> text_reads;
  mutable std::vector<layout::Id> path_reads;
  std::vector<Count> counts;
  std::vector<Box> boxes;
};

}  // namespace tessaro::testing
