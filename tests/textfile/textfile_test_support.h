#pragma once

// Helpers shared by the text file tests: a scratch folder, whole-file reads and
// writes, and running a check in a forked child process.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

namespace tessaro::test {

// A fresh folder under /tmp, removed with everything in it at the end. Open to
// everyone (0777) so a child that gave up root can work in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/tessaro_textfile_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    chmod(path_.c_str(), 0777);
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

}  // namespace tessaro::test
