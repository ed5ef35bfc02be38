#pragma once

// Helpers shared by the text file tests: a scratch folder, whole-file reads and
// writes, and running a check in a forked child process.

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace tessaro::test {

// A fresh folder under /tmp, removed with everything in it at the end. Open to
// everyone (0777) so a child that gave up root can work in it.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp on Windows: random names under %TEMP% until one is new.
    std::random_device seed;
    for (int attempt = 0; path_.empty(); ++attempt) {
      if (attempt == 100) std::abort();
      const auto candidate = std::filesystem::temp_directory_path() /
                             ("tessaro_textfile_" + std::to_string(seed()));
      if (std::filesystem::create_directory(candidate)) path_ = candidate.generic_string();
    }
#else
    std::string pattern = "/tmp/tessaro_textfile_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    chmod(path_.c_str(), 0777);
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifndef _WIN32  // fork() and user 65534 exist on POSIX systems only

// Runs `check` in a forked child and returns its exit status: the child's
// result, or 128 + the signal that killed it. Children report through their
// status because assertions in a child never reach the parent.
inline int RunInChild(const std::function<int()>& check) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 255;
  if (pid == 0) _exit(check());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// In a child: gives up root for the unprivileged user 65534, so permission
// bits apply as they do for every other user (root reads and writes anything).
// Does nothing when not root. False when the switch failed.
inline bool DropRootInChild() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

#else

// Runs the hold probe (tests/windows/hold_probe.cpp) as a process of its own:
// it tries to open `path` with a reader or writer ("reader", "writer") and
// exits 0 when refused as in use, 1 when it opened, 2 on another error. 255
// when it could not be started.
inline int RunProbeOnce(const std::string& opener, const std::string& path) {
  std::string probe = TESSARO_HOLD_PROBE;
  if (!probe.empty() && probe[0] == '/') probe = "Z:" + probe;  // a build-tree path under wine
  std::string command = "\"" + probe + "\" " + opener + " \"" + path + "\"";
  std::wstring wide(command.begin(), command.end());  // ASCII paths only
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 255;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// The probe answers 0, 1 or 2. Anything else means it never ran: wine, with
// two test processes starting programs at once, now and then fails a start
// (CreateProcessW, or a process that ends at once with 255); such a start is
// tried again, twice at most. A real answer is never retried.
inline int RunProbe(const std::string& opener, const std::string& path) {
  int status = RunProbeOnce(opener, path);
  for (int retry = 0; retry < 2 && (status < 0 || status > 2); ++retry) {
    Sleep(100);
    status = RunProbeOnce(opener, path);
  }
  return status;
}

#endif  // _WIN32

}  // namespace tessaro::test
