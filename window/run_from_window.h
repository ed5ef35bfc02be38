#pragma once

// The conversion run behind ConvertButton, the same in both windows: the
// button is disabled while the run lasts, the run's options come from the
// controls, the count shows as LineCountThrottle lets it, and an outcome
// worth words ends in an "Information" box.

#include <string_view>

#include "rules/line_transform.h"
#include "run/conversion_run.h"
#include "window/line_count_throttle.h"
#include "window/window_controls.h"

namespace tessaro {

// What a run needs from a window: its controls, its count field and clock,
// and its message box.
class RunWindow : public WindowControls, public CountScreen {
 public:
  // A modal box titled `title` saying `text` (both UTF-8); returns when the
  // user has closed it.
  virtual void ShowInformation(std::string_view title, std::string_view text) = 0;

 protected:
  ~RunWindow() = default;
};

// Runs the conversion the controls describe, carrying `state` on to the next
// run: ConvertButton disabled, ConvertFile with RunOptionsFromFields of
// ReadWindowFields, the final count (Finish), the box with
// layout::RunMessage when that is not empty, ConvertButton enabled again.
// Returns the run's outcome.
RunOutcome RunFromWindow(RunWindow& window, PositionState& state);

}  // namespace tessaro
