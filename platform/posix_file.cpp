#include "platform/system_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tessaro {
namespace {

// A NUL inside `path` would silently name a shorter path; refuse it instead.
bool ToCPath(std::string_view path, std::string& out) {
  if (path.find('\0') != std::string_view::npos) return false;
  out.assign(path);
  return true;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Closes a descriptor that is being given up after a failure; its own error
// would only hide the one being reported.
void CloseAfterFailure(int fd) {
  close(fd);
}

// Checks that `fd` is a regular file and takes its hold: LOCK_SH for a
// reader, which any number of readers share and which keeps every writer out;
// LOCK_EX for a writer, which keeps everyone else out. flock() locks belong to
// the open file description, so a second open() of the same file counts as
// another holder even in this process; fork() children share ours. They bind
// only programs that take them: a program that takes no lock still writes.
FileError CheckRegularAndHold(int fd, int hold) {
  struct stat status;
  if (fstat(fd, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return kNotRegularFile;
  while (flock(fd, hold | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? kFileInUse : errno;
  }
  return 0;
}

// Whether the file holds no byte. Emptying an empty file is not free: on ext4
// a truncation to size 0 marks the file for "replace by truncate", and its
// close then starts writing back every page written since, in the closing
// process.
bool IsEmpty(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && status.st_size == 0;
}

}  // namespace

OpenResult OpenHeldForReading(std::string_view path, ReadHold hold) {
  std::string c_path;
  if (!ToCPath(path, c_path)) return {-1, EINVAL};
  // O_NONBLOCK: opening a FIFO without a writer must not hang before fstat() rejects it.
  const int fd = OpenRetrying(c_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return {-1, errno};
  const FileError error = CheckRegularAndHold(fd, hold == ReadHold::kAlone ? LOCK_EX : LOCK_SH);
  if (error != 0) {
    CloseAfterFailure(fd);
    return {-1, error};
  }
  return {fd, 0};
}

OpenResult CreateHeldForWriting(std::string_view path) {
  std::string c_path;
  if (!ToCPath(path, c_path)) return {-1, EINVAL};
  // No O_TRUNC: the file may be held by another open (a run reading it); it
  // is emptied only once the exclusive hold is ours.
  constexpr int kCommon = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = OpenRetrying(c_path.c_str(), O_RDWR | O_CREAT | kCommon, 0666);
  if (fd < 0) {
    const FileError first_error = errno;
    fd = OpenRetrying(c_path.c_str(), O_WRONLY | kCommon, 0);
    if (fd < 0) return {-1, first_error};
  }
  FileError error = CheckRegularAndHold(fd, LOCK_EX);
  while (error == 0 && !IsEmpty(fd) && ftruncate(fd, 0) != 0) {
    if (errno != EINTR) error = errno;
  }
  if (error != 0) {
    CloseAfterFailure(fd);
    return {-1, error};
  }
  return {fd, 0};
}

bool IsRegularFile(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

ReadResult ReadSome(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = read(fd, buffer, capacity);
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, errno};
  }
}

FileError WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;  // no progress and no reason: give up rather than spin
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

FileError CloseFile(int fd) {
  // On Linux the descriptor is gone even when close() reports EINTR; retrying
  // could close a descriptor opened meanwhile by someone else.
  if (close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

FileError SyncFile(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return 0;  // pipe, terminal, socket: nothing to sync
    return errno;
  }
  return 0;
}

}  // namespace tessaro
