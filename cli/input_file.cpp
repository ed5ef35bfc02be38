#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro::cli {

FileError InputFile::Open(const std::string& path) {
  Close();
  if (path == "-") {
    reader_.AttachDescriptor(STDIN_FILENO);
    return 0;
  }
#ifndef _WIN32
  // Only a FIFO is read without a hold: a device such as /dev/zero or a
  // terminal is no G-code file, and LineReader::Open refuses it.
  struct stat status {};
  if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &status) == 0 &&
      S_ISFIFO(status.st_mode)) {
    do {
      pipe_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (pipe_ < 0 && errno == EINTR);
    if (pipe_ < 0) return errno;
    reader_.AttachDescriptor(pipe_);
    return 0;
  }
#endif
  return reader_.Open(path) ? 0 : reader_.error();
}

void InputFile::Close() {
  reader_.Close();
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
}

}  // namespace tessaro::cli
