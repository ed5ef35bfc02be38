// The Windows side of posix_file.h: the same contract on the Win32 API.
// Descriptors are C runtime descriptors wrapping the HANDLEs (_open_osfhandle),
// so standard input and output (0 and 1) attach the same way as on Linux.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/system_file.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace tessaro {

FileError FileErrorFromWindows(unsigned long code) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kFileInUse;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

namespace {

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

struct Opened {
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileError error = 0;
};

// The share mode is the hold. A reader's FILE_SHARE_READ lets other opens
// for reading in, and refuses every open for writing (or deleting); a
// reader's own open fails while another handle of the file has write access.
// A writer's share mode 0 refuses every other open, and its open fails while
// any other handle of the file is open to read or write. In any process and
// however the path is spelled, the refused open fails with
// ERROR_SHARING_VIOLATION.
constexpr DWORD kReaderShare = FILE_SHARE_READ;
constexpr DWORD kWriterShare = 0;

Opened OpenHeld(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  const HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {handle, FileErrorFromWindows(GetLastError())};
  return {handle, 0};
}

// Only files on disk are converted: a console, a named pipe or a device such
// as NUL would block or never end, as a FIFO would on Linux.
bool IsDiskFile(HANDLE handle) {
  return GetFileType(handle) == FILE_TYPE_DISK;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Turns the checked handle into a descriptor, or closes it and fails.
OpenResult Finish(Opened opened, int flags) {
  if (opened.error == 0 && !IsDiskFile(opened.handle)) opened.error = kNotRegularFile;
  if (opened.error != 0) {
    if (opened.handle != INVALID_HANDLE_VALUE) CloseHandle(opened.handle);
    return {-1, opened.error};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(opened.handle), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(opened.handle);
    return {-1, EMFILE};
  }
  return {fd, 0};
}

// Empties the held file unless it is empty already.
FileError Truncate(HANDLE handle) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size) && size.QuadPart == 0) return 0;
  const LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    return FileErrorFromWindows(GetLastError());
  }
  return 0;
}

}  // namespace

OpenResult OpenHeldForReading(std::string_view path, ReadHold hold) {
  std::wstring wide;
  if (!Utf8ToWide(path, wide)) return {-1, EINVAL};
  // CreateFileW refuses a folder with "access denied"; say what it is instead.
  if (IsFolder(wide)) return {-1, kNotRegularFile};
  const DWORD share = hold == ReadHold::kAlone ? kWriterShare : kReaderShare;
  return Finish(OpenHeld(wide, GENERIC_READ, share, OPEN_EXISTING), _O_RDONLY);
}

OpenResult CreateHeldForWriting(std::string_view path) {
  std::wstring wide;
  if (!Utf8ToWide(path, wide)) return {-1, EINVAL};
  if (IsFolder(wide)) return {-1, EISDIR};  // what open() says on Linux
  // Opened without truncation: a file held elsewhere fails here untouched,
  // and is emptied only once the hold is ours.
  Opened opened = OpenHeld(wide, GENERIC_READ | GENERIC_WRITE, kWriterShare, OPEN_ALWAYS);
  if (opened.error == EACCES) {
    const Opened write_only = OpenHeld(wide, GENERIC_WRITE, kWriterShare, OPEN_EXISTING);
    if (write_only.error == 0) opened = write_only;
  }
  if (opened.error == 0 && IsDiskFile(opened.handle)) opened.error = Truncate(opened.handle);
  return Finish(opened, _O_RDWR);
}

bool IsRegularFile(int fd) {
  const HANDLE handle = HandleOf(fd);
  return handle != INVALID_HANDLE_VALUE && IsDiskFile(handle);
}

ReadResult ReadSome(int fd, char* buffer, std::size_t capacity) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return {0, EBADF};
  // ReadFile takes a 32-bit count; a shorter read is what ReadSome promises anyway.
  const DWORD want = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
  DWORD got = 0;
  if (ReadFile(handle, buffer, want, &got, nullptr)) return {got, 0};
  const DWORD code = GetLastError();
  // The writer of a pipe closed its end: that is the end of the input.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {0, 0};
  return {0, FileErrorFromWindows(code)};
}

FileError WriteAll(int fd, const char* data, std::size_t size) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  while (size > 0) {
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(handle, data, want, &put, nullptr)) return FileErrorFromWindows(GetLastError());
    if (put == 0) return EIO;  // no progress and no reason: give up rather than spin
    data += put;
    size -= put;
  }
  return 0;
}

FileError CloseFile(int fd) {
  return _close(fd) == 0 ? 0 : EIO;
}

FileError SyncFile(int fd) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  if (!IsDiskFile(handle)) return 0;  // pipe, console: nothing to flush
  if (!FlushFileBuffers(handle)) return FileErrorFromWindows(GetLastError());
  return 0;
}

}  // namespace tessaro
