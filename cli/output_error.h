#pragma once

#include <string>

#include "platform/file_error.h"

namespace tessaro::cli {

// DescribeFileError, knowing the reasons of a replaced output too
// (kReadOnlyFile, kOtherNames, kOwnerNotKept and kIsTheInput).
std::string DescribeOutputError(FileError error);

}  // namespace tessaro::cli
