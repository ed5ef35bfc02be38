#pragma once

#include <string>

#include "platform/file_error.h"

namespace tessaro {

// Why an output is refused when it names the run's input: writing it would
// destroy what is being read.
inline constexpr FileError kIsTheInput = -103;

// Whether both paths name one existing file, however each is spelled (links,
// "..", on Windows also case and "/" against "\"). False when either is missing.
bool SameFile(const std::string& a, const std::string& b);

// Whether standard input is a file on disk and `path` names that same file.
// (A pipe or a device read as standard input is never emptied by a write.)
bool SameFileAsStandardInput(const std::string& path);

}  // namespace tessaro
