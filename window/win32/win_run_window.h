#pragma once

// The Win32 window as RunFromWindow and ApplyToggle see it: its controls by
// their index in layout::kControls, the performance counter for the count,
// and MessageBoxW. The count is painted at once (UpdateWindow) without taking
// any input message, so no click reaches the window while a run lasts.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "window/run_from_window.h"

namespace tessaro::win {

class MainWindow;

class WinRunWindow final : public RunWindow {
 public:
  // `window` must outlive this; its controls are read only when a call comes.
  explicit WinRunWindow(const MainWindow& window);

  std::string Text(layout::Id id) const override;      // UTF-8
  std::string PathText(layout::Id id) const override;  // UTF-8, as the file calls take it
  bool IsChecked(layout::Id id) const override;
  void SetEnabled(layout::Id id, bool enabled) override;
  std::int64_t CountClockMs() override;
  void RestartCountClock() override { QueryPerformanceCounter(&shown_); }
  void ShowCount(std::int64_t lines) override;
  void ShowInformation(std::string_view title, std::string_view text) override;

 private:
  const MainWindow& window_;
  LARGE_INTEGER frequency_{};
  LARGE_INTEGER shown_{};
};

}  // namespace tessaro::win
