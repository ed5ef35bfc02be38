#include <windows.h>

#include <cstring>

#include "platform/full_path_windows.h"
#include "platform/same_file.h"
#include "platform/wide_text.h"

namespace tessaro {
namespace {

// The volume and file index of `path`, which name one file however it is
// reached. Opened with no access rights, so a file held with share mode 0
// (as the input is while it is read) can still be asked.
bool Identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  std::wstring wide;
  if (!Utf8ToWide(path, wide)) return false;
  const HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known;
}

// The full path, upper-cased as NTFS compares names; the fallback when a
// file cannot be opened even without access rights. Empty when there is none.
std::wstring UpperFullPath(const std::string& path) {
  std::wstring wide;
  if (!Utf8ToWide(path, wide)) return {};
  std::wstring full = FullPath(wide);
  if (full.empty()) return {};
  CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  return full;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (Identify(a, ia) && Identify(b, ib)) {
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  }
  const std::wstring full_a = UpperFullPath(a);
  return !full_a.empty() && full_a == UpperFullPath(b) &&
         GetFileAttributesW(full_a.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameFileAsStandardInput(const std::string& path) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE || GetFileType(in) != FILE_TYPE_DISK)
    return false;
  std::wstring wide;
  if (!Utf8ToWide(path, wide)) return false;
  const HANDLE out =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  // FileIdInfo rather than GetFileInformationByHandle, which wine refuses for
  // the standard handles it makes from the descriptors it was started with.
  FILE_ID_INFO id_in{}, id_out{};
  const bool known = GetFileInformationByHandleEx(in, FileIdInfo, &id_in, sizeof id_in) &&
                     GetFileInformationByHandleEx(out, FileIdInfo, &id_out, sizeof id_out);
  CloseHandle(out);
  // Wine also gives such handles the volume 0, which no real volume has.
  return known && std::memcmp(&id_in.FileId, &id_out.FileId, sizeof id_in.FileId) == 0 &&
         (id_in.VolumeSerialNumber == id_out.VolumeSerialNumber || id_in.VolumeSerialNumber == 0);
}

}  // namespace tessaro
