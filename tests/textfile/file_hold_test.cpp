// The exclusive hold that keeps a run from emptying its own input: while a
// reader or writer has a file open, every other open of it by this program
// fails, in this process or another, however the path is spelled.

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

TEST_P(FileHoldTest, SecondOpenIsRefusedAndFileKeepsItsContent) {
  const auto& [first, second, place, spelling] = GetParam();
  test::WriteBytes(path_, "G1 X1\r\nG1 X2\r\n");
  const std::string other_path = SpellPath(spelling);

  Attempt holder;
  ASSERT_EQ(holder.Open(first, path_), 0);
  if (first == Opener::kWriter) {
    holder.writer->WriteLine("written");
    ASSERT_TRUE(holder.writer->Sync());
  }
  const std::string content = test::ReadBytes(path_);

  if (place == Place::kSameProcess) {
    Attempt intruder;
    EXPECT_EQ(intruder.Open(second, other_path), kFileInUse);
  } else {
#ifdef _WIN32
    // No fork(): the probe is a program of its own that makes the same attempt.
    const int status = test::RunProbe(second == Opener::kReader ? "reader" : "writer", other_path);
#else
    // A copy of the binding: clang 14 cannot capture structured bindings.
    const int status = test::RunInChild([&, opener = second] {
      Attempt intruder;
      const FileError error = intruder.Open(opener, other_path);
      return error == kFileInUse ? 0 : error == 0 ? 1 : 2;
    });
#endif
    EXPECT_EQ(status, 0) << "1: opened despite the hold, 2: failed for another reason";
  }
  EXPECT_EQ(test::ReadBytes(path_), content);

  // Released on Close: the same open now succeeds.
  if (holder.reader) holder.reader->Close();
  if (holder.writer) {
    EXPECT_TRUE(holder.writer->Close());
  }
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
  reader.Close();  // Windows lets nobody else read a held file
  EXPECT_EQ(test::ReadBytes(input), "G1 X1\r\nG1 X2\r\n");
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
#ifdef _WIN32
  // The C runtime opens with FILE_SHARE_READ | FILE_SHARE_WRITE: the reader's
  // share mode 0 conflicts with that open, so the attached descriptor must go first.
  _close(fd);
  LineReader reader;
  EXPECT_TRUE(reader.Open(path)) << DescribeFileError(reader.error());
#else
  LineReader reader;
  EXPECT_TRUE(reader.Open(path)) << DescribeFileError(reader.error());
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
