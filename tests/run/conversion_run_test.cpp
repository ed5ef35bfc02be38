// The headless conversion run: paths, outcomes, the state carried between runs,
// and every file of the shared corpus (generated stand-ins without it).

#include "run/conversion_run.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/gcode_corpus.h"
#include "../support/test_files.h"
#include "numbers/parse_single.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

using test_corpus::CorpusSamples;
using test_corpus::GcodeSample;
using test_corpus::NoCorpusMessage;
using test_corpus::SampleName;
using test_corpus::StandInSamples;
using testing::Exists;
#ifndef _WIN32
using testing::InChild;
#endif
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

ConversionOptions Options(const std::string& input, const std::string& folder) {
  ConversionOptions options;
  options.InputPath = input;
  options.OutputFolder = folder;
  options.RemoveArcs = true;
  options.RemoveShortMoves = true;
  options.MinDistance = ParseSingle("0.1");
  return options;
}

// Remembers every count it was told.
struct CountLog {
  std::vector<std::int64_t> counts;
  LineCountSink sink() {
    return {[](void* self, std::int64_t n) { static_cast<CountLog*>(self)->counts.push_back(n); },
            this};
  }
};

TEST(OutputPath, JoinsFolderAndNameWithOneSeparator) {
  struct Case {
    std::string folder;
    std::string expected;
  };
  const std::vector<Case> cases = {
#ifdef _WIN32
      // "\\" is added; either separator already there ends the folder.
      {"C:\\out\\", "C:\\out\\tessarot.gcode"},
      {"C:\\out", "C:\\out\\tessarot.gcode"},
      {"C:/out/", "C:/out/tessarot.gcode"},
      {"C:/out", "C:/out\\tessarot.gcode"},
      {"\\\\server\\share", "\\\\server\\share\\tessarot.gcode"},
      {"", "tessarot.gcode"},
#else
      {"/home/me/out/", "/home/me/out/tessarot.gcode"},
      // A folder typed without its separator still names the folder.
      {"/home/me/out", "/home/me/out/tessarot.gcode"},
      {"/", "/tessarot.gcode"},
      {"", "tessarot.gcode"},
      {"rel", "rel/tessarot.gcode"},
#endif
  };
  for (const Case& c : cases) {
    ConversionOptions options;
    options.OutputFolder = c.folder;
    EXPECT_EQ(OutputPath(options), c.expected) << c.folder;
  }
}

TEST(OutputPath, SameFolderIsTheWorkingDirectoryWhateverTheFolderField) {
  TempDir dir;
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  ConversionOptions options;
  options.SameFolder = true;
  options.OutputFolder = "/elsewhere/";
  const std::string real = std::filesystem::current_path().string();
  EXPECT_EQ(CurrentFolder(), real + kFolderSeparator);
  EXPECT_EQ(OutputPath(options), real + kFolderSeparator + "tessarot.gcode");
  std::filesystem::current_path(previous);
}

#ifndef _WIN32  // needs fork(); Windows paths past MAX_PATH need a long-path manifest
TEST(CurrentFolder, HasNoLengthLimit) {
  TempDir dir;
  std::filesystem::path deep = dir.path();
  for (int i = 0; i < 12; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  EXPECT_EQ(InChild([&] {
              if (::chdir(deep.c_str()) != 0) return 2;
              return CurrentFolder() == deep.string() + "/" ? 0 : 1;
            }),
            0);
}
#endif

TEST(ConvertFile, ConvertsCountsAndReportsDone) {
  TempDir dir;
  WriteFile(dir / "in.gcode", "G1 X10 Y10\nG1 X10 Y10.05\rG02 X20 Y10 I5 J0 F100\r\nM5");
  PositionState state;
  CountLog log;
  const RunOutcome outcome = ConvertFile(Options(dir / "in.gcode", dir.path()), state, log.sink());
  EXPECT_EQ(outcome.status, RunStatus::kDone);
  EXPECT_EQ(outcome.line_count, 4);
  EXPECT_EQ(outcome.path, dir / "tessarot.gcode");
  EXPECT_EQ(log.counts, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(ReadFile(dir / "tessarot.gcode"),
            "G1 X10 Y10\r\n(G1 X10 Y10.05)\r\nG01 X20 Y10 F100\r\nM5\r\n");
  EXPECT_EQ(state.LastKept, NoMovePoint);
}

TEST(ConvertFile, TwoRunsCarryTheState) {
  TempDir dir;
  WriteFile(dir / "in.gcode", "G1 X0.05 Y0\nM5\n");
  PositionState state;
  const ConversionOptions options = Options(dir / "in.gcode", dir.path());
  // First run: measured from (0, 0), a short move.
  ASSERT_EQ(ConvertFile(options, state).status, RunStatus::kDone);
  EXPECT_EQ(ReadFile(dir / "tessarot.gcode"), "(G1 X0.05 Y0)\r\nM5\r\n");
  // Second run: measured from (1000, 1000), where M5 left it.
  ASSERT_EQ(ConvertFile(options, state).status, RunStatus::kDone);
  EXPECT_EQ(ReadFile(dir / "tessarot.gcode"), "G1 X0.05 Y0\r\nM5\r\n");
}

// The units are part of the carried state: a program that ends in inches
// leaves the next run in inches, as a controller would stay.
TEST(ConvertFile, TwoRunsCarryTheUnits) {
  TempDir dir;
  WriteFile(dir / "inches.gcode", "G20\nG1 X0 Y0\n");
  WriteFile(dir / "moves.gcode", "G1 X0.003 Y0\nG21\nG1 X0 Y0\nG1 X0.05 Y0\n");
  PositionState state;
  ASSERT_EQ(ConvertFile(Options(dir / "inches.gcode", dir.path()), state).status, RunStatus::kDone);
  EXPECT_TRUE(state.Inches);
  ASSERT_EQ(ConvertFile(Options(dir / "moves.gcode", dir.path()), state).status, RunStatus::kDone);
  EXPECT_EQ(ReadFile(dir / "tessarot.gcode"),
            "(G1 X0.003 Y0)\r\nG21\r\nG1 X0 Y0\r\n(G1 X0.05 Y0)\r\n");
  EXPECT_FALSE(state.Inches);
}

TEST(ConvertFile, EmptyInputMakesAnEmptyFileAndCountsNothing) {
  TempDir dir;
  WriteFile(dir / "in.gcode", "");
  PositionState state;
  CountLog log;
  const RunOutcome outcome = ConvertFile(Options(dir / "in.gcode", dir.path()), state, log.sink());
  EXPECT_EQ(outcome.status, RunStatus::kDone);
  EXPECT_EQ(outcome.line_count, 0);
  EXPECT_TRUE(log.counts.empty());
  EXPECT_TRUE(Exists(dir / "tessarot.gcode"));
  EXPECT_EQ(ReadFile(dir / "tessarot.gcode"), "");
}

// Failures that stop a run before its first line: nothing counted, no file
// made or changed, the state untouched.
TEST(ConvertFile, RunThatCannotStartChangesNothing) {
  TempDir dir;
  WriteFile(dir / "in.gcode", "G1 X0.05 Y0\n");
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub/tessarot.gcode", "keep me\n");
  struct Case {
    std::string input;
    std::string folder;
    RunStatus status;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"", dir.path(), RunStatus::kInputNotOpened, ""},
      {dir / "missing.gcode", dir.path(), RunStatus::kInputNotOpened, dir / "missing.gcode"},
      {dir / "sub", dir.path(), RunStatus::kInputNotOpened, dir / "sub"},
      {dir / "in.gcode", dir / "no/such/folder", RunStatus::kOutputNotCreated,
       dir / "no/such/folder" + kFolderSeparator + "tessarot.gcode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.folder);
    PositionState state;
    state.LastKept = {3.0f, 4.0f};
    CountLog log;
    const RunOutcome outcome = ConvertFile(Options(c.input, c.folder), state, log.sink());
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.path, c.path);
    EXPECT_NE(outcome.error, 0);
    EXPECT_EQ(outcome.line_count, 0);
    EXPECT_TRUE(log.counts.empty());
    EXPECT_EQ(state.LastKept, (XYPoint{3.0f, 4.0f}));
  }
  EXPECT_FALSE(Exists(dir / "tessarot.gcode"));
  EXPECT_EQ(ReadFile(dir / "sub/tessarot.gcode"), "keep me\n");
}

TEST(ConvertFile, InputThatIsItsOwnOutputIsNotEmptied) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a");
  WriteFile(dir / "tessarot.gcode", "G1 X1 Y1\n");
#ifdef _WIN32
  // Names differ in case only, or in the separator: still the same file.
  const std::string other_spelling = dir / "TESSAROT.GCODE";
  const std::string third_spelling = dir.path().generic_string() + "/tessarot.gcode";
#else
  std::filesystem::create_symlink(dir / "tessarot.gcode", dir / "link.gcode");
  const std::string other_spelling = dir / "link.gcode";
  const std::string third_spelling = dir / "./tessarot.gcode";
#endif
  for (const std::string& input : {dir / "tessarot.gcode", dir / "a/../tessarot.gcode",
                                   other_spelling, third_spelling}) {
    PositionState state;
    const RunOutcome outcome = ConvertFile(Options(input, dir.path()), state);
    EXPECT_EQ(outcome.status, RunStatus::kOutputNotCreated) << input;
    EXPECT_EQ(outcome.error, kFileInUse) << input;
    EXPECT_EQ(ReadFile(dir / "tessarot.gcode"), "G1 X1 Y1\n");
  }
}

#ifndef _WIN32  // RLIMIT_FSIZE, fork() and (below) truncating a held file are POSIX only
TEST(ConvertFile, FullDiskIsReportedAfterEveryLineWasRead) {
  TempDir dir;
  std::string input;
  for (int i = 0; i < 50000; ++i) input += "G1 X" + std::to_string(i) + " Y7\n";
  WriteFile(dir / "in.gcode", input);
  // In a child: the file-size limit stands in for a full disk.
  EXPECT_EQ(InChild([&] {
              std::signal(SIGXFSZ, SIG_IGN);
              const rlimit limit{100 * 1024, 100 * 1024};
              ::setrlimit(RLIMIT_FSIZE, &limit);
              PositionState state;
              const RunOutcome outcome = ConvertFile(Options(dir / "in.gcode", dir.path()), state);
              if (outcome.status != RunStatus::kOutputIncomplete) return 1;
              if (outcome.error != EFBIG || outcome.line_count != 50000) return 2;
              // The state advanced as for a good run: the last line was kept.
              return state.LastKept == XYPoint{49999.0f, 7.0f} ? 0 : 3;
            }),
            0);
}
#endif  // _WIN32

// The same terminator rules, written out independently: every line ends in
// CR LF, whatever ended it before, and a last line without one gets one.
std::string WithCrLf(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    if (c == '\r' || c == '\n' || c == '\0') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  if (!bytes.empty() && !out.ends_with("\r\n")) out += "\r\n";
  return out;
}

bool IsWellFormedUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    const auto b1 = static_cast<unsigned char>(n > 1 ? s[i + 1] : 0);
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) ||
        (b == 0xF4 && b1 > 0x8F)) {
      return false;
    }
    i += n;
  }
  return true;
}

std::size_t CountCrLf(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; (i = s.find("\r\n", i)) != std::string::npos; i += 2) ++n;
  return n;
}

// Another program grows or cuts the input while it is read. The run neither
// hangs nor crashes: it writes one line per line read, as the bytes were found,
// the last one ending where the file was cut.
#ifndef _WIN32  // truncate() of a file held with share mode 0 is refused on Windows
TEST(ConvertLines, InputChangingSizeWhileReadIsReadAsFound) {
  struct Case {
    const char* name;
    std::int64_t change_after_line;
    bool cut;  // cut to 5 bytes, or else grow by two lines
  };
  for (const Case& c : {Case{"cut", 2, true}, Case{"grown", 2, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = dir / "in.gcode";
    WriteFile(input, "G1 X1 Y1\nG1 X2 Y2\nG1 X3 Y3\nG1 X4 Y4\n");
    LineReader reader(4);  // tiny blocks: most of the file is still unread at the change
    ASSERT_TRUE(reader.Open(input));
    LineWriter writer;
    ASSERT_TRUE(writer.Create(dir / "out.gcode"));
    struct Change {
      const Case* c;
      std::string path;
    } change{&c, input};
    const LineCountSink sink{[](void* context, std::int64_t lines) {
                               auto* ch = static_cast<Change*>(context);
                               if (lines != ch->c->change_after_line) return;
                               if (ch->c->cut) {
                                 ::truncate(ch->path.c_str(), 5);
                               } else {
                                 std::ofstream(ch->path, std::ios::app) << "G1 X5 Y5\nM5\n";
                               }
                             },
                             &change};
    PositionState state;
    const std::int64_t lines = ConvertLines(reader, writer, {}, state, sink);
    ASSERT_TRUE(writer.Close());
    const std::string out = ReadFile(dir / "out.gcode");
    if (c.cut) {
      // Two lines read before the cut; the third had begun in the read-ahead.
      EXPECT_TRUE(out.starts_with("G1 X1 Y1\r\nG1 X2 Y2\r\n")) << out;
      EXPECT_LE(lines, 3);
    } else {
      EXPECT_EQ(out, "G1 X1 Y1\r\nG1 X2 Y2\r\nG1 X3 Y3\r\nG1 X4 Y4\r\nG1 X5 Y5\r\nM5\r\n");
      EXPECT_EQ(lines, 6);
    }
    EXPECT_EQ(CountCrLf(out), static_cast<std::size_t>(lines));
  }
}

#endif  // _WIN32

class CorpusRun : public ::testing::TestWithParam<GcodeSample> {};

TEST_P(CorpusRun, OneLineOutPerLineInAndUntouchedWithBothOptionsOff) {
  if (GetParam().missing) GTEST_SKIP() << NoCorpusMessage();
  const std::string bytes = GetParam().Bytes();
  TempDir dir;
  // A private copy: the run holds its input exclusively, and other tests (and
  // other programs) read the shared corpus files at the same time.
  const std::string input = dir / "input.gcode";
  WriteFile(input, bytes);
  for (const bool options_on : {false, true}) {
    SCOPED_TRACE(options_on ? "both options on" : "both options off");
    ConversionOptions options = Options(input, dir.path());
    options.RemoveArcs = options.RemoveShortMoves = options_on;
    PositionState state;
    const RunOutcome outcome = ConvertFile(options, state);
    ASSERT_EQ(outcome.status, RunStatus::kDone);
    const std::string out = ReadFile(dir / "tessarot.gcode");
    EXPECT_EQ(CountCrLf(out), static_cast<std::size_t>(outcome.line_count));
    EXPECT_TRUE(out.empty() || out.ends_with("\r\n"));
    EXPECT_TRUE(IsWellFormedUtf8(out));
    // No line is lost or merged: lone CR and LF are only ever part of CR LF.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), outcome.line_count);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), outcome.line_count);
    if (!options_on && IsWellFormedUtf8(bytes)) {
      EXPECT_EQ(out, WithCrLf(bytes));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SharedCorpus, CorpusRun, ::testing::ValuesIn(CorpusSamples()), SampleName);
INSTANTIATE_TEST_SUITE_P(GeneratedStandIns, CorpusRun, ::testing::ValuesIn(StandInSamples()),
                         SampleName);

}  // namespace
}  // namespace tessaro
