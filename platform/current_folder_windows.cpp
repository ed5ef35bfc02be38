// CurrentFolder on Windows: GetCurrentDirectoryW, in UTF-8.

#include <windows.h>

#include <string>

#include "platform/current_folder.h"
#include "platform/wide_text.h"

namespace tessaro {

std::string CurrentFolder() {
  // Asked twice when needed: the first answer with a short buffer is the size.
  std::wstring folder(MAX_PATH, L'\0');
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  if (length >= folder.size()) {
    folder.resize(length);
    length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  }
  if (length == 0 || length >= folder.size()) return {};
  folder.resize(length);
  std::string utf8 = WideToUtf8(folder);
  if (!utf8.empty() && !IsFolderSeparator(utf8.back())) utf8.push_back(kFolderSeparator);
  return utf8;
}

}  // namespace tessaro
