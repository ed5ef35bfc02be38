// gcode-tessaro.exe: one window that converts a G-code file into "tessarot.gcode".

#include <windows.h>  // first: the headers below build on its types

#include <commctrl.h>
#include <objbase.h>

#include "rules/line_transform.h"
#include "window/win32/win_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // SHBrowseForFolderW needs COM in a single-threaded apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&common);

  // The one position state of the process: carried from run to run until exit.
  tessaro::PositionState state;
  tessaro::win::MainWindow window(state);
  if (!window.Create(instance)) return 1;
  ShowWindow(window.handle(), show);
  UpdateWindow(window.handle());

  // IsDialogMessageW gives the window a dialog's keyboard: Tab and Shift+Tab
  // through the controls in creation order, space on a button or box.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(window.handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CoUninitialize();
  return 0;  // however the loop ended: closing the window is the only way out
}
