#pragma once

// The four operations through which the Win32 window's handlers read and
// change its controls, as window/qt/control_ops.h does for Qt. None of them sends a
// BN_CLICKED, so no handler runs because the program changed a control.

#include <windows.h>

#include <string>
#include <string_view>

namespace tessaro::win {

// UTF-8 (the table's texts) as UTF-16; ill-formed input gives the empty text.
std::wstring Wide(std::string_view utf8);

// The control's whole text: a field's content, a button's or label's caption.
std::wstring GetControlText(HWND control);

// Replaces the control's whole text; in a field the cursor goes to the end,
// so a long path shows its end, as after typing it.
void SetControlText(HWND control, std::wstring_view text);

// True when `control` is a checked check box.
bool IsChecked(HWND control);

// Enables or disables the control; text and check state stay as they are.
void SetControlEnabled(HWND control, bool enabled);

}  // namespace tessaro::win
