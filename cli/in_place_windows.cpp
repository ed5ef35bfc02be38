// --in-place on Windows: the converted copy goes to a temporary file in the
// input's folder and replaces the input with MoveFileExW only when every byte
// was written and flushed. The temporary file is marked for deletion from the
// moment it exists, so Windows removes it however the process ends (Ctrl+C,
// a kill, a crash); the mark is lifted just before the rename.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>
#include <string>

#include "cli/in_place.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"
#include "textfile/wide_text.h"
#include "textfile/windows_error.h"

namespace tessaro::cli {
namespace {

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

bool MarkForDeletion(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

struct Temporary {
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileError error = 0;
};

// Creates ".NAME.tessaro-XXXXXX" beside `target`, trying new random names
// while one exists already.
Temporary CreateTemporary(const std::wstring& target) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  Temporary made;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring suffix(6, L'x');
    for (wchar_t& c : suffix) c = kLetters[random() % 36];
    made.path = folder + L"." + name + L".tessaro-" + suffix;
    made.handle = CreateFileW(made.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made.handle != INVALID_HANDLE_VALUE) {
      MarkForDeletion(made.handle, true);
      made.error = 0;
      return made;
    }
    made.error = FileErrorFromWindows(GetLastError());
    if (GetLastError() != ERROR_FILE_EXISTS) return made;
  }
  return made;
}

}  // namespace

RunOutcome ConvertInPlace(const ConversionOptions& options, PositionState& state,
                          ArcRefusal& refusal) {
  std::wstring wide_input;
  if (!Utf8ToWide(options.InputPath, wide_input)) {
    return {RunStatus::kInputNotOpened, 0, options.InputPath, EINVAL};
  }
  const std::wstring target = FullPath(wide_input);
  LineReader reader;
  if (!reader.Open(WideToUtf8(target))) {
    return {RunStatus::kInputNotOpened, 0, options.InputPath, reader.error()};
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());

  Temporary temporary = CreateTemporary(target);
  const std::string temporary_utf8 = WideToUtf8(temporary.path);
  if (temporary.handle == INVALID_HANDLE_VALUE) {
    return {RunStatus::kOutputNotCreated, 0, temporary_utf8, temporary.error};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(temporary.handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(temporary.handle);
    return {RunStatus::kOutputNotCreated, 0, temporary_utf8, EMFILE};
  }
  LineWriter writer;
  writer.AttachDescriptor(fd, /*owns=*/false);  // closed below, after the mark is lifted

  // The command line's state lives for this one run (see Main).
  const std::int64_t count = ConvertCommandLineLines(reader, writer, options, state, refusal);
  if (refusal.line != 0) {
    writer.Close();
    _close(fd);  // with the deletion mark still set: the temporary file goes
    return {RunStatus::kDone, count, options.InputPath, 0};
  }
  const bool synced = writer.Sync();
  bool written = writer.Close() && synced;
  RunOutcome finished = FinishedRun(written, writer, reader, count, temporary_utf8,
                                    options.InputPath);
  // Kept only when complete: lifting the mark is the last step before the
  // rename, and closing the handle with the mark still set removes the file.
  if (finished.status == RunStatus::kDone && !MarkForDeletion(temporary.handle, false)) {
    finished = {RunStatus::kOutputIncomplete, count, temporary_utf8,
                FileErrorFromWindows(GetLastError())};
  }
  _close(fd);
  if (finished.status != RunStatus::kDone) return finished;

  // The input's own hold (share mode 0) would refuse the rename: give it up first.
  reader.Close();
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesW(temporary.path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!MoveFileExW(temporary.path.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const FileError error = FileErrorFromWindows(GetLastError());
    DeleteFileW(temporary.path.c_str());
    return {RunStatus::kOutputIncomplete, count, options.InputPath, error};
  }
  return {RunStatus::kDone, count, options.InputPath, 0};
}

}  // namespace tessaro::cli
