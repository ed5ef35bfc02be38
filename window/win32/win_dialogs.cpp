#include "window/win32/win_dialogs.h"  // brings windows.h first

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

namespace tessaro::win {

std::wstring PickFile(HWND owner, std::wstring_view title, std::wstring_view label,
                      std::wstring_view pattern) {
  // The filter is pairs of NUL-ended texts (the label shown, the pattern
  // listed), the list ended by one more NUL.
  std::wstring filter;
  filter.append(label).push_back(L'\0');
  filter.append(pattern).push_back(L'\0');
  filter.push_back(L'\0');
  const std::wstring caption(title);
  std::vector<wchar_t> chosen(32768, L'\0');  // the longest path Windows knows
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrTitle = caption.c_str();
  // PATHMUSTEXIST without FILEMUSTEXIST: a new name in an existing folder is fine.
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return {};
  return chosen.data();
}

namespace {

// The folder dialog shows lpszTitle above its tree; the caption it would
// otherwise have ("Browse for Folder") becomes the title too.
int CALLBACK CaptionFolderDialog(HWND dialog, UINT message, LPARAM, LPARAM title) {
  if (message == BFFM_INITIALIZED) SetWindowTextW(dialog, reinterpret_cast<const wchar_t*>(title));
  return 0;
}

}  // namespace

std::wstring PickFolder(HWND owner, std::wstring_view title) {
  const std::wstring caption(title);
  BROWSEINFOW browse{};
  browse.hwndOwner = owner;
  browse.lpszTitle = caption.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = CaptionFolderDialog;
  browse.lParam = reinterpret_cast<LPARAM>(caption.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return {};
  std::vector<wchar_t> path(32768, L'\0');
  const bool on_disk = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()),
                                             GPFIDL_DEFAULT) != 0;
  CoTaskMemFree(chosen);
  if (!on_disk) return {};
  std::wstring folder = path.data();
  if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');  // "C:\" keeps its one
  return folder;
}

void ShowInformation(HWND owner, std::wstring_view title, std::wstring_view text) {
  const std::wstring caption(title), body(text);
  MessageBoxW(owner, body.c_str(), caption.c_str(), MB_OK);
}

}  // namespace tessaro::win
