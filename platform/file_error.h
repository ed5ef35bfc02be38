#pragma once

#include <string>

namespace tessaro {

// Why a file operation failed: an errno value, or one of the two reasons of
// our own below (both negative, so they never clash with errno). 0 is success.
using FileError = int;

inline constexpr FileError kFileInUse = -1;       // another open of it holds it
inline constexpr FileError kNotRegularFile = -2;  // a folder, FIFO, device, socket

// A short English phrase for messages, e.g. "No such file or directory",
// "the file is in use by another program".
std::string DescribeFileError(FileError error);

}  // namespace tessaro
