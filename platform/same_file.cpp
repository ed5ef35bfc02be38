/*
 * Two paths, or a path and standard input, count as one file when stat reports the same device and
 * inode, which symlinks and other spellings keep.
 */
#include "platform/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool SameFileAsStandardInput(const std::string& path) {
  struct stat in {
  }, out{};
  // Standard input that is not a regular file, such as a pipe, matches no path.
  return ::fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) &&
         ::stat(path.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace tessaro
