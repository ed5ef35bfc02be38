// The conversion run behind ConvertButton, and the Win32 side of it.

#include <windows.h>

#include <string>

#include "platform/wide_text.h"
#include "window/win32/win_controls.h"
#include "window/win32/win_dialogs.h"
#include "window/win32/win_run_window.h"
#include "window/win32/win_window.h"

namespace tessaro::win {

// The count clock starts at construction; RestartCountClock moves its start.
WinRunWindow::WinRunWindow(const MainWindow& window) : window_(window) {
  QueryPerformanceFrequency(&frequency_);
  QueryPerformanceCounter(&shown_);
}

std::string WinRunWindow::Text(layout::Id id) const {
  return WideToUtf8(GetControlText(window_.control(id)));
}

// The file calls on Windows take UTF-8 here, so a path reads exactly as Text does.
std::string WinRunWindow::PathText(layout::Id id) const {
  return Text(id);
}

bool WinRunWindow::IsChecked(layout::Id id) const {
  return ::tessaro::win::IsChecked(window_.control(id));
}

void WinRunWindow::SetEnabled(layout::Id id, bool enabled) {
  SetControlEnabled(window_.control(id), enabled);
}

std::int64_t WinRunWindow::CountClockMs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Ticks since the last start, multiplied before dividing so parts of a second survive: 3,000,000
  // ticks at 10,000,000 per second give 300 ms.
  return (now.QuadPart - shown_.QuadPart) * 1000 / frequency_.QuadPart;
}

void WinRunWindow::ShowCount(std::int64_t lines) {
  const HWND field = window_.control(layout::kLineCountField);
  SetControlText(field, std::to_wstring(lines));
  // UpdateWindow paints the field at once without taking any message from the queue.
  UpdateWindow(field);
}

void WinRunWindow::ShowInformation(std::string_view title, std::string_view text) {
  ::tessaro::win::ShowInformation(window_.handle(), Wide(title), Wide(text));
}

void MainWindow::RunConversion() {
  const HWND button = controls_[layout::kConvertButton];
  // Read before the run, because disabling ConvertButton takes the focus away from it.
  const HWND focus = GetFocus();
  RunFromWindow(run_window_, state_);
  if (focus == button) SetFocus(button);  // disabling it had taken the focus away
}

}  // namespace tessaro::win
