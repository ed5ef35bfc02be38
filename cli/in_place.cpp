#include "cli/in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro::cli {
namespace {

// The temporary file a signal handler removes; null while there is none.
const char* volatile g_temporary_path = nullptr;

extern "C" void RemoveTemporaryAndDie(int signal_number) {
  if (const char* path = g_temporary_path) ::unlink(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Installs the clean-up handlers for as long as it lives.
class TemporaryFileGuard {
 public:
  explicit TemporaryFileGuard(const std::string& path) : path_(path) {
    g_temporary_path = path_.c_str();
    for (int s : kSignals) std::signal(s, RemoveTemporaryAndDie);
  }
  ~TemporaryFileGuard() {
    for (int s : kSignals) std::signal(s, SIG_DFL);
    g_temporary_path = nullptr;
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
  void Keep() { kept_ = true; }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  const std::string path_;
  bool kept_ = false;
};

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

std::string TemporaryTemplate(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + name + ".tessaro-XXXXXX";
}

}  // namespace

RunOutcome ConvertInPlace(const ConversionOptions& options, PositionState& state,
                          ArcRefusal& refusal) {
  const std::string target = RealPath(options.InputPath);
  LineReader reader;
  if (!reader.Open(target)) {
    return {RunStatus::kInputNotOpened, 0, options.InputPath, reader.error()};
  }
  struct stat input_status {};
  if (::stat(target.c_str(), &input_status) != 0) {
    return {RunStatus::kInputNotOpened, 0, options.InputPath, errno};
  }

  std::string temporary = TemporaryTemplate(target);
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return {RunStatus::kOutputNotCreated, 0, temporary, errno};
  TemporaryFileGuard guard(temporary);
  LineWriter writer;
  writer.AttachDescriptor(fd, /*owns=*/true);

  // The command line's state lives for this one run (see Main).
  const std::int64_t count = ConvertCommandLineLines(reader, writer, options, state, refusal);
  if (refusal.line != 0) return {RunStatus::kDone, count, options.InputPath, 0};  // guard removes it
  // Flushed to disk before the rename, so a crash right after it cannot leave
  // an empty file where the input was.
  const bool synced = writer.Sync();
  const bool written = writer.Close() && synced;
  const RunOutcome finished =
      FinishedRun(written, writer, reader, count, temporary, options.InputPath);
  if (finished.status != RunStatus::kDone) return finished;
  ::chmod(temporary.c_str(), input_status.st_mode & 07777);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return {RunStatus::kOutputIncomplete, count, options.InputPath, errno};
  }
  guard.Keep();
  return {RunStatus::kDone, count, options.InputPath, 0};
}

}  // namespace tessaro::cli
