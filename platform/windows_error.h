#pragma once

// Windows error codes as the FileError values the rest of the program knows,
// so messages and tests read the same on every system.

#include "platform/file_error.h"

namespace tessaro {

// Maps a GetLastError() code: a sharing violation or lock to kFileInUse, the
// common codes to their errno (file not found -> ENOENT, access denied ->
// EACCES, disk full -> ENOSPC, broken pipe -> EPIPE ...), anything else to EIO.
FileError FileErrorFromWindows(unsigned long code);

}  // namespace tessaro
