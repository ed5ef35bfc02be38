// The conversion run behind ConvertButton, and the line count shown while it lasts.

#include <windows.h>

#include <cstdint>
#include <string>

#include "run/conversion_run.h"
#include "platform/wide_text.h"
#include "window/run_options.h"
#include "window/win32/win_controls.h"
#include "window/win32/win_dialogs.h"
#include "window/win32/win_window.h"

namespace tessaro::win {
namespace {

// Looks at the clock every 1024th line only: as in the Qt window, reading it
// on every line would cost more than the lines (see app/run_conversion.cpp).
constexpr std::int64_t kLinesPerClockCheck = 1024;  // a power of two

// Puts the count into `field` at most every layout::kShowCountEveryMs, and
// paints it at once (UpdateWindow) without taking any input message, so no
// click reaches the window while a run lasts.
class LineCountDisplay {
 public:
  explicit LineCountDisplay(HWND field) : field_(field) {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&shown_);
  }

  LineCountSink Sink() {
    return {[](void* self, std::int64_t lines) {
              static_cast<LineCountDisplay*>(self)->Notify(lines);
            },
            this};
  }

  void Notify(std::int64_t lines) {
    if ((lines & (kLinesPerClockCheck - 1)) != 0) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if ((now.QuadPart - shown_.QuadPart) * 1000 >=
        frequency_.QuadPart * layout::kShowCountEveryMs) {
      Show(lines);
    }
  }

  // The final count; a run that read no line leaves the field as it was.
  void Finish(std::int64_t lines) {
    if (lines > 0) Show(lines);
  }

 private:
  void Show(std::int64_t lines) {
    SetControlText(field_, std::to_wstring(lines));
    UpdateWindow(field_);
    QueryPerformanceCounter(&shown_);
  }

  HWND field_;
  LARGE_INTEGER frequency_{};
  LARGE_INTEGER shown_{};
};

}  // namespace

WindowFields MainWindow::Fields() const {
  const auto text = [this](layout::Id id) { return WideToUtf8(GetControlText(controls_[id])); };
  WindowFields fields;
  fields.input_path = text(layout::kInputPathField);
  fields.output_folder = text(layout::kOutputFolderField);
  fields.min_distance = text(layout::kMinDistanceField);
  fields.same_folder = IsChecked(controls_[layout::kSameFolderCheckBox]);
  fields.remove_arcs = IsChecked(controls_[layout::kRemoveArcsCheckBox]);
  fields.remove_short_moves = IsChecked(controls_[layout::kRemoveShortMovesCheckBox]);
  return fields;
}

void MainWindow::RunConversion() {
  const HWND button = controls_[layout::kConvertButton];
  const HWND focus = GetFocus();
  SetControlEnabled(button, false);
  const ConversionOptions options = RunOptionsFromFields(Fields());

  LineCountDisplay count(controls_[layout::kLineCountField]);
  const RunOutcome outcome = ConvertFile(options, state_, count.Sink());
  count.Finish(outcome.line_count);
  const std::string_view message = layout::RunMessage(outcome.status);
  if (!message.empty()) {
    ShowInformation(window_, Wide(layout::kInformationTitle), Wide(message));
  }
  SetControlEnabled(button, true);
  if (focus == button) SetFocus(button);  // disabling it had taken the focus away
}

}  // namespace tessaro::win
