#pragma once

// Every operating-system call of the text file layer lives behind this header,
// so a port to another system replaces posix_file.cpp and nothing else.

#include <cstddef>
#include <string_view>

#include "platform/file_error.h"

namespace tessaro {

// The hold a reader takes: kShared lets other readers in; kAlone, for a
// reader that will replace the file it reads (--in-place), keeps every other
// reader and writer out as a writer's hold does.
enum class ReadHold { kShared, kAlone };

struct OpenResult {
  int fd = -1;          // the open descriptor; -1 when the open failed
  FileError error = 0;  // why it failed; 0 on success
};

// The holds keep a run's output from emptying a file that a run is reading,
// and a run from reading a file that is being written. A reader's hold is
// shared: while the descriptor is open, other readers of the same file (any
// path spelling, any process) open it too, and every writer is refused. A
// writer's hold is exclusive: every other reader and writer is refused. On
// Linux the holds are advisory (flock): they bind this program's opens, not a
// program that takes no lock. On Windows they are share modes, which bind
// every program.

// Opens an existing regular file read-only and takes a reader's hold. Fails
// with kNotRegularFile for a folder, FIFO, device or socket (never blocks on a
// FIFO), kFileInUse when a writer holds the file (with ReadHold::kAlone: when
// anyone does), EINVAL for a path holding a NUL byte, or the errno of open().
OpenResult OpenHeldForReading(std::string_view path, ReadHold hold = ReadHold::kShared);

// Opens the file for writing, creating it when missing, takes a writer's hold
// and only then empties it, so a file held elsewhere (by a reader or writer)
// is never emptied. Tries read-write + create first, then write-only (an
// existing file that may be written but not read). Fails like
// OpenHeldForReading, with kFileInUse when any other hold exists; on failure
// an existing file is left unchanged.
OpenResult CreateHeldForWriting(std::string_view path);

struct ReadResult {
  std::size_t bytes = 0;  // bytes placed in the buffer; 0 at the end of the file or on error
  FileError error = 0;    // errno of a failed read; 0 otherwise
};

// Whether `fd` is a regular file (on Windows: a file on disk), whose reads
// never wait for a writer. False when fstat fails.
bool IsRegularFile(int fd);

// One read() of up to `capacity` bytes; retries when interrupted by a signal.
ReadResult ReadSome(int fd, char* buffer, std::size_t capacity);

// Writes all `size` bytes, looping over partial writes and interruptions.
// Returns 0 or the errno of the write that failed.
FileError WriteAll(int fd, const char* data, std::size_t size);

// Closes `fd` (its hold goes with it). Returns 0 or the errno of close().
FileError CloseFile(int fd);

// Flushes the file's data to the device. A descriptor that cannot be synced
// (pipe, terminal, socket) counts as success. Returns 0 or the errno.
FileError SyncFile(int fd);

}  // namespace tessaro
