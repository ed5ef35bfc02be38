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
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/gcode_corpus.h"
#include "../support/test_files.h"
#include "run/conversion_run.h"
#include "rules/line_scan.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"
#include "platform/system_file.h"

namespace tessaro {
namespace {

using testing::Exists;
using testing::FilesIn;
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

TEST(CliUsage, WrongUsageExitsTwoWithAHint) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.gcode", "b.gcode"},
      {"--bogus", "a.gcode"},
      {"-x", "a.gcode"},
      {"a.gcode", "-d"},
      // A threshold that is no number, or more than one: "0,01" was read as
      // 0 and kept every move without a word.
      {"-s", "--min-distance=0,01", "a.gcode"},
      {"-s", "-d", "1,5", "a.gcode"},
      {"-s", "-d", "0.05mm", "a.gcode"},
      {"-s", "-d", "", "a.gcode"},
      {"--output"},
      {"--in-place", "-o", "out.gcode", "a.gcode"},
      {"--in-place", "-"},
      {"--in-place", "a.gcode", "-"},
      {"--in-place", "a.gcode", ""},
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
      // A threshold of 0 keeps every move.
      {{"-a", "-s", "--min-distance=0"}, "G1 X10 Y10\r\nG1 X10 Y10.05\r\nG01 X20 Y10 F100\r\nM5\r\n"},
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

// A name holding ESC or BEL reached the terminal raw: "a\033[2J.gcode" as a
// missing input cleared the screen in place of naming the file.
TEST(CliFailure, ControlBytesInNamesAreEscapedInMessages) {
  TempDir dir;
  WriteFile(dir / "arc\x1b[31m.gcode", "G0 X0 Y0\nG2 X20 Y0 R9.9\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {{"a\x1b[2Jb\a.gcode"},
       1,
       "gcode-tessaro-cli: cannot open input 'a\\033[2Jb\\a.gcode': No such file or directory\n"},
      {{"-o", "no\x1b]0;x\x07/out\r.gcode", "arc\x1b[31m.gcode"},
       1,
       "gcode-tessaro-cli: cannot create output 'no\\033]0;x\\a/out\\r.gcode': No such file or "
       "directory\n"},
      // UTF-8 stays readable; bytes that are not UTF-8 are escaped one by one.
      {{"Größe\x7f.gcode"},
       1,
       "gcode-tessaro-cli: cannot open input 'Größe\\177.gcode': No such file or directory\n"},
      {{"Gr\xf6\xdf"
        "e.gcode"},
       1,
       "gcode-tessaro-cli: cannot open input 'Gr\\366\\337e.gcode': No such file or directory\n"},
      // The line that -l refuses, named with its file.
      {{"-l", "0.01", "-o", "-", "arc\x1b[31m.gcode"},
       1,
       "gcode-tessaro-cli: 'arc\\033[31m.gcode' line 2: "},
      // Usage errors quote the argument at fault.
      {{"--bogus\x1b[5m", "a.gcode"}, 2, "gcode-tessaro-cli: unknown option: --bogus\\033[5m\n"},
      {{"-l", "\x1b", "a.gcode"},
       2,
       "gcode-tessaro-cli: --linearize-arcs needs a number of millimetres above 0 (e.g. -l 0.01), "
       "not '\\033'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = Cli(c.args, InFolder(dir.path().string()));
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.starts_with(c.message)) << ::testing::PrintToString(r.err);
    EXPECT_EQ(r.err.find_first_of("\x1b\x07\x7f\r"), std::string::npos)
        << ::testing::PrintToString(r.err);
  }
}

TEST(CliFailure, FilesThatCannotBeUsedAreRefusedWithoutHanging) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kInput);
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
           "': the file is read-only\n"},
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

// An arc -l refuses on line 2: its R cannot reach the end point.
const std::string kRefusedArc = "G0 X0 Y0\nG2 X20 Y0 R9.9\n";

// What was at the output's path before the run, and where its bytes live.
struct OutputSetup {
  std::string name;
  std::function<void(const TempDir&)> prepare;
  std::string file;  // the output file the path reaches ("" when there is none)
};

std::vector<OutputSetup> OutputSetups() {
  return {
      {"no output yet", [](const TempDir&) {}, ""},
      {"an existing output", [](const TempDir& d) { WriteFile(d / "out.nc", "keep\n"); }, "out.nc"},
      {"a symlink to an output",
       [](const TempDir& d) {
         WriteFile(d / "target.nc", "keep\n");
         std::filesystem::create_symlink("target.nc", d / "out.nc");
       },
       "target.nc"},
  };
}

// A run that fails or is refused: the old output, a symlink, no new file.
// The refused arc once deleted the old output, and a symlink was deleted
// while its target kept a partial output.
TEST(CliOutput, AFailedOrRefusedRunLeavesTheOutputAsItWas) {
  struct Failure {
    std::string name;
    std::vector<std::string> options;
    std::string input;
    ProcessSetup setup;
    std::string message;  // the end of the one line on standard error
  };
  const std::vector<Failure> failures = {
      {"-l refuses an arc",
       {"-l", "0.01"},
       kRefusedArc,
       {},
       "' line 2: arc radius R too small to reach the end point\n"},
      {"the file-size limit",
       {"-a"},
       MoveLines(20000),
       WithFileSizeLimit(64 * 1024),
       "': File too large\n"},
      {"a file-size limit below one buffer",
       {"-a"},
       MoveLines(2000),
       WithFileSizeLimit(1000),
       "': File too large\n"},
  };
  for (const OutputSetup& output : OutputSetups()) {
    for (const Failure& failure : failures) {
      SCOPED_TRACE(output.name + ", " + failure.name);
      TempDir dir;
      output.prepare(dir);
      WriteFile(dir / "in.nc", failure.input);
      const std::vector<std::string> before = FilesIn(dir);
      std::vector<std::string> args = failure.options;
      args.insert(args.end(), {"-o", dir / "out.nc", dir / "in.nc"});
      const ProcessResult r = Cli(args, failure.setup);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.ends_with(failure.message)) << r.err;
      EXPECT_EQ(FilesIn(dir), before);
      if (!output.file.empty()) {
        EXPECT_EQ(ReadFile(dir / output.file), "keep\n");
      }
      if (output.file == "target.nc") {
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "out.nc"));
      }
    }
  }
}

TEST(CliOutput, ACompleteRunReplacesTheOutputKeepingItsMode) {
  for (const OutputSetup& output : OutputSetups()) {
    SCOPED_TRACE(output.name);
    TempDir dir;
    output.prepare(dir);
    if (!output.file.empty()) ::chmod((dir / output.file).c_str(), 0640);
    WriteFile(dir / "in.nc", kInput);
    std::vector<std::string> before = FilesIn(dir);
    if (output.file.empty()) before.push_back("out.nc");
    std::sort(before.begin(), before.end());
    const ProcessResult r = Cli({"-a", "-s", "-o", dir / "out.nc", dir / "in.nc"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string file = output.file.empty() ? "out.nc" : output.file;
    EXPECT_EQ(ReadFile(dir / file), kBothOptions);
    EXPECT_EQ(FilesIn(dir), before);
    if (!output.file.empty()) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / file).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    if (file == "target.nc") {
      EXPECT_TRUE(std::filesystem::is_symlink(dir / "out.nc"));
    }
  }
}

// A run killed while it writes (here while it waits for more standard input)
// leaves the old output and no file of its own: the new one has no name yet.
TEST(CliOutput, AKilledRunLeavesTheOutputAndNoFileBehind) {
  TempDir dir;
  WriteFile(dir / "out.nc", "keep\n");
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const std::string out = dir / "out.nc";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_ends[0], 0);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::execl(kCli.c_str(), kCli.c_str(), "-a", "-o", out.c_str(), "-", nullptr);
    ::_exit(127);
  }
  ::close(pipe_ends[0]);
  // 2 MB through a 64 KiB pipe: when the writes return, the run has opened its
  // output and written most of them to it.
  const std::string lines = MoveLines(100000);
  ASSERT_EQ(WriteAll(pipe_ends[1], lines.data(), lines.size()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(pipe_ends[1]);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.nc"});
  EXPECT_EQ(ReadFile(dir / "out.nc"), "keep\n");
}

// Standard input that is the output file was emptied before it was read.
TEST(CliOutput, StandardInputThatIsTheOutputIsRefused) {
  TempDir dir;
  WriteFile(dir / "f.nc", kInput);
  WriteFile(dir / "tessarot.gcode", kInput);
  std::filesystem::create_symlink("f.nc", dir / "link.nc");
  struct Case {
    std::vector<std::string> args;
    std::string stdin_file;
    std::string output;  // as the message names it
  };
  const std::vector<Case> cases = {
      {{"-a", "-o", dir / "f.nc", "-"}, "f.nc", dir / "f.nc"},
      {{"-a", "-o", "f.nc", "-"}, "f.nc", "f.nc"},
      {{"-a", "-o", dir / "link.nc", "-"}, "f.nc", dir / "link.nc"},
      {{"-a", "-"}, "tessarot.gcode", dir / "tessarot.gcode"},  // the default output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProcessSetup setup = WithStdin(dir / c.stdin_file);
    setup.cwd = dir.path().string();
    const ProcessResult r = Cli(c.args, setup);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "gcode-tessaro-cli: cannot create output '" + c.output + "': it is the input file\n");
    EXPECT_EQ(ReadFile(dir / c.stdin_file), kInput);
  }
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"f.nc", "link.nc", "tessarot.gcode"}));
}

// Outputs that are no regular file were refused as "not a regular file";
// they are written as standard output is.
TEST(CliOutput, NonRegularOutputsAreWrittenDirectly) {
  TempDir dir;
  WriteFile(dir / "in.nc", kInput);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string cli = "'" + kCli + "' -a -s -o ";
  struct Case {
    std::string name;
    std::string script;  // run by bash in the folder
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"/dev/null", cli + "/dev/null in.nc", 0, "", ""},
      {"/dev/stdout on a pipe", cli + "/dev/stdout in.nc | cat", 0, kBothOptions, ""},
      {"a FIFO", "cat fifo & " + cli + "fifo in.nc; wait", 0, kBothOptions, ""},
      {"the shell's >(...)", cli + ">(cat) in.nc; wait $!", 0, kBothOptions, ""},
      {"/dev/full", cli + "/dev/full in.nc", 1, "",
       "gcode-tessaro-cli: error writing output '/dev/full': No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSetup setup = InFolder(dir.path().string());
    const ProcessResult r = RunProcess({"/bin/bash", "-c", c.script}, setup);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"fifo", "in.nc"}));
  }
}

// Inputs named by a path that is a pipe were refused as "not a regular file".
TEST(CliInput, PipesNamedByPathAreRead) {
  TempDir dir;
  WriteFile(dir / "in.nc", kInput);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string cli = "'" + kCli + "' -a -s -o - ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a FIFO", "cat in.nc > fifo & " + cli + "fifo; wait"},
      {"the shell's <(...)", cli + "<(cat in.nc)"},
      {"/dev/stdin on a pipe", "cat in.nc | " + cli + "/dev/stdin"},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    const ProcessResult r = RunProcess({"/bin/bash", "-c", script}, InFolder(dir.path().string()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBothOptions);
  }
  // --in-place needs a file it can replace.
  const ProcessResult r = RunProcess({"/bin/bash", "-c", "'" + kCli + "' --in-place <(cat in.nc)"},
                                     InFolder(dir.path().string()));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("': not a regular file\n")) << r.err;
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
    // The new file has no name until the moment of its rename (O_TMPFILE).
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"part.gcode"})
        << "killed after " << delay_ms << " ms";
  }
}

// As root, a file of nobody:users came back as root:root.
TEST(CliInPlace, KeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDir dir;
  WriteFile(dir / "part.gcode", kInput);
  ASSERT_EQ(::chown((dir / "part.gcode").c_str(), 65534, 100), 0);
  ASSERT_EQ(::chmod((dir / "part.gcode").c_str(), 0604), 0);
  const ProcessResult r = Cli({"-a", "-s", "--in-place", dir / "part.gcode"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "part.gcode"), kBothOptions);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "part.gcode").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 100u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

struct InPlaceRefusal {
  std::string name;
  std::function<void(const TempDir&)> prepare;  // makes part.gcode and what surrounds it
  ProcessSetup setup;
  std::string reason;
};

void ExpectRefusedUntouched(const std::vector<InPlaceRefusal>& cases) {
  for (const InPlaceRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    WriteFile(dir / "part.gcode", kInput);
    c.prepare(dir);
    const std::vector<std::string> before = FilesIn(dir);
    const ProcessResult r = Cli({"-a", "--in-place", dir / "part.gcode"}, c.setup);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gcode-tessaro-cli: cannot create output '" + (dir / "part.gcode") +
                         "': " + c.reason + "\n");
    EXPECT_EQ(ReadFile(dir / "part.gcode"), kInput);
    EXPECT_EQ(FilesIn(dir), before);
    ::chmod(dir.path().c_str(), 0777);  // so that the folder can be removed
  }
}

// A file of mode 444 was replaced, and a file with two names was split: the
// other name kept the old text.
TEST(CliInPlace, ReadOnlyAndHardLinkedFilesAreRefused) {
  ExpectRefusedUntouched({
      {"mode 444",
       [](const TempDir& d) { ::chmod((d / "part.gcode").c_str(), 0444); },
       {},
       "the file is read-only"},
      {"mode 555, no write bit for the owner",
       [](const TempDir& d) { ::chmod((d / "part.gcode").c_str(), 0555); },
       {},
       "the file is read-only"},
      {"a second name",
       [](const TempDir& d) {
         std::filesystem::create_hard_link(d / "part.gcode", d / "other.gcode");
       },
       {},
       "the file has more than one name (hard links), which a replacement would split"},
  });
}

// An unprivileged user replaced root's file in a folder they may write, and
// the file became theirs; in a read-only folder the message named the
// temporary file. Runs the converter as user 65534, so it needs root.
TEST(CliInPlace, AnotherUsersFileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the converter as another user";
  ExpectRefusedUntouched({
      {"root's 644 file: not writable for the user", [](const TempDir&) {}, Unprivileged(),
       "the file is read-only"},
      {"root's 666 file: writable, but it would become the user's",
       [](const TempDir& d) { ::chmod((d / "part.gcode").c_str(), 0666); }, Unprivileged(),
       "the file belongs to another user or group, and a replacement would be yours"},
      {"the user's own file in root's 755 folder",
       [](const TempDir& d) {
         ::chown((d / "part.gcode").c_str(), 65534, 65534);
         ::chmod(d.path().c_str(), 0755);
       },
       Unprivileged(), "Permission denied"},
  });
}

// Several files: each on its own from a fresh start, each replaced when
// complete; one that fails stays as it was, with its message, and the
// others still go. "-l 0.01 --in-place *.nc" said "more than one INPUT".
TEST(CliInPlace, SeveralFilesEachOnItsOwn) {
  TempDir dir;
  WriteFile(dir / "a.nc", "G1 X10 Y10\n");
  // 0.05 from where a.nc ends: a short move only if a.nc's position carried over.
  WriteFile(dir / "b.nc", "G1 X10 Y10.05\n");
  WriteFile(dir / "ro.nc", "G1 X10 Y10\n");
  ::chmod((dir / "ro.nc").c_str(), 0444);
  WriteFile(dir / "bad.nc", kRefusedArc);
  const ProcessResult r = Cli({"-l", "0.01", "-s", "--in-place", dir / "a.nc", dir / "ro.nc",
                               dir / "bad.nc", dir / "missing.nc", dir / "b.nc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gcode-tessaro-cli: cannot create output '" + (dir / "ro.nc") +
                       "': the file is read-only\n"
                       "gcode-tessaro-cli: '" +
                       (dir / "bad.nc") +
                       "' line 2: arc radius R too small to reach the end point\n"
                       "gcode-tessaro-cli: cannot open input '" +
                       (dir / "missing.nc") + "': No such file or directory\n");
  EXPECT_EQ(ReadFile(dir / "a.nc"), "G1 X10 Y10\r\n");
  EXPECT_EQ(ReadFile(dir / "b.nc"), "G1 X10 Y10.05\r\n");
  EXPECT_EQ(ReadFile(dir / "ro.nc"), "G1 X10 Y10\n");
  EXPECT_EQ(ReadFile(dir / "bad.nc"), kRefusedArc);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"a.nc", "b.nc", "bad.nc", "ro.nc"}));

  WriteFile(dir / "a.nc", kInput);
  WriteFile(dir / "b.nc", kInput);
  const ProcessResult all = Cli({"-a", "-s", "--in-place", dir / "a.nc", dir / "b.nc"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out + all.err, "");
  EXPECT_EQ(ReadFile(dir / "a.nc"), kBothOptions);
  EXPECT_EQ(ReadFile(dir / "b.nc"), kBothOptions);
}

// Two runs may read one file, but a run that replaces its input reads it
// alone: another run reading it at the same time (a second --in-place of the
// same file, say) would put its own result over this one's.
TEST(CliInPlace, AFileAnotherRunIsReadingIsRefusedUntouched) {
  TempDir dir;
  WriteFile(dir / "in.gcode", kInput);
  LineReader other_run;
  ASSERT_TRUE(other_run.Open(dir / "in.gcode"));
  const ProcessResult r = Cli({"-a", "-s", "--in-place", dir / "in.gcode"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gcode-tessaro-cli: cannot open input '" + (dir / "in.gcode") +
                       "': the file is in use by another program\n");
  EXPECT_EQ(ReadFile(dir / "in.gcode"), kInput);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"in.gcode"});
  other_run.Close();
  EXPECT_EQ(Cli({"-a", "-s", "--in-place", dir / "in.gcode"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "in.gcode"), kBothOptions);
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
