/*
 * Builds and drives the Win32 window. Create registers the class, reusing one already registered,
 * reads the screen DPI and sizes the frame so that the client area is the table's size scaled. It
 * then creates the window with `this` as its creation parameter, followed by the controls.
 * WindowProc stores that pointer at WM_NCCREATE and forwards later messages to Dispatch. Dispatch
 * sends control clicks to the handlers or ApplyToggle, dropped files to the input field, and
 * WM_DESTROY to quitting. A control's id is its table index plus kFirstControlId, and controls_
 * holds it at that index.
 */
#include "window/win32/win_window.h"

#include <shellapi.h>

#include <string>

#include "window/option_toggles.h"
#include "window/win32/win_controls.h"
#include "window/win32/win_dialogs.h"

namespace tessaro::win {
namespace {

constexpr wchar_t kClassName[] = L"GcodeTessaroWindow";
// No thick frame and no maximize box, so the fixed layout is never resized.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kIconResource = 1;  // tessaro.rc

struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD extended;
};

// A row's kind as the Win32 class and styles: fields get a sunken edge and are read-only when the
// row says so, labels centre their text vertically, and any other kind falls back to a bare
// STATIC.
ControlClass ClassOf(const layout::Control& row) {
  switch (row.kind) {
    case layout::Kind::kButton:
      return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0};
    case layout::Kind::kCheckBox:
      return {L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0};
    case layout::Kind::kField:
      return {L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP | (row.read_only ? ES_READONLY : 0u),
              WS_EX_CLIENTEDGE};
    case layout::Kind::kLabel:
      return {L"STATIC", SS_LEFT | SS_CENTERIMAGE, 0};
  }
  return {L"STATIC", 0, 0};
}

}  // namespace

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    // Destroyed by its owner, not closed by the user: no quit message.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  // Deleted only after DestroyWindow has destroyed the child controls that use it.
  if (font_ != nullptr) DeleteObject(font_);
}

bool MainWindow::Create(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The system-colour form of a brush: colour index plus one.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClassName;
  // A second window of the process (the tests make several) reuses the class.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }

  // At 96 DPI the table's pixels are exact; above it everything scales, so
  // texts stay sharp and fit (the manifest declares the program DPI aware).
  const HDC screen = GetDC(nullptr);
  dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // Scale maps table pixels to screen pixels: 570 at 144 DPI is MulDiv(570, 144, 96) = 855.
  RECT frame{0, 0, Scale(layout::kClientWidth), Scale(layout::kClientHeight)};
  // Grows the rectangle by the caption and borders, so the client area, not the frame, gets the
  // scaled size.
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  const std::wstring title = Wide(layout::kWindowTitle);
  // window_ is still null while this call runs, so the messages sent during creation go to
  // DefWindowProcW.
  window_ = CreateWindowExW(0, kClassName, title.c_str(), kWindowStyle, layout::kFrameLeft,
                            layout::kFrameTop, frame.right - frame.left, frame.bottom - frame.top,
                            nullptr, nullptr, instance, this);
  if (window_ == nullptr) return false;
  CreateControls();
  DragAcceptFiles(window_, TRUE);
  return true;
}

void MainWindow::CreateControls() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  font_ = CreateFontIndirectW(&metrics.lfMessageFont);
  const HINSTANCE instance =
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
  // Index i is both the table row and the layout::Id, which is how control(id) finds it.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const layout::Control& row = layout::kControls[i];
    const ControlClass kind = ClassOf(row);
    const std::wstring text = Wide(row.text);
    // Fields are created empty and get their start text through SetControlText below, which also
    // puts the caret at its end.
    const HWND control = CreateWindowExW(
        kind.extended, kind.name, row.kind == layout::Kind::kField ? L"" : text.c_str(),
        WS_CHILD | WS_VISIBLE | kind.style, Scale(row.rect.x), Scale(row.rect.y),
        Scale(row.rect.width), Scale(row.rect.height), window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
        instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SetControlEnabled(control, row.enabled);
    if (row.kind == layout::Kind::kField && !text.empty()) SetControlText(control, text);
    controls_[i] = control;
  }
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Messages that come before WM_NCCREATE find no pointer yet and get the default handling.
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window_ == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->Dispatch(message, wparam, lparam);
}

LRESULT MainWindow::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

void MainWindow::OnCommand(int id, int code) {
  const int index = id - kFirstControlId;
  // Enter (IDOK) and Escape (IDCANCEL) do nothing.
  if (code != BN_CLICKED || index < 0 || index >= layout::kControlCount) return;
  switch (index) {
    case layout::kLoadFileButton:
      return OnLoadFileClicked();
    case layout::kChooseFolderButton:
      return OnChooseFolderClicked();
    case layout::kConvertButton:
      return RunConversion();
    default:  // a box of layout::kTogglePairs: its dependents follow it
      return ApplyToggle(run_window_, static_cast<layout::Id>(index));
  }
}

// Closed by the user: the program ends.
void MainWindow::OnDestroy() {
  // Nulled first, so later messages go to DefWindowProcW and the destructor does not destroy the
  // window a second time.
  window_ = nullptr;
  PostQuitMessage(0);
}

// A file dropped anywhere on the window puts its path into the input field,
// as if typed; a drop of several files is refused, as the Qt window does.
void MainWindow::OnDropFiles(HDROP drop) {
  // Index 0xFFFFFFFF asks for the number of files dropped.
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
    // The length returned excludes the NUL; one slot more leaves room for it.
    std::wstring path(DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
    SetControlText(controls_[layout::kInputPathField], path);
  }
  DragFinish(drop);
}

void MainWindow::OnLoadFileClicked() {
  // A cancelled dialog returns the empty text, which then empties the field.
  SetControlText(controls_[layout::kInputPathField],
                 PickFile(window_, Wide(layout::kPickFileTitle), Wide(layout::kPickFileFilterLabel),
                          Wide(layout::kPickFileFilterPattern)));
}

void MainWindow::OnChooseFolderClicked() {
  // The chosen folder already ends in one backslash, so it goes into the field as it is.
  SetControlText(controls_[layout::kOutputFolderField],
                 PickFolder(window_, Wide(layout::kPickFolderTitle)));
}

}  // namespace tessaro::win
