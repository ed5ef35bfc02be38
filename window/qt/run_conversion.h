#pragma once

#include <QElapsedTimer>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "window/run_from_window.h"
#include "window/window_layout.h"

class QWidget;

namespace tessaro {

// The Qt window as RunFromWindow and ApplyToggle see it: its widgets by their
// index in layout::kControls, a QElapsedTimer for the count, and Qt's
// message box. The count is painted at once (repaint), without taking any
// event, so no click reaches the window while a run lasts.
class QtRunWindow final : public RunWindow {
 public:
  // `widgets` in the table's order; filled in by the window after this is
  // made, and read only when a call comes.
  explicit QtRunWindow(const std::array<QWidget*, layout::kControlCount>& widgets)
      : widgets_(widgets) {}

  std::string Text(layout::Id id) const override;
  std::string PathText(layout::Id id) const override;  // QFile::encodeName
  bool IsChecked(layout::Id id) const override;
  void SetEnabled(layout::Id id, bool enabled) override;
  std::int64_t CountClockMs() override { return since_shown_.elapsed(); }
  void RestartCountClock() override { since_shown_.start(); }
  void ShowCount(std::int64_t lines) override;
  void ShowInformation(std::string_view title, std::string_view text) override;

 private:
  const std::array<QWidget*, layout::kControlCount>& widgets_;
  QElapsedTimer since_shown_;
};

}  // namespace tessaro
