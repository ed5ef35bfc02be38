/*
 * Asks GetFullPathNameW once with a MAX_PATH buffer and, when that is too small, grows the buffer
 * to the reported size and asks again.
 */
#include "platform/full_path_windows.h"

#include <windows.h>

namespace tessaro {

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A result at least the buffer size is the size needed, terminator included; a result that fits
  // counts characters without it.
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  // Zero is failure, and a second answer that still does not fit also gives an empty path.
  if (length == 0 || length >= full.size()) return {};
  full.resize(length);
  return full;
}

}  // namespace tessaro
