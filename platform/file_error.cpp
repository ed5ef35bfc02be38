#include "platform/file_error.h"

#include <cstring>

namespace tessaro {
namespace {

// strerror_r comes in two flavours; overloads pick the right result for either.
[[maybe_unused]] const char* StrerrorResult(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";  // XSI: fills the buffer
}
[[maybe_unused]] const char* StrerrorResult(const char* result, const char*) {
  return result;  // GNU: returns the text, maybe not in the buffer
}

}  // namespace

std::string DescribeFileError(FileError error) {
  if (error == kFileInUse) return "the file is in use by another program";
  if (error == kNotRegularFile) return "not a regular file";
  char buffer[256] = {};
#ifdef _WIN32
  // The C runtime of Windows has strerror_s in place of strerror_r.
  return StrerrorResult(strerror_s(buffer, sizeof buffer, error), buffer);
#else
  return StrerrorResult(strerror_r(error, buffer, sizeof buffer), buffer);
#endif
}

}  // namespace tessaro
