/*
 * Win32 forms of the control operations: table texts go from UTF-8 to UTF-16, and controls are
 * read, rewritten, checked and enabled through plain window calls on their HWND.
 */
#include "window/win32/win_controls.h"

#include "platform/wide_text.h"

namespace tessaro::win {

std::wstring Wide(std::string_view utf8) {
  std::wstring wide;
  if (!Utf8ToWide(utf8, wide)) wide.clear();
  return wide;
}

std::wstring GetControlText(HWND control) {
  // One slot more than the length for the NUL that GetWindowTextW writes, then cut to the count it
  // copied: length 5 gives a buffer of 6 and a size of 5.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

void SetControlText(HWND control, std::wstring_view text) {
  const std::wstring terminated(text);
  SetWindowTextW(control, terminated.c_str());
  wchar_t kind[16] = {};
  GetClassNameW(control, kind, 16);
  // Only edit controls move their caret; the case-insensitive compare matches the "EDIT" the
  // window creates them with.
  if (lstrcmpiW(kind, L"Edit") == 0) {
    const auto end = static_cast<LPARAM>(terminated.size());
    SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(control, EM_SCROLLCARET, 0, 0);
  }
}

bool IsChecked(HWND control) {
  return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetControlEnabled(HWND control, bool enabled) {
  EnableWindow(control, enabled ? TRUE : FALSE);
}

}  // namespace tessaro::win
