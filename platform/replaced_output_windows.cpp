// The command line's output on Windows: a new file in the output's folder,
// marked for deletion from the moment it exists, so that Windows removes it
// however the process ends (Ctrl+C, a kill, a crash). Commit lifts the mark
// and puts it in place of the old file.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/full_path_windows.h"
#include "platform/replaced_output.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace tessaro {
namespace {

// The full path of `path`, or `path` as given when Windows cannot make one.
std::wstring FullPathOrAsGiven(const std::wstring& path) {
  std::wstring full = FullPath(path);
  return full.empty() ? path : full;
}

// The path of the file `handle` is open on, symlinks resolved; `fallback` when
// Windows cannot say.
std::wstring FinalPath(HANDLE handle, const std::wstring& fallback) {
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(),
                                           static_cast<DWORD>(final_path.size()), 0);
  if (length >= final_path.size()) {
    final_path.resize(length);
    length = GetFinalPathNameByHandleW(handle, final_path.data(),
                                       static_cast<DWORD>(final_path.size()), 0);
  }
  if (length == 0 || length >= final_path.size()) return fallback;
  final_path.resize(length);
  return final_path;
}

bool MarkForDeletion(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

FileError LastError() {
  return FileErrorFromWindows(GetLastError());
}

// Opens the device at `path` (NUL, CON, a named pipe) for writing, in `fd`.
FileError OpenDevice(const std::wstring& path, int& fd) {
  const HANDLE device = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) return LastError();
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(device), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(device);
    return EMFILE;
  }
  return 0;
}

// Why the existing file that `probe` is open on may not be replaced: a
// folder, read-only, or more than one name; 0 if it may. `target` becomes its
// path with symlinks resolved (`path` made full when Windows cannot say).
// Closes `probe`.
FileError ExamineExisting(HANDLE probe, const std::wstring& path, std::wstring& target) {
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(probe, &info) != 0;
  target = FinalPath(probe, FullPathOrAsGiven(path));
  CloseHandle(probe);
  if (!known) return LastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return kReadOnlyFile;
  if (info.nNumberOfLinks > 1) return kOtherNames;
  return 0;
}

// Holds the existing file `target` in `held` with share mode 0, as
// LineWriter::Create holds its output: no other program reads or writes the
// old file while its replacement is written.
FileError HoldExisting(const std::wstring& target, void*& held) {
  const HANDLE handle = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  held = handle;
  return 0;
}

// A new file ".NAME.tessaro-XXXXXX" beside `target`, new random letters while
// one exists, open in `made` for writing and deleting, shared with no one;
// its path in `temporary`.
FileError CreateBeside(const std::wstring& target, HANDLE& made, std::wstring& temporary) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  made = INVALID_HANDLE_VALUE;
  for (int attempt = 0; made == INVALID_HANDLE_VALUE; ++attempt) {
    std::wstring suffix(6, L'x');
    for (wchar_t& c : suffix) c = kLetters[random() % 36];
    temporary = folder + L"." + name + L".tessaro-" + suffix;
    made = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
      return LastError();
    }
  }
  return 0;
}

// Marks the new file `made` (at `temporary`) for deletion and wraps it in a
// descriptor, `fd`. On failure the file is gone and `made` closed.
FileError MarkAndWrap(HANDLE made, const std::wstring& temporary, int& fd) {
  if (!MarkForDeletion(made, true)) {
    const FileError error = LastError();
    CloseHandle(made);
    DeleteFileW(temporary.c_str());
    return error;
  }
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(made), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(made);  // with the mark set: the file goes
    return EMFILE;
  }
  return 0;
}

}  // namespace

ReplacedOutput::~ReplacedOutput() {
  Discard();
}

FileError ReplacedOutput::Open(const std::string& path, const OutputOpenOptions& options) {
  Discard();
  std::wstring wide;
  if (!Utf8ToWide(path, wide)) return EINVAL;
  // What is at the path, asked with no access rights, so that a file another
  // program holds can still be asked.
  const HANDLE probe =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  std::wstring target;
  if (probe != INVALID_HANDLE_VALUE) {
    if (GetFileType(probe) != FILE_TYPE_DISK) {
      // NUL, CON, a named pipe: written directly, as standard output is.
      CloseHandle(probe);
      const FileError error = OpenDevice(wide, fd_);
      direct_ = error == 0;
      return error;
    }
    if (const FileError refused = ExamineExisting(probe, wide, target); refused != 0) {
      return refused;
    }
    existed_ = true;
    if (options.hold_existing) {
      if (const FileError error = HoldExisting(target, held_handle_); error != 0) {
        Discard();
        return error;
      }
    }
  } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
    target = FullPathOrAsGiven(wide);
  } else {
    return LastError();
  }
  target_ = WideToUtf8(target);

  HANDLE made = INVALID_HANDLE_VALUE;
  std::wstring temporary;
  FileError error = CreateBeside(target, made, temporary);
  if (error == 0) error = MarkAndWrap(made, temporary, fd_);
  if (error != 0) {
    Discard();
    return error;
  }
  handle_ = made;
  temporary_ = WideToUtf8(temporary);
  return 0;
}

FileError ReplacedOutput::Commit() {
  if (fd_ < 0) return EBADF;
  if (direct_) {
    Discard();
    return 0;
  }
  const HANDLE handle = static_cast<HANDLE>(handle_);
  // A file that replaces another is flushed before the rename, so that a
  // crash right after it cannot leave an empty file where the old one was; a
  // new output has nothing to lose and is not waited for. Lifting the mark is
  // the last step before the rename: closing with the mark still set removes
  // the file.
  if ((existed_ && !FlushFileBuffers(handle)) || !MarkForDeletion(handle, false)) {
    const FileError error = LastError();
    Discard();
    return error;
  }
  _close(fd_);  // closes the handle too
  fd_ = -1;
  handle_ = nullptr;
  if (held_handle_ != nullptr) CloseHandle(static_cast<HANDLE>(held_handle_));
  held_handle_ = nullptr;

  std::wstring temporary, target;
  Utf8ToWide(temporary_, temporary);
  Utf8ToWide(target_, target);
  // ReplaceFileW keeps the old file's attributes and access rights; a new
  // output, or a system where it fails, takes MoveFileExW.
  const bool replaced =
      (existed_ && ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) ||
      MoveFileExW(temporary.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) {
    const FileError error = LastError();
    Discard();
    return error;
  }
  temporary_.clear();
  Discard();
  return 0;
}

void ReplacedOutput::Discard() {
  if (fd_ >= 0) {
    _close(fd_);  // with the deletion mark still set: the new file goes
  } else if (!temporary_.empty()) {
    std::wstring temporary;
    if (Utf8ToWide(temporary_, temporary)) DeleteFileW(temporary.c_str());  // after a failed rename
  }
  if (held_handle_ != nullptr) CloseHandle(static_cast<HANDLE>(held_handle_));
  fd_ = -1;
  handle_ = nullptr;
  held_handle_ = nullptr;
  temporary_.clear();
  direct_ = false;
  existed_ = false;
}

}  // namespace tessaro
