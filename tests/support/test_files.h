#pragma once

// Small helpers for tests that touch real files and run real processes.

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tessaro::testing {

#ifdef _WIN32
// Windows keeps paths in UTF-16, so a path does not become a std::string by
// itself as it does on POSIX systems; the tests use the folder as either.
struct TestPath : std::filesystem::path {
  using std::filesystem::path::path;
  TestPath(const std::filesystem::path& p) : std::filesystem::path(p) {}
  operator std::string() const { return string(); }
};
#else
using TestPath = std::filesystem::path;
#endif

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp on Windows: random names until one is new.
    std::random_device seed;
    for (int attempt = 0; path_.empty(); ++attempt) {
      if (attempt == 100) std::abort();
      const auto candidate = std::filesystem::temp_directory_path() /
                             ("tessaro-test-" + std::to_string(seed()));
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const TestPath& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  TestPath path_;
};

// The names in `dir`, sorted: what a run left behind.
inline std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

#ifndef _WIN32  // fork(), exec(), user 65534 and RLIMIT_FSIZE are POSIX only

// Runs `fn` in a forked child and returns its exit status (128 + signal when
// it was killed). For cases that change process-wide limits or identity.
inline int InChild(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct ProcessSetup {
  std::string cwd;         // empty: the test's own
  std::string stdin_path;  // empty: /dev/null
  rlim_t file_size_limit = RLIM_INFINITY;
  bool unprivileged = false;  // when root, run as user and group 65534, so permission bits count
};

inline ProcessSetup InFolder(std::string cwd) {
  ProcessSetup setup;
  setup.cwd = std::move(cwd);
  return setup;
}

inline ProcessSetup WithStdin(std::string path) {
  ProcessSetup setup;
  setup.stdin_path = std::move(path);
  return setup;
}

inline ProcessSetup Unprivileged() {
  ProcessSetup setup;
  setup.unprivileged = true;
  return setup;
}

inline ProcessSetup WithFileSizeLimit(rlim_t bytes) {
  ProcessSetup setup;
  setup.file_size_limit = bytes;
  return setup;
}

// Runs `argv` as a whole process, as a user would, capturing its output.
inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const ProcessSetup& setup = {}) {
  TempDir capture;
  const std::string out_path = capture / "out", err_path = capture / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(126);
    const std::string in = setup.stdin_path.empty() ? "/dev/null" : setup.stdin_path;
    const int in_fd = ::open(in.c_str(), O_RDONLY);
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (setup.unprivileged && ::getuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(125);
    }
    if (setup.file_size_limit != RLIM_INFINITY) {
      const rlimit limit{setup.file_size_limit, setup.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProcessResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

#endif  // _WIN32

}  // namespace tessaro::testing
