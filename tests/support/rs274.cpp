#include "rs274.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

#include "test_files.h"

namespace tessaro::testing::rs274 {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

double ReadNumber(const std::string& text) {
  if (text.empty()) return std::numeric_limits<double>::quiet_NaN();
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return *end == '\0' ? value : std::numeric_limits<double>::quiet_NaN();
}

// Splits `NAME(...)`'s argument text at the commas outside double quotes.
std::vector<std::string> SplitArgs(std::string_view text) {
  std::vector<std::string> args;
  if (Trim(text).empty()) return args;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (text[i] == ',' && !quoted)) {
      args.emplace_back(Trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return args;
}

// One output line, `%5d N%-5s NAME(ARGS)`: the call, or nothing.
std::optional<CanonicalCall> ParseLine(std::string_view line) {
  line = Trim(line);
  std::size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == 0 || i >= line.size() || line[i] != ' ') return std::nullopt;
  line = Trim(line.substr(i));
  if (line.empty() || line[0] != 'N') return std::nullopt;
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  line = Trim(line.substr(blank));
  const auto open = line.find('(');
  if (open == std::string_view::npos || open == 0 || line.back() != ')') return std::nullopt;
  CanonicalCall call;
  call.name = std::string(line.substr(0, open));
  call.args = SplitArgs(line.substr(open + 1, line.size() - open - 2));
  for (const std::string& arg : call.args) call.numbers.push_back(ReadNumber(arg));
  return call;
}

// Waits for `pid` at most `limit`; kills its process group when the time is up.
// Returns the wait status and whether it had to kill.
std::pair<int, bool> WaitOrKill(pid_t pid, std::chrono::seconds limit) {
  // A pidfd lets poll() wait for the exit with a time limit, without a
  // polling loop or a signal handler.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool killed = false;
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::milliseconds(limit).count());
    int polled = 0;
    do {
      polled = ::poll(&ready, 1, ms);
    } while (polled < 0 && errno == EINTR);
    ::close(pidfd);
    if (polled == 0) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
  } else {
    // Old kernel: poll the child every 10 ms.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(-pid, SIGKILL);
        killed = true;
        break;
      }
      ::usleep(10000);
    }
    if (!killed) return {status, false};
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {status, killed};
}

}  // namespace

std::optional<std::string> Find() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/rs274";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string ToolTable() {
  // Format: T<tool> P<pocket> D<diameter> Z<length offset> ;comment
  std::ostringstream table;
  auto add = [&table](int tool) {
    table << 'T' << tool << " P" << tool << " D" << kToolDiameterInch << " Z0 ;\n";
  };
  for (int tool = 1; tool <= 99; ++tool) add(tool);
  add(1000);
  add(7000);
  return table.str();
}

Result Run(const std::string& rs274, const std::string& program, const std::string& tool_table,
           std::chrono::seconds limit) {
  // rs274 runs in its own folder: relative paths would point there.
  const std::string program_path = std::filesystem::absolute(program).string();
  const std::string table_path = std::filesystem::absolute(tool_table).string();
  TempDir work;  // working folder and HOME of this run only
  const std::string out_path = work / "canon", err_path = work / "error";
  // rs274 maps its tool table through the fixed file $HOME/.tool.mmap, which
  // every rs274 running at the same time recreates: a concurrent run then died
  // with SIGBUS (status 135) now and then. Its own HOME keeps each run alone.
  // The environment is built before fork(), as the child of a threaded
  // process may only make async-signal-safe calls.
  const std::string home = "HOME=" + work.path().string();
  std::vector<char*> env;
  for (char** var = environ; *var != nullptr; ++var) {
    if (std::string_view(*var).rfind("HOME=", 0) != 0) env.push_back(*var);
  }
  env.push_back(const_cast<char*>(home.c_str()));
  env.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Own process group, so that a kill at the time limit reaches anything
    // rs274 started as well.
    ::setpgid(0, 0);
    if (::chdir(work.path().c_str()) != 0) ::_exit(126);
    const int in_fd = ::open("/dev/null", O_RDONLY);
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    const char* argv[] = {rs274.c_str(), "-g", "-t", table_path.c_str(), program_path.c_str(),
                          nullptr};
    ::execve(argv[0], const_cast<char* const*>(argv), env.data());
    ::_exit(127);
  }
  Result result;
  if (pid < 0) {
    result.status = 127;
    result.error = "fork failed";
    return result;
  }
  const auto [status, killed] = WaitOrKill(pid, limit);
  result.timed_out = killed;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.error = ReadFile(err_path);
  constexpr std::string_view kBanner = "executing\n";
  if (result.error.compare(0, kBanner.size(), kBanner) == 0) result.error.erase(0, kBanner.size());
  while (!result.error.empty() && (result.error.back() == '\n' || result.error.back() == '\r')) {
    result.error.pop_back();
  }
  if (killed) {
    result.error += (result.error.empty() ? "" : "\n") + std::string("killed after ") +
                    std::to_string(limit.count()) + " s";
  }
  result.calls = ParseCalls(ReadFile(out_path));
  return result;
}

std::vector<CanonicalCall> ParseCalls(std::string_view output) {
  std::vector<CanonicalCall> calls;
  while (!output.empty()) {
    const auto end = output.find('\n');
    if (auto call = ParseLine(output.substr(0, end))) calls.push_back(std::move(*call));
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return calls;
}

std::vector<CanonicalCall> ProgramArcs(const std::vector<CanonicalCall>& calls) {
  constexpr std::string_view kCompOn = "\"interpreter: cutter radius compensation on";
  constexpr std::string_view kCompOff = "\"interpreter: cutter radius compensation off";
  bool compensating = false;
  double tool_radius = kToolDiameterInch / 2 * 25.4;  // rs274 starts in millimetres
  std::vector<CanonicalCall> arcs;
  for (const CanonicalCall& call : calls) {
    if (call.name == "USE_LENGTH_UNITS" && call.args.size() == 1) {
      tool_radius = kToolDiameterInch / 2 * (call.args[0] == "CANON_UNITS_INCHES" ? 1.0 : 25.4);
    } else if (call.name == "COMMENT" && call.args.size() == 1) {
      if (call.args[0].rfind(kCompOn, 0) == 0) compensating = true;
      if (call.args[0].rfind(kCompOff, 0) == 0) compensating = false;
    } else if (call.name == "ARC_FEED" && call.numbers.size() >= 4) {
      // ARC_FEED(first_end, second_end, first_axis, second_axis, ...): end
      // point and centre in the selected plane, so the radius is their distance.
      const double radius = std::hypot(call.numbers[0] - call.numbers[2],
                                       call.numbers[1] - call.numbers[3]);
      // Printed with 4 decimals: allow for both coordinates' rounding.
      const bool corner = compensating && std::abs(radius - tool_radius) <= 2e-4;
      if (!corner) arcs.push_back(call);
    }
  }
  return arcs;
}

}  // namespace tessaro::testing::rs274
