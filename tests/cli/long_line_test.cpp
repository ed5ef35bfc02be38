// A long line (a program written on one line, a file without line ends) in
// every mode of the command line: converted within about twice its size in
// memory, and a run that memory runs out for ends with exit 1 and a message.
// The limit is on the address space (RLIMIT_AS) of the converting process, set
// by the shell that starts it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/test_files.h"

namespace tessaro {
namespace {

using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteFile;

const std::string kCli = TESSARO_BINARY_DIR "/cli/gcode-tessaro-cli";

// AddressSanitizer reserves terabytes of address space for its shadow
// memory at start, so a command line built with it cannot start under any
// limit on the address space these tests could set.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#define SKIP_UNDER_ADDRESS_SANITIZER() \
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot hold a sanitizer build"

constexpr std::size_t kLineBytes = 8 * 1024 * 1024;

// `unit` repeated to about kLineBytes, between `before` and `after`.
std::string LongLineFile(const std::string& before, const std::string& unit,
                         const std::string& after) {
  std::string text = before;
  text.reserve(before.size() + kLineBytes + unit.size() + after.size());
  while (text.size() - before.size() < kLineBytes) text += unit;
  return text + after;
}

struct LongLine {
  const char* name;
  std::string text;
};

// The long lines each mode converts in its own way: moves whose words stand
// one blank apart (the modal reader's words read from the text; -a hands the
// line on in one piece), an arc whose words repeat with comments between (an
// arc's segments from a long line; words dropped and joined), and a line with
// a byte that is no UTF-8 (the reader's repaired copy).
std::vector<LongLine> LongLines() {
  return {
      {"moves", LongLineFile("", "G1 X1 Y1 ", "\n")},
      {"arc", LongLineFile("G0 X0 Y0\n", "G2 X10 Y0 I5 J0 F100 (c) ", "\nG1 X1\n")},
      {"ill-formed byte", LongLineFile("", "G1 X1 Y1 ", "\xFF\n")},
  };
}

const std::vector<std::vector<std::string>> kModes = {
    {}, {"-a"}, {"-s"}, {"-a", "-s"}, {"-l", "0.01"}};

std::string Describe(const std::vector<std::string>& mode) {
  std::string text = "mode:";
  for (const std::string& option : mode) text += " " + option;
  return text;
}

// The command line with `mode` on `input`, into `output`, its address space
// limited to `limit_kib` (0: unlimited).
ProcessResult Convert(const std::vector<std::string>& mode, const std::string& input,
                      const std::string& output, std::size_t limit_kib) {
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   limit_kib == 0 ? "exec \"$0\" \"$@\""
                                                  : "ulimit -v " + std::to_string(limit_kib) +
                                                        " && exec \"$0\" \"$@\"",
                                   kCli};
  argv.insert(argv.end(), mode.begin(), mode.end());
  argv.insert(argv.end(), {"-o", output, input});
  return RunProcess(argv);
}

// An 8 MB line took 18 times its size: under this limit every mode of the
// run before ended in std::bad_alloc (exit 134) except the one without options.
TEST(LongLine, ConvertsWithinTwiceItsSizeAndSomeMegabytesInEveryMode) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  TempDir dir;
  for (const LongLine& line : LongLines()) {
    WriteFile(dir / "in.gcode", line.text);
    const std::size_t limit_kib = (2 * line.text.size() + 16 * 1024 * 1024) / 1024;
    for (const std::vector<std::string>& mode : kModes) {
      SCOPED_TRACE(std::string(line.name) + ", " + Describe(mode));
      const ProcessResult free = Convert(mode, dir / "in.gcode", dir / "free.gcode", 0);
      ASSERT_EQ(free.status, 0) << free.err;
      const ProcessResult limited = Convert(mode, dir / "in.gcode", dir / "limited.gcode", limit_kib);
      EXPECT_EQ(limited.status, 0) << limited.err;
      EXPECT_EQ(limited.err, "");
      EXPECT_TRUE(ReadFile(dir / "limited.gcode") == ReadFile(dir / "free.gcode"));
    }
  }
}

// Under a limit the line does not fit in, each mode that holds the line ends
// with exit 1 and the reason; the run before aborted on an uncaught
// std::bad_alloc (exit 134, no message), and under -l a line cut short where
// memory ran out was converted as if the file ended there, its arc then
// refused as one it is not.
TEST(LongLine, MemoryRunningOutEndsWithExitOneAndAMessageInEveryModeThatHoldsTheLine) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  TempDir dir;
  for (const LongLine& line : LongLines()) {
    WriteFile(dir / "in.gcode", line.text);
    for (const std::vector<std::string>& mode : kModes) {
      if (mode.empty()) continue;  // copies a line in pieces: the next test
      for (const std::size_t limit_kib : {kLineBytes / 1024 + 1024, 2 * kLineBytes / 1024}) {
        SCOPED_TRACE(std::string(line.name) + ", " + Describe(mode) + ", limit " +
                     std::to_string(limit_kib) + " KiB");
        const ProcessResult r = Convert(mode, dir / "in.gcode", dir / "out.gcode", limit_kib);
        EXPECT_EQ(r.status, 1);
        const bool reading = r.err.starts_with("gcode-tessaro-cli: error reading input '");
        const bool writing = r.err.starts_with("gcode-tessaro-cli: error writing output '");
        EXPECT_TRUE(reading || writing) << r.err;
        EXPECT_TRUE(r.err.ends_with("': Cannot allocate memory\n")) << r.err;
      }
    }
  }
}

// Without options a line is copied piece by piece as it is read: it fits in
// an address space smaller than itself (it took 1.4 times its size before).
TEST(LongLine, PlainCopyTakesLessMemoryThanTheLine) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  TempDir dir;
  for (const LongLine& line : LongLines()) {
    SCOPED_TRACE(line.name);
    WriteFile(dir / "in.gcode", line.text);
    const ProcessResult free = Convert({}, dir / "in.gcode", dir / "free.gcode", 0);
    ASSERT_EQ(free.status, 0) << free.err;
    const ProcessResult limited =
        Convert({}, dir / "in.gcode", dir / "limited.gcode", kLineBytes / 1024);
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_TRUE(ReadFile(dir / "limited.gcode") == ReadFile(dir / "free.gcode"));
  }
}

}  // namespace
}  // namespace tessaro
