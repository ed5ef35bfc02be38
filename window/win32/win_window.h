#pragma once

// The program's one window on Win32: the fixed client area and the fifteen
// controls of layout::kControls, created in the table's order (which is the
// Tab order, through IsDialogMessageW in the message loop), and the handlers
// their clicks call. Like the Qt window it keeps no settings of its own: the
// controls hold them.

#include <windows.h>

#include <array>

#include "rules/line_transform.h"
#include "window/win32/win_run_window.h"
#include "window/window_layout.h"

namespace tessaro::win {

class MainWindow {
 public:
  // `state` is the program's one position state and must outlive the window.
  explicit MainWindow(PositionState& state) : state_(state), run_window_(*this) {}
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Registers the window class and creates the window with its controls, at
  // the table's place, hidden. False when Windows refused.
  bool Create(HINSTANCE instance);

  HWND handle() const { return window_; }
  HWND control(layout::Id id) const { return controls_[id]; }

  // The handlers of the controls' BN_CLICKED: a user's click or space bar.
  void OnLoadFileClicked();
  void OnChooseFolderClicked();
  void RunConversion();  // in win_run.cpp

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Dispatch(UINT message, WPARAM wparam, LPARAM lparam);
  void OnCommand(int id, int code);
  void OnDropFiles(HDROP drop);
  void OnDestroy();
  void CreateControls();
  int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

  PositionState& state_;     // carried from run to run, never reset
  WinRunWindow run_window_;  // the controls, for the logic both windows share
  HWND window_ = nullptr;
  std::array<HWND, layout::kControlCount> controls_{};
  HFONT font_ = nullptr;
  int dpi_ = 96;
};

// The id of a control: its index in the table plus this, clear of IDOK and
// IDCANCEL, which IsDialogMessageW sends for Enter and Escape.
inline constexpr int kFirstControlId = 100;

}  // namespace tessaro::win
