#pragma once

#include <string>

#include "platform/file_error.h"
#include "textfile/line_reader.h"

namespace tessaro::cli {

// INPUT of the command line, open for reading.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // "-" is standard input. A regular file is opened and held as
  // LineReader::Open does. On POSIX systems a pipe named by a path (a FIFO,
  // the shell's <(...), /dev/stdin on a pipe) is opened, waiting for a writer
  // as a shell's redirection does, and read as it comes. Anything else fails
  // as LineReader::Open fails (a folder or a device: kNotRegularFile).
  // 0 on success, otherwise why not.
  FileError Open(const std::string& path);

  LineReader& reader() { return reader_; }

  // Closes the reader, then the pipe it read; nothing when closed.
  void Close();

 private:
  LineReader reader_;
  int pipe_ = -1;  // the pipe opened for reader_, which does not close it
};

}  // namespace tessaro::cli
