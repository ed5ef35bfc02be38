#pragma once

#include <string>

namespace tessaro {

// The separator put after a folder: "\\" on Windows, "/" elsewhere.
// Windows takes either as one, so both end a folder there.
#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
constexpr bool IsFolderSeparator(char c) {
  return c == '\\' || c == '/';
}
#else
inline constexpr char kFolderSeparator = '/';
constexpr bool IsFolderSeparator(char c) {
  return c == '/';
}
#endif

// The process's current working directory with kFolderSeparator appended unless
// it already ends in a separator; no length limit. Empty when it cannot be read.
std::string CurrentFolder();

}  // namespace tessaro
