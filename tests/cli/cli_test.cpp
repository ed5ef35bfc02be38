// gcode-tessaro-cli tested as a whole process, the way scripts and slicers run it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/gcode_corpus.h"
#include "../support/test_files.h"
#include "conversion/conversion_run.h"
#include "conversion/line_scan.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

using testing::Exists;
using testing::InFolder;
using testing::ProcessResult;
using testing::ProcessSetup;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::Unprivileged;
using testing::WithFileSizeLimit;
using testing::WithStdin;
using testing::WriteFile;

const std::string kCli = TESSARO_BINARY_DIR "/cli/gcode-tessaro-cli";

// Arc, short move and plain lines, LF-terminated; what -a -s makes of them.
const std::string kInput =
    "G1 X10 Y10\n"
    "G1 X10 Y10.05\n"
    "G02 X20 Y10 I5 J0 F100\n"
    "M5";
const std::string kBothOptions =
    "G1 X10 Y10\r\n"
    "(G1 X10 Y10.05)\r\n"
    "G01 X20 Y10 F100\r\n"
    "M5\r\n";
const std::string kNoOptions = "G1 X10 Y10\r\nG1 X10 Y10.05\r\nG02 X20 Y10 I5 J0 F100\r\nM5\r\n";

// `count` lines "G1 X<i> Y1": a file big enough to fill the writer's buffers.
std::string MoveLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "G1 X" + std::to_string(i) + " Y1\n";
  return lines;
}

ProcessResult Cli(std::vector<std::string> args, const ProcessSetup& setup = {}) {
  args.insert(args.begin(), kCli);
  return RunProcess(args, setup);
}

std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CliUsage, WrongUsageExitsTwoWithAHint) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.gcode", "b.gcode"},
      {"--bogus", "a.gcode"},
      {"-x", "a.gcode"},
      {"a.gcode", "-d"},
      {"--output"},
      {"--in-place", "-o", "out.gcode", "a.gcode"},
      {"--in-place", "-"},
      {""},
  };
  for (const auto& args : cases) {
    const ProcessResult r = Cli(args);
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("gcode-tessaro-cli: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("Try 'gcode-tessaro-cli --help' for more information.\n")) << r.err;
  }
}

// The first argument was named as the program itself: "--bogus a.gcode"
// said "unknown option: .../gcode-tessaro-cli".
TEST(CliUsage, UsageErrorNamesTheArgumentAtFault) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus", "a.gcode"}, "unknown option: --bogus\n"},
      {{"a.gcode", "--bogus"}, "unknown option: --bogus\n"},
      {{"-d"}, "option needs a value: -d\n"},
      {{"a.gcode", "-o"}, "option needs a value: -o\n"},
  };
  for (const auto& [args, message] : cases) {
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

TEST(CliUsage, HelpAndVersionGoToStandardOutput) {
  const ProcessResult help = Cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: gcode-tessaro-cli [OPTIONS] INPUT\n"));
  for (const char* option : {"--remove-arcs", "--remove-short-moves", "--min-distance MM",
                             "--output PATH", "--in-place", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(Cli({"-h"}).out, help.out);
  const ProcessResult version = Cli({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "gcode-tessaro-cli 0.1.0\n");
  EXPECT_EQ(Cli({"--version"}).out, version.out);
}

TEST(CliConvert, OptionsChooseTheRules) {
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, kNoOptions},
      {{"-a", "-s"}, kBothOptions},
      {{"--remove-arcs", "--remove-short-moves"}, kBothOptions},
      {{"-as"}, kBothOptions},
      {{"-a"}, "G1 X10 Y10\r\nG1 X10 Y10.05\r\nG01 X20 Y10 F100\r\nM5\r\n"},
      // A threshold below the 0.05 step keeps the short move.
      {{"-a", "-s", "-d", "0.01"}, "G1 X10 Y10\r\nG1 X10 Y10.05\r\nG01 X20 Y10 F100\r\nM5\r\n"},
      {{"-a", "-s", "--min-distance=0,01"},
       "G1 X10 Y10\r\nG1 X10 Y10.05\r\nG01 X20 Y10 F100\r\nM5\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "in.gcode", kInput);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", dir / "out.gcode", dir / "in.gcode"});
    const ProcessResult r = Cli(args);
    SCOPED_TRACE(::testing::PrintToString(c.options));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(ReadFile(dir / "out.gcode"), c.expected);
  }
}

// What the window's run makes of `input` on the plain word-by-word path, with
// the state carried: the yardstick for the command line's faster runs.
std::string ReferenceConversion(const std::string& input, bool arcs, bool short_moves) {
  const LinePath initial = ActiveLinePath();
  ForceLinePath(LinePath::kReference);
  TempDir out_dir;
  ConversionOptions options;
  options.InputPath = input;
  options.OutputFolder = out_dir.path().string();
  options.RemoveArcs = arcs;
  options.RemoveShortMoves = short_moves;
  PositionState state;
  const RunOutcome outcome = ConvertFile(options, state);
  ForceLinePath(initial);
  EXPECT_EQ(outcome.status, RunStatus::kDone) << input;
  return ReadFile(out_dir / "tessarot.gcode");
}

// Lines of G-code words, multi-byte and broken UTF-8, NUL and every line end,
// long enough to cross the reader's 256 KiB blocks several times.
std::string MixedBytes(std::uint32_t seed) {
  static const std::vector<std::string> pieces = {"G1 X",     "G2 ",
                                                  "G03 ",     " Y",
                                                  " I1.5",    " J-2",
                                                  "0.05",     "12.3",
                                                  " ",        "  ",
                                                  "(",        ")",
                                                  ";",        "N10",
                                                  "\n",       "\r\n",
                                                  "\r",       "\n\r",
                                                  "\xC3\xA9", "\xFC",
                                                  "\xE2\x82", std::string(1, '\0'),
                                                  "XYZ",      std::string(70, 'W'),
                                                  "1 X",      "\n",
                                                  "\n"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  while (text.size() < 900'000) text += pieces[pick(random)];
  return text;
}

// Every option combination, into a named output and in place, over the shared
// corpus (generated G-code without it) and random bytes: the command line,
// which skips the position where nothing reads it, writes exactly the
// reference bytes.
TEST(CliConvert, EveryOptionSetGivesTheReferenceBytes) {
  std::vector<std::string> inputs = test_corpus::CorpusOrStandInBytes();
  inputs.push_back(MixedBytes(1));
  inputs.push_back(MixedBytes(2).substr(0, 300'001));  // ends inside a line
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    TempDir dir;
    WriteFile(dir / "in.gcode", inputs[i]);
    for (int flags = 0; flags < 4; ++flags) {
      const bool arcs = (flags & 1) != 0, short_moves = (flags & 2) != 0;
      SCOPED_TRACE("input " + std::to_string(i) + ", -a " + std::to_string(arcs) + ", -s " +
                   std::to_string(short_moves));
      const std::string expected = ReferenceConversion(dir / "in.gcode", arcs, short_moves);
      std::vector<std::string> options;
      if (arcs) options.push_back("-a");
      if (short_moves) options.push_back("-s");
      std::vector<std::string> args = options;
      args.insert(args.end(), {"-o", dir / "out.gcode", dir / "in.gcode"});
      ASSERT_EQ(Cli(args).status, 0);
      ASSERT_TRUE(ReadFile(dir / "out.gcode") == expected) << "into a named output";
      WriteFile(dir / "part.gcode", inputs[i]);
      args = options;
      args.insert(args.end(), {"--in-place", dir / "part.gcode"});
      ASSERT_EQ(Cli(args).status, 0);
      ASSERT_TRUE(ReadFile(dir / "part.gcode") == expected) << "in place";
    }
  }
}

TEST(CliConvert, DefaultOutputIsTessarotInTheCurrentFolder) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kInput);
  WriteFile(dir / "tessarot.gcode", "old content that is replaced\n");
  const ProcessResult r = Cli({"-a", "-s", "in.gcode"}, InFolder(dir.path().string()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "tessarot.gcode"), kBothOptions);
}

// Two runs read one file at once: this test process reads in.gcode as a
// conversion running beside the command line would.
TEST(CliConvert, InputAnotherRunIsReadingIsConverted) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kInput);
  LineReader other_run;
  ASSERT_TRUE(other_run.Open(dir / "in.gcode"));
  const ProcessResult r = Cli({"-a", "-s", "-o", dir / "out.gcode", dir / "in.gcode"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "out.gcode"), kBothOptions);
  EXPECT_FALSE(other_run.AtEnd());
}

TEST(CliConvert, StandardInputAndStandardOutput) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kInput);
  const ProcessResult to_stdout = Cli({"-a", "-s", "-o", "-", dir / "in.gcode"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, kBothOptions);

  const ProcessResult both = Cli({"-a", "-s", "-o", "-", "-"}, WithStdin(dir / "in.gcode"));
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, kBothOptions);

  const ProcessResult from_stdin = Cli({"-", "-o", dir / "out.gcode"}, WithStdin(dir / "in.gcode"));
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.gcode"), kNoOptions);
}

TEST(CliConvert, EmptyInputGivesEmptyOutput) {
  TempDir dir;
  WriteFile(dir / "in.gcode", "");
  EXPECT_EQ(Cli({"-o", dir / "out.gcode", dir / "in.gcode"}).status, 0);
  EXPECT_TRUE(Exists(dir / "out.gcode"));
  EXPECT_EQ(ReadFile(dir / "out.gcode"), "");
}

TEST(CliFailure, EachFailureExitsOneWithOneLine) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kInput);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{dir / "missing.gcode"},
       "gcode-tessaro-cli: cannot open input '" + (dir / "missing.gcode") +
           "': No such file or directory\n"},
      {{dir / "folder"},
       "gcode-tessaro-cli: cannot open input '" + (dir / "folder") + "': not a regular file\n"},
      {{"/dev/zero"}, "gcode-tessaro-cli: cannot open input '/dev/zero': not a regular file\n"},
      {{"-o", dir / "no/such/folder/out.gcode", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "no/such/folder/out.gcode") +
           "': No such file or directory\n"},
      {{"-o", dir / "folder", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "folder") + "': Is a directory\n"},
      {{"-o", dir / "in.gcode", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "in.gcode") +
           "': it is the input file\n"},
      {{"-o", dir / "folder/../in.gcode", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "folder/../in.gcode") +
           "': it is the input file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = Cli(c.args, InFolder(dir.path().string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(ReadFile(dir / "in.gcode"), kInput);
    EXPECT_FALSE(Exists(dir / "tessarot.gcode"));
  }
}

TEST(CliFailure, FilesThatCannotBeUsedAreRefusedWithoutHanging) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kInput);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_hard_link(dir / "in.gcode", dir / "hardlink.gcode");
  LineWriter holder;  // this test process writes the file, as another run would
  ASSERT_TRUE(holder.Create(dir / "busy.gcode"));
  holder.WriteLine("M5");
  ASSERT_TRUE(holder.Sync());
  LineWriter output_holder;
  ASSERT_TRUE(output_holder.Create(dir / "busy-out.gcode"));
  WriteFile(dir / "reading.gcode", "M5\n");
  LineReader reader_holder;  // another run's input: no output may empty it
  ASSERT_TRUE(reader_holder.Open(dir / "reading.gcode"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{dir / "fifo"},
       "gcode-tessaro-cli: cannot open input '" + (dir / "fifo") + "': not a regular file\n"},
      {{dir / "busy.gcode"},
       "gcode-tessaro-cli: cannot open input '" + (dir / "busy.gcode") +
           "': the file is in use by another program\n"},
      {{"-o", dir / "busy-out.gcode", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "busy-out.gcode") +
           "': the file is in use by another program\n"},
      {{"-o", dir / "reading.gcode", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "reading.gcode") +
           "': the file is in use by another program\n"},
      {{"-o", dir / "hardlink.gcode", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "hardlink.gcode") +
           "': it is the input file\n"},
      {{"-o", dir / "fifo", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "fifo") + "': not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = Cli(c.args, InFolder(dir.path().string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_EQ(ReadFile(dir / "in.gcode"), kInput);
  EXPECT_EQ(ReadFile(dir / "busy.gcode"), "M5\r\n");
  EXPECT_EQ(ReadFile(dir / "reading.gcode"), "M5\n");
  EXPECT_FALSE(Exists(dir / "tessarot.gcode"));
}

// As root, permission bits stop nobody: these run as an unprivileged user.
TEST(CliFailure, PermissionsAreRespected) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  WriteFile(dir / "in.gcode", kInput);
  WriteFile(dir / "unreadable.gcode", kInput);
  ::chmod((dir / "unreadable.gcode").c_str(), 0000);
  WriteFile(dir / "readonly.gcode", "keep\n");
  ::chmod((dir / "readonly.gcode").c_str(), 0444);
  std::filesystem::create_directory(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0555);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{dir / "unreadable.gcode"},
       "gcode-tessaro-cli: cannot open input '" + (dir / "unreadable.gcode") +
           "': Permission denied\n"},
      {{"-o", dir / "readonly.gcode", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "readonly.gcode") +
           "': Permission denied\n"},
      {{"-o", dir / "locked/out.gcode", dir / "in.gcode"},
       "gcode-tessaro-cli: cannot create output '" + (dir / "locked/out.gcode") +
           "': Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = Cli(c.args, Unprivileged());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_EQ(ReadFile(dir / "readonly.gcode"), "keep\n");
  EXPECT_FALSE(Exists(dir / "locked/out.gcode"));
}

TEST(CliFailure, FullDiskIsReportedNotHidden) {
  TempDir dir;
  WriteFile(dir / "in.gcode", MoveLines(20000));
  const ProcessResult r =
      Cli({"-o", dir / "out.gcode", dir / "in.gcode"}, WithFileSizeLimit(64 * 1024));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gcode-tessaro-cli: error writing output '" + (dir / "out.gcode") +
                       "': File too large\n");
}

// "-" is standard output when the output fails: the message once said
// "standard input" for both ends.
TEST(CliFailure, FullStandardOutputIsNamedAsTheOutput) {
  TempDir dir;
  WriteFile(dir / "in.gcode", MoveLines(20000));
  const ProcessResult r =
      RunProcess({"/bin/sh", "-c", "'" + kCli + "' -o - '" + (dir / "in.gcode") + "' >/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "gcode-tessaro-cli: error writing output standard output: No space left on device\n");
}

TEST(CliFailure, ClosedOutputPipeIsNotAnErrorWorthAMessage) {
  TempDir dir;
  WriteFile(dir / "in.gcode", MoveLines(200000));
  const ProcessResult r =
      RunProcess({"/bin/sh", "-c",
                  "'" + kCli + "' -o - '" + (dir / "in.gcode") + "' | head -c 10 >/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(CliInPlace, ReplacesTheInputKeepingItsPermissions) {
  TempDir dir;
  WriteFile(dir / "part.gcode", kInput);
  ::chmod((dir / "part.gcode").c_str(), 0640);
  const ProcessResult r = Cli({"-a", "-s", "--in-place", dir / "part.gcode"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadFile(dir / "part.gcode"), kBothOptions);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "part.gcode").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"part.gcode"});
}

TEST(CliInPlace, ThroughASymlinkReplacesTheFileItPointsTo) {
  TempDir dir;
  WriteFile(dir / "part.gcode", kInput);
  std::filesystem::create_symlink(dir / "part.gcode", dir / "link.gcode");
  EXPECT_EQ(Cli({"-a", "-s", "--in-place", dir / "link.gcode"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.gcode"));
  EXPECT_EQ(ReadFile(dir / "part.gcode"), kBothOptions);
}

TEST(CliInPlace, FailedWriteLeavesTheInputIntactAndNoTemporaryFile) {
  TempDir dir;
  const std::string big = MoveLines(20000);
  WriteFile(dir / "part.gcode", big);
  const ProcessResult r =
      Cli({"-a", "--in-place", dir / "part.gcode"}, WithFileSizeLimit(64 * 1024));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("gcode-tessaro-cli: error writing output '")) << r.err;
  EXPECT_EQ(ReadFile(dir / "part.gcode"), big);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"part.gcode"});
}

// Killed at any moment, an in-place run leaves the input either as it was or
// completely converted, never in between.
TEST(CliInPlace, KilledHalfWayLeavesTheInputWholeOrConverted) {
  TempDir dir;
  std::string original;
  for (int i = 0; i < 400000; ++i) original += "G2 X" + std::to_string(i) + " Y1 I1 J0\n";
  TempDir expected_dir;
  WriteFile(expected_dir / "part.gcode", original);
  ASSERT_EQ(Cli({"-a", "--in-place", expected_dir / "part.gcode"}).status, 0);
  const std::string converted = ReadFile(expected_dir / "part.gcode");
  ASSERT_NE(converted, original);

  for (const int delay_ms : {0, 5, 20, 60, 150}) {
    WriteFile(dir / "part.gcode", original);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const char* args[] = {kCli.c_str(), "-a", "--in-place", nullptr, nullptr};
      const std::string target = dir / "part.gcode";
      args[3] = target.c_str();
      ::execv(args[0], const_cast<char**>(args));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string now = ReadFile(dir / "part.gcode");
    EXPECT_TRUE(now == original || now == converted) << "killed after " << delay_ms << " ms";
    for (const std::string& name : FilesIn(dir)) {
      if (name != "part.gcode") std::filesystem::remove(dir / name);  // SIGKILL leaves it
    }
  }
}

TEST(CliInPlace, MissingInputChangesNothing) {
  TempDir dir;
  const ProcessResult r = Cli({"--in-place", dir / "missing.gcode"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gcode-tessaro-cli: cannot open input '" + (dir / "missing.gcode") +
                       "': No such file or directory\n");
  EXPECT_TRUE(FilesIn(dir).empty());
}

}  // namespace
}  // namespace tessaro
