// The holds that keep a run's output from emptying a file that a run is
// reading, and a run from reading a file that is being written: readers share
// a file, a writer has it alone. They bind every open of the file by this
// program, in this process or another, however the path is spelled.

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <filesystem>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/textfile/textfile_test_support.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

enum class Opener { kReader, kWriter };
enum class Place { kSameProcess, kOtherProcess };
enum class Spelling { kSamePath, kSymlink, kHardLink, kDotDot, kOtherCase };

// Opens `path` with a fresh reader or writer and returns its error (0 when it
// opened); the opener stays alive in `holder` so its hold lasts.
struct Attempt {
  std::unique_ptr<LineReader> reader;
  std::unique_ptr<LineWriter> writer;

  FileError Open(Opener opener, const std::string& path) {
    if (opener == Opener::kReader) {
      reader = std::make_unique<LineReader>();
      return reader->Open(path) ? 0 : reader->error();
    }
    writer = std::make_unique<LineWriter>();
    return writer->Create(path) ? 0 : writer->error();
  }
};

// Whether a second open may hold a file while the first does: only a reader
// beside a reader.
bool Shares(Opener first, Opener second) {
  return first == Opener::kReader && second == Opener::kReader;
}

// What an open of `path` by `opener` in another process gives: 0 refused as
// in use, 1 opened, 2 failed for another reason.
int OpenInOtherProcess(Opener opener, const std::string& path) {
#ifdef _WIN32
  // No fork(): the probe is a program of its own that makes the same attempt.
  return test::RunProbe(opener == Opener::kReader ? "reader" : "writer", path);
#else
  return test::RunInChild([&] {
    Attempt other;
    const FileError error = other.Open(opener, path);
    return error == kFileInUse ? 0 : error == 0 ? 1 : 2;
  });
#endif
}

constexpr const char* kContent = "G1 X1\r\nG1 X2\r\n";

using HoldParam = std::tuple<Opener, Opener, Place, Spelling>;

std::string HoldName(const testing::TestParamInfo<HoldParam>& info) {
  const auto& [first, second, place, spelling] = info.param;
  const char* openers[] = {"Reader", "Writer"};
  const char* places[] = {"SameProcess", "OtherProcess"};
  const char* spellings[] = {"SamePath", "Symlink", "HardLink", "DotDot", "OtherCase"};
  return std::string(openers[static_cast<int>(first)]) + "Then" +
         openers[static_cast<int>(second)] + "_" + places[static_cast<int>(place)] + "_" +
         spellings[static_cast<int>(spelling)];
}

class FileHoldTest : public testing::TestWithParam<HoldParam> {
 protected:
  std::string SpellPath(Spelling spelling) {
    switch (spelling) {
      case Spelling::kSamePath:
        return path_;
#ifndef _WIN32
      case Spelling::kSymlink: {
        const std::string link = dir_.File("link.gcode");
        EXPECT_EQ(symlink(path_.c_str(), link.c_str()), 0);
        return link;
      }
#endif
      case Spelling::kHardLink: {
        const std::string link = dir_.File("hard.gcode");
        std::filesystem::create_hard_link(path_, link);
        return link;
      }
      case Spelling::kDotDot:
        std::filesystem::create_directory(dir_.File("a"));
        return dir_.path() + "/a/../in.gcode";
      case Spelling::kOtherCase:  // one file on Windows, two on Linux
        return dir_.File("IN.GCODE");
      default:
        break;
    }
    return path_;
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("in.gcode");
};

// Every pair of openers, the second while the first holds the file: two
// readers both open it and each reads all of it; every other pair refuses the
// second, which leaves the file as the first has it (a refused writer must
// not have emptied it). Once the first closes, the second opens.
TEST_P(FileHoldTest, ReadersShareAndEveryOtherSecondOpenIsRefused) {
  const auto& [first, second, place, spelling] = GetParam();
  const bool shares = Shares(first, second);
  test::WriteBytes(path_, kContent);
  const std::string other_path = SpellPath(spelling);

  Attempt holder;
  ASSERT_EQ(holder.Open(first, path_), 0);
  std::string expected = kContent;
  if (first == Opener::kWriter) {
    holder.writer->WriteLine("written");
    ASSERT_TRUE(holder.writer->Sync());
    expected = "written\r\n";
  }

  if (place == Place::kSameProcess) {
    Attempt second_open;
    EXPECT_EQ(second_open.Open(second, other_path), shares ? 0 : kFileInUse);
    if (shares) {  // two descriptors, each at its own place in the file
      EXPECT_EQ(std::string(second_open.reader->ReadLine()), "G1 X1");
      EXPECT_EQ(std::string(holder.reader->ReadLine()), "G1 X1");
      EXPECT_EQ(std::string(holder.reader->ReadLine()), "G1 X2");
      EXPECT_EQ(std::string(second_open.reader->ReadLine()), "G1 X2");
      EXPECT_TRUE(second_open.reader->AtEnd());
    }
  } else {
    EXPECT_EQ(OpenInOtherProcess(second, other_path), shares ? 1 : 0)
        << "0: refused as in use, 1: opened, 2: failed for another reason";
  }

  // Released on Close: the file is as the holder left it, and the same open
  // now succeeds.
  if (holder.reader) holder.reader->Close();
  if (holder.writer) {
    EXPECT_TRUE(holder.writer->Close());
  }
  EXPECT_EQ(test::ReadBytes(path_), expected);
  Attempt later;
  EXPECT_EQ(later.Open(second, other_path), 0);
}

#ifdef _WIN32  // symbolic links need a privilege on Windows; names ignore case
const auto kSpellings = testing::Values(Spelling::kSamePath, Spelling::kHardLink,
                                        Spelling::kDotDot, Spelling::kOtherCase);
#else
const auto kSpellings = testing::Values(Spelling::kSamePath, Spelling::kSymlink,
                                        Spelling::kHardLink, Spelling::kDotDot);
#endif

INSTANTIATE_TEST_SUITE_P(AllPairs, FileHoldTest,
                         testing::Combine(testing::Values(Opener::kReader, Opener::kWriter),
                                          testing::Values(Opener::kReader, Opener::kWriter),
                                          testing::Values(Place::kSameProcess,
                                                          Place::kOtherProcess),
                                          kSpellings),
                         HoldName);

// A run whose output path names its own input must fail to create the output
// and leave the input whole, and reading it still gives every line.
TEST(FileHoldRunTest, OutputOntoOwnInputLeavesInputIntact) {
  test::TempDir dir;
  const std::string input = dir.File("in.gcode");
  test::WriteBytes(input, "G1 X1\r\nG1 X2\r\n");
  LineReader reader;
  ASSERT_TRUE(reader.Open(input));
  LineWriter writer;
  EXPECT_FALSE(writer.Create(dir.path() + "/./in.gcode"));
  EXPECT_EQ(writer.error(), kFileInUse);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    lines.emplace_back(reader.ReadLine());
    writer.WriteLine(lines.back());
  }
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(lines, (std::vector<std::string>{"G1 X1", "G1 X2"}));
  EXPECT_EQ(test::ReadBytes(input), "G1 X1\r\nG1 X2\r\n");  // read beside the hold
}

// The readers' hold is one until the last reader lets go: a writer stays
// refused, here and in another process, while any reader is left.
TEST(FileHoldRunTest, WriterIsRefusedUntilTheLastReaderCloses) {
  test::TempDir dir;
  const std::string path = dir.File("in.gcode");
  test::WriteBytes(path, kContent);
  LineReader first, second;
  ASSERT_TRUE(first.Open(path));
  ASSERT_TRUE(second.Open(path));
  LineWriter writer;
  EXPECT_FALSE(writer.Create(path));
  EXPECT_EQ(writer.error(), kFileInUse);

  first.Close();
  EXPECT_FALSE(writer.Create(path));
  EXPECT_EQ(writer.error(), kFileInUse);
  EXPECT_EQ(OpenInOtherProcess(Opener::kWriter, path), 0)
      << "0: refused as in use, 1: opened, 2: failed for another reason";
  EXPECT_EQ(std::string(second.ReadLine()), "G1 X1");
  EXPECT_EQ(std::string(second.ReadLine()), "G1 X2");

  second.Close();
  EXPECT_EQ(test::ReadBytes(path), kContent);
  EXPECT_TRUE(writer.Create(path)) << DescribeFileError(writer.error());
}

TEST(FileHoldRunTest, AttachedDescriptorTakesNoHold) {
  test::TempDir dir;
  const std::string path = dir.File("in.gcode");
  test::WriteBytes(path, "G1\n");
#ifdef _WIN32
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  ASSERT_GE(fd, 0);
  LineReader attached;
  attached.AttachDescriptor(fd);
  EXPECT_FALSE(attached.AtEnd());
  // A writer would be refused beside a reader's hold.
#ifdef _WIN32
  // The C runtime's open is a handle like any other: the writer's share mode 0
  // conflicts with it, so the attached descriptor must go first.
  _close(fd);
  LineWriter writer;
  EXPECT_TRUE(writer.Create(path)) << DescribeFileError(writer.error());
#else
  LineWriter writer;
  EXPECT_TRUE(writer.Create(path)) << DescribeFileError(writer.error());
  close(fd);
#endif
}

TEST(FileErrorTest, DescribesOwnReasonsAndErrno) {
  EXPECT_EQ(DescribeFileError(kFileInUse), "the file is in use by another program");
  EXPECT_EQ(DescribeFileError(kNotRegularFile), "not a regular file");
  EXPECT_EQ(DescribeFileError(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace tessaro
