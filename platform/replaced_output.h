#pragma once

#include <string>

#include "platform/file_error.h"

namespace tessaro {

// Reasons of this component's own for refusing to replace a file (negative,
// so they never clash with errno or the text file layer's reasons).
inline constexpr FileError kReadOnlyFile = -100;  // its owner may not write it, or we may not
inline constexpr FileError kOtherNames = -101;    // it has more than one name (hard links)
inline constexpr FileError kOwnerNotKept = -102;  // the new file could not keep its owner or group

struct OutputOpenOptions {
  // False when the caller holds the existing file already (--in-place, whose
  // reader holds it): a second hold would be refused as "in use".
  bool hold_existing = true;
  // False: a named new file even where unnamed ones exist (the fallback, for tests).
  bool unnamed = true;
};

// The output of one command-line run, which takes the place of the file at
// its path only once it is complete.
//
// For a regular file, or a path where nothing is yet, the bytes go to a new
// file in the same folder, which Commit puts in place with one rename (after
// flushing it to disk when it replaces a file); until then the file at the path, if any, is exactly
// as it was, and when the run ends any other way (failure, refusal, a signal, a kill, a crash) no
// file is left behind. On Linux the new file has no name until Commit (O_TMPFILE); where the
// filesystem lacks that it is a hidden
// ".NAME.tessaro-XXXXXX" that SIGINT, SIGTERM and SIGHUP remove. On Windows
// it is marked for deletion until Commit, so Windows removes it however the
// process ends.
//
// A symlink stays a symlink: the file it points to is replaced. The new file
// keeps the replaced file's permission bits, owner and group (a new output
// gets them as any new file would). An existing file is refused, untouched,
// when it is read-only (its owner has no write permission, or we have none;
// on Windows the read-only attribute), when it has more than one name (a
// rename would split its hard links), and when the new file could keep its
// owner or group only by privileges we lack. While the run lasts the existing
// file is held as LineWriter::Create holds its output, so another run of this
// program neither reads it nor writes it.
//
// Anything else at the path (a FIFO, /dev/null, a terminal, /dev/stdout
// standing for a pipe) is written directly, as standard output is.
class ReplacedOutput {
 public:
  ReplacedOutput() = default;
  ~ReplacedOutput();  // without a successful Commit: drops the new file; the old one stays
  ReplacedOutput(const ReplacedOutput&) = delete;
  ReplacedOutput& operator=(const ReplacedOutput&) = delete;

  // Makes ready to write the output for `path`. 0 on success, then fd() takes
  // the bytes; otherwise why not, and nothing was created or changed.
  FileError Open(const std::string& path, const OutputOpenOptions& options = {});

  // Where to write; -1 before a successful Open. Owned by this object: the
  // caller writes and may fsync it, but never closes it.
  int fd() const { return fd_; }

  // Puts the written file in place of the path: when it replaces a file,
  // flushes it to disk, renames it over the old file and flushes the folder;
  // a new output is only renamed. Nothing for an output
  // written directly. 0 on success; otherwise why not, and the old file (if
  // any) is as it was and no new file is left.
  FileError Commit();

 private:
  void Discard();

  int fd_ = -1;
  bool direct_ = false;    // fd_ is the non-regular file at the path itself
  std::string target_;     // the file replaced: the path with its symlinks resolved
  std::string temporary_;  // the new file's name while it has one (named fallback)
#ifdef _WIN32
  void* handle_ = nullptr;       // the new file's HANDLE, which fd_ wraps
  void* held_handle_ = nullptr;  // the existing file's HANDLE, held for the run
#else
  int held_ = -1;  // the existing file, held for the run
#endif
  bool existed_ = false;  // a file was at the path when the run began
};

}  // namespace tessaro
