#pragma once

// The full path of a name on Windows, as GetFullPathNameW makes it: the
// current folder and drive put in front of a relative name, "." and ".."
// worked out. The file itself is not looked at; it need not exist.

#include <string>

namespace tessaro {

// The full path of `path`; empty when Windows cannot make one (an empty or
// malformed name). Grows its buffer past MAX_PATH when the path needs it.
std::wstring FullPath(const std::wstring& path);

}  // namespace tessaro
