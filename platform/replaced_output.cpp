// The command line's output on POSIX systems: a new file in the output's
// folder, unnamed (O_TMPFILE) where the filesystem allows, renamed over the
// old file once complete.

#include "platform/replaced_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace tessaro {
namespace {

// The named new file a signal handler removes; null while there is none.
const char* volatile g_temporary_path = nullptr;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaryAndDie(int signal_number) {
  if (const char* path = g_temporary_path) ::unlink(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void GuardTemporary(const std::string& path) {
  g_temporary_path = path.c_str();
  for (int s : kCleanupSignals) std::signal(s, RemoveTemporaryAndDie);
}

void UnguardTemporary() {
  for (int s : kCleanupSignals) std::signal(s, SIG_DFL);
  g_temporary_path = nullptr;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.tessaro-" and six random letters, in the folder of `target`.
std::string TemporaryName(const std::string& target) {
  static std::mt19937 random{std::random_device{}()};
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kLetters[random() % 36];
  return Folder(target) + "/." + FileName(target) + ".tessaro-" + suffix;
}

// The file a missing path will be: the path itself, or for a symlink that
// points nowhere yet, where it points (so that the link stays a link).
std::string NewFileTarget(const std::string& path) {
  std::string target = path;
  for (int depth = 0; depth < 40; ++depth) {  // 40: the kernel's own limit on a chain of links
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
    std::string points_to(static_cast<std::size_t>(link.st_size) + 1, '\0');
    const ssize_t length = ::readlink(target.c_str(), points_to.data(), points_to.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= points_to.size()) return target;
    points_to.resize(static_cast<std::size_t>(length));
    target = points_to.front() == '/' ? points_to : Folder(target) + "/" + points_to;
  }
  return target;
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Holds the existing output as LineWriter::Create holds its file: no other
// open of it by this program reads or writes it while the run lasts.
FileError Hold(const std::string& target, int& held) {
  constexpr int kCommon = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  held = OpenRetrying(target.c_str(), O_RDONLY | kCommon);
  if (held < 0) {
    const FileError first_error = errno;
    held = OpenRetrying(target.c_str(), O_WRONLY | kCommon);  // a file we may write, not read
    if (held < 0) return first_error;
  }
  while (::flock(held, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? kFileInUse : errno;
  }
  return 0;
}

// Why the existing file `status` at `target` may not be replaced; 0 if it may.
FileError RefusalOf(const std::string& target, const struct stat& status) {
  // As root every file may be written; the owner's write bit still says
  // whether anyone meant it to be.
  if ((status.st_mode & S_IWUSR) == 0) return kReadOnlyFile;
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return errno == EACCES || errno == EPERM ? kReadOnlyFile : errno;
  }
  if (status.st_nlink > 1) return kOtherNames;
  return 0;
}

// The permission bits a new file gets here: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Holds the existing file at `target` when `hold` (then `status` becomes the
// held file's, should the path have changed meanwhile), and says why it may
// not be replaced; 0 if it may.
FileError ClaimExisting(const std::string& target, bool hold, int& held, struct stat& status) {
  if (hold) {
    if (const FileError error = Hold(target, held); error != 0) return error;
    ::fstat(held, &status);
  }
  return RefusalOf(target, status);
}

// A new file in the folder of `target`, open for writing in `fd`: unnamed when
// `unnamed` and the filesystem allows, else a hidden name, `temporary`, which
// the cleanup signals remove.
FileError CreateNewFile(const std::string& target, bool unnamed, int& fd, std::string& temporary) {
  if (unnamed) {
    fd = OpenRetrying(Folder(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return 0;
    // Filesystems without unnamed files say EOPNOTSUPP; kernels older than
    // O_TMPFILE take it for O_DIRECTORY and say EISDIR.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  std::string name = Folder(target) + "/." + FileName(target) + ".tessaro-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  temporary = std::move(name);
  GuardTemporary(temporary);
  return 0;
}

// Gives the new file `fd` the owner, group and permission bits of the file it
// replaces, `existing`, or those any new file gets here when that is null.
FileError KeepOwnerAndMode(int fd, const struct stat* existing) {
  // Owner and group first: a change of owner clears the set-ID bits.
  struct stat made {};
  ::fstat(fd, &made);
  if (existing != nullptr && (made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) &&
      ::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
    return kOwnerNotKept;
  }
  const mode_t mode = existing != nullptr ? (existing->st_mode & 07777) : NewFileMode();
  if ((made.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return errno;
  return 0;
}

}  // namespace

ReplacedOutput::~ReplacedOutput() {
  Discard();
}

FileError ReplacedOutput::Open(const std::string& path, const OutputOpenOptions& options) {
  Discard();
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) {
      // A FIFO waits here for its reader, as a shell's redirection does.
      fd_ = OpenRetrying(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) return errno;
      direct_ = true;
      return 0;
    }
    target_ = RealPath(path);
    existed_ = true;
  } else if (errno == ENOENT) {
    target_ = NewFileTarget(path);
  } else {
    return errno;
  }
  FileError error = existed_ ? ClaimExisting(target_, options.hold_existing, held_, status) : 0;
  if (error == 0) error = CreateNewFile(target_, options.unnamed, fd_, temporary_);
  if (error == 0) error = KeepOwnerAndMode(fd_, existed_ ? &status : nullptr);
  if (error != 0) Discard();
  return error;
}

FileError ReplacedOutput::Commit() {
  if (fd_ < 0) return EBADF;
  if (direct_) {
    Discard();
    return 0;
  }
  // A file that replaces another is flushed before the rename, so that a
  // crash right after it cannot leave an empty file where the old one was. A
  // new output has nothing to lose, and waiting for the disk is slow.
  const bool durable = existed_;
  while (durable && ::fsync(fd_) != 0) {
    if (errno == EINTR) continue;
    const FileError error = errno;
    Discard();
    return error;
  }
  if (temporary_.empty()) {
    // The unnamed file gets a name only now, for the moment of the rename.
    // linkat through /proc needs no privilege; AT_EMPTY_PATH would.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; temporary_.empty(); ++attempt) {
      std::string name = TemporaryName(target_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          (errno == ENOENT && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
        temporary_ = std::move(name);
        GuardTemporary(temporary_);
      } else if (errno != EEXIST || attempt == 100) {
        const FileError error = errno;
        Discard();
        return error;
      }
    }
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const FileError error = errno;
    Discard();
    return error;
  }
  UnguardTemporary();
  temporary_.clear();
  // The rename itself reaches the disk with the folder.
  const int folder =
      durable ? OpenRetrying(Folder(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  Discard();
  return 0;
}

void ReplacedOutput::Discard() {
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    UnguardTemporary();
    temporary_.clear();
  }
  if (fd_ >= 0) ::close(fd_);
  if (held_ >= 0) ::close(held_);
  fd_ = -1;
  held_ = -1;
  direct_ = false;
  existed_ = false;
}

}  // namespace tessaro
