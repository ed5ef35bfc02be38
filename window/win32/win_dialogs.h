#pragma once

// The three modal dialogs of the Win32 window, as window/qt/dialogs.h has them for
// Qt: each is owned by `owner`, which takes no input while it is open, and
// returns once the user has closed it.

#include <windows.h>

#include <string>
#include <string_view>

namespace tessaro::win {

// GetOpenFileNameW titled `title` with one filter, which shows `label` and
// lists the files `pattern` matches. A typed name in an existing folder is
// accepted even when the file is missing; a name in a missing folder is
// refused by the dialog, which stays open. Returns the chosen file's full
// path, or the empty text on cancel.
std::wstring PickFile(HWND owner, std::wstring_view title, std::wstring_view label,
                      std::wstring_view pattern);

// SHBrowseForFolderW titled `title` (the thread has COM in a single-threaded
// apartment). Returns the folder's path ending in exactly one "\", or the
// empty text on cancel or for a place that is no folder on disk.
std::wstring PickFolder(HWND owner, std::wstring_view title);

// MessageBoxW without icon: `title` as caption, `text` as body, one OK button.
void ShowInformation(HWND owner, std::wstring_view title, std::wstring_view text);

}  // namespace tessaro::win
