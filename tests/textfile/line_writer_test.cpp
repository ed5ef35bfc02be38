#include "textfile/line_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/textfile/textfile_test_support.h"

namespace tessaro {
namespace {

using test::TempDir;

constexpr std::size_t kDefault = LineWriter::kDefaultBlockSize;

class LineWriterTest : public testing::Test {
 protected:
  TempDir dir_;  // before path_, which is made from it
  std::string path_ = dir_.File("tessarot.gcode");
};

TEST_F(LineWriterTest, EachLineIsFollowedByCrLfAndPassesUnchanged) {
  struct Case {
    std::vector<std::string> lines;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"G1 X1"}, "G1 X1\r\n"},
      {{""}, "\r\n"},
      {{"", ""}, "\r\n\r\n"},
      {{"(caf\xC3\xA9)"}, "(caf\xC3\xA9)\r\n"},
      {{"\xEF\xBB\xBFG1", "G2"}, "\xEF\xBB\xBFG1\r\nG2\r\n"},
  };
  for (const Case& c : cases) {
    LineWriter writer;
    ASSERT_TRUE(writer.Create(path_));
    for (const std::string& line : c.lines) writer.WriteLine(line);
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(test::ReadBytes(path_), c.bytes);
  }
}

// Lines smaller than, equal to and far larger than the buffer, so every
// branch of the buffering meets every other.
class LineWriterBufferTest : public testing::TestWithParam<std::size_t> {
 protected:
  TempDir dir_;
};

TEST_P(LineWriterBufferTest, ManyLinesArriveInOrder) {
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i)
    lines.push_back("G1 X" + std::to_string(i) + " Y" + std::to_string(i * 7));
  lines.insert(lines.begin() + 1000, std::string(10'000, 'L'));
  lines.insert(lines.begin() + 2000, "");
  lines.insert(lines.begin() + 2001, std::string(GetParam(), 'B'));
  lines.insert(lines.begin() + 2002, std::string(GetParam() > 2 ? GetParam() - 2 : 0, 'C'));
  std::string expected;
  const std::string path = dir_.File("out.gcode");
  LineWriter writer(GetParam());
  ASSERT_TRUE(writer.Create(path));
  for (const std::string& line : lines) {
    writer.WriteLine(line);
    expected += line + "\r\n";
  }
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(test::ReadBytes(path), expected);
}

// Text handed over as it is (many lines with their terminators at once, as
// the -l run passes on what its second thread collected) among single lines.
TEST_P(LineWriterBufferTest, BytesWrittenAsTheyAreArriveInOrderAmongLines) {
  std::string expected;
  const std::string path = dir_.File("out.gcode");
  LineWriter writer(GetParam());
  ASSERT_TRUE(writer.Create(path));
  for (int i = 0; i < 300; ++i) {
    std::string bytes;
    for (int j = 0; j < i % 7 * (i % 3 == 0 ? 400 : 1); ++j) {
      bytes += "G1 X";
      bytes += std::to_string(j);
      bytes += "\r\n";
    }
    writer.Write(bytes);
    expected += bytes;
    const std::string line = std::to_string(i);
    writer.WriteLine(line);
    expected += line;
    expected += "\r\n";
  }
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(test::ReadBytes(path), expected);
  writer.Write("after the close");  // a closed writer takes nothing
  EXPECT_EQ(test::ReadBytes(path), expected);
}

// Pieces larger than the buffer pass through both buffers a buffer at a
// time (from kPieceMinimum on): every size around whole buffers, after a
// partly filled buffer and after an empty one, comes out in order.
TEST(LineWriterPieces, PiecesLargerThanTheBufferArriveInOrder) {
  test::TempDir dir;
  const std::string path = dir.File("out.gcode");
  constexpr std::size_t kBuffer = LineWriter::kPieceMinimum;
  LineWriter writer(kBuffer);
  ASSERT_TRUE(writer.Create(path));
  std::string expected;
  int n = 0;
  for (const std::size_t buffers : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    for (const std::size_t size : {buffers * kBuffer - 1, buffers * kBuffer, buffers * kBuffer + 1}) {
      std::string piece(size, 'x');
      for (std::size_t i = 0; i < size; i += 97) piece[i] = static_cast<char>('a' + n++ % 26);
      writer.Write(piece);
      expected += piece;
      writer.WriteLine("G1 X1");  // a partly filled buffer before the next piece
      expected += "G1 X1\r\n";
    }
  }
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(test::ReadBytes(path), expected);
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, LineWriterBufferTest,
                         testing::Values(1, 2, 7, 4096, kDefault));

TEST_F(LineWriterTest, CreateEmptiesAnExistingFileAtOnce) {
  test::WriteBytes(path_, "old content\r\n");
  LineWriter writer;
  ASSERT_TRUE(writer.Create(path_));
  EXPECT_EQ(test::ReadBytes(path_), "");
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(test::ReadBytes(path_), "");
}

TEST_F(LineWriterTest, FailedCreateLeavesAWriterThatDoesNothing) {
  struct Case {
    std::string path;
    FileError error;
  };
  const std::vector<Case> cases = {
      {dir_.File("missing_folder/tessarot.gcode"), ENOENT},
      {dir_.path(), EISDIR},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    LineWriter writer;
    EXPECT_FALSE(writer.Create(c.path)) << c.path;
    EXPECT_EQ(writer.error(), c.error) << c.path;
    EXPECT_FALSE(writer.IsOpen());
    writer.WriteLine("G1 X1");
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(writer.Sync());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("missing_folder")));
}

#ifndef _WIN32  // Windows: the named pipe and NUL cases in line_reader_test
TEST_F(LineWriterTest, CreateRefusesAFifoAndLeavesItAlone) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
  LineWriter writer;
  EXPECT_FALSE(writer.Create(path_));  // must neither hang nor write into it
  EXPECT_TRUE(writer.error() == kNotRegularFile || writer.error() == ENXIO)
      << DescribeFileError(writer.error());
  EXPECT_TRUE(std::filesystem::is_fifo(path_));
}

#endif

TEST_F(LineWriterTest, BufferReachesTheFileOnSyncCloseAndDestruction) {
  {
    LineWriter writer;
    ASSERT_TRUE(writer.Create(path_));
    writer.WriteLine("G1 X1");
    EXPECT_TRUE(writer.Sync());
#ifndef _WIN32  // on Windows the hold (share mode 0) keeps every other reader out
    EXPECT_EQ(test::ReadBytes(path_), "G1 X1\r\n");
#endif
    writer.WriteLine("G1 X2");
  }
  EXPECT_EQ(test::ReadBytes(path_), "G1 X1\r\nG1 X2\r\n");

  LineWriter writer;
  ASSERT_TRUE(writer.Create(path_));
  writer.WriteLine("first");
  const std::string second = dir_.File("second.gcode");
  ASSERT_TRUE(writer.Create(second));  // closes the first, writing out its buffer
  EXPECT_EQ(test::ReadBytes(path_), "first\r\n");
  EXPECT_TRUE(writer.Close());
  EXPECT_TRUE(writer.Close());
  writer.WriteLine("after close");
  EXPECT_EQ(test::ReadBytes(second), "");
}

#ifdef _WIN32
TEST_F(LineWriterTest, AttachedDescriptorIsClosedOnlyWhenOwned) {
  for (bool owns : {false, true}) {
    const int fd = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    LineWriter writer;
    writer.AttachDescriptor(fd, owns);
    writer.WriteLine("G1");
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(test::ReadBytes(path_), "G1\r\n");
    EXPECT_EQ(_get_osfhandle(fd) != -1, !owns) << "owns " << owns;
    if (!owns) _close(fd);
  }
}

// Windows' read-only attribute stops a writer as the permission bits do on
// POSIX systems, and the file keeps its content. (Size limits and write-only
// permission bits have no Windows counterpart.)
TEST_F(LineWriterTest, ReadOnlyFileIsKept) {
  const std::string read_only = dir_.File("read_only.gcode");
  test::WriteBytes(read_only, "keep\r\n");
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const HANDLE plain = CreateFileW(std::filesystem::path(read_only).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (plain != INVALID_HANDLE_VALUE) {
    CloseHandle(plain);
    GTEST_SKIP() << "this system lets the user write read-only files (wine run as root)";
  }
  LineWriter writer;
  EXPECT_FALSE(writer.Create(read_only));
  EXPECT_EQ(writer.error(), EACCES);
  EXPECT_EQ(test::ReadBytes(read_only), "keep\r\n");
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}
#else
TEST_F(LineWriterTest, AttachedDescriptorIsClosedOnlyWhenOwned) {
  for (bool owns : {false, true}) {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    LineWriter writer;
    writer.AttachDescriptor(fd, owns);
    writer.WriteLine("G1");
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(test::ReadBytes(path_), "G1\r\n");
    EXPECT_EQ(fcntl(fd, F_GETFD) >= 0, !owns) << "owns " << owns;
    if (!owns) close(fd);
  }
}

// A full disk or a file size limit must not pass silently: Close() says so and
// error() keeps the first failure, while later writes do no harm. The limit
// falls in the write of the last buffer (written by Close), or in a full
// buffer written by the writer's thread while later lines fill the other.
TEST_F(LineWriterTest, WritePastFileSizeLimitMakesCloseFail) {
  struct Case {
    std::size_t block_size;
    rlim_t limit;
    int lines;  // of 100 bytes with CR LF
  };
  for (const Case c : {Case{64, 1000, 100}, Case{kDefault, 1000, 100},
                       Case{kDefault, 3 * kDefault + 10, 20'000}}) {
    const int status = test::RunInChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
      LineWriter writer(c.block_size);
      if (!writer.Create(path_)) return 11;
      for (int i = 0; i < c.lines; ++i) writer.WriteLine(std::string(98, 'X'));
      if (writer.Close()) return 12;
      return writer.error() == EFBIG ? 0 : 13;
    });
    EXPECT_EQ(status, 0) << "block " << c.block_size;
    EXPECT_EQ(std::filesystem::file_size(path_), c.limit);
  }
}

// /dev/full fails every write with ENOSPC. A full buffer goes to the writer's
// thread, yet error(), Sync() and Close() report its failure at once, as a
// writer that wrote it on the spot would, and the first failure is kept.
TEST_F(LineWriterTest, FullDeviceFailureIsReportedBeforeClose) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  LineWriter writer(64);
  writer.AttachDescriptor(fd, /*owns=*/true);
  for (int i = 0; i < 9; ++i) writer.WriteLine("G1 X1");
  EXPECT_EQ(writer.error(), 0);  // 63 bytes, all still in the buffer
  writer.WriteLine("G1 X1");     // the buffer's one and only write is under way
  EXPECT_EQ(writer.error(), ENOSPC);
  EXPECT_FALSE(writer.Sync());
  writer.WriteLine(std::string(1000, 'L'));  // larger than the buffer: written on the spot
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(writer.error(), ENOSPC);
}

// A pipe is written in order, each buffer whole, while its reader reads at
// its own pace (the pipe is full most of the time); Close() waits for the
// last write.
TEST_F(LineWriterTest, PipeReceivesEveryLineInOrder) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string received;
  std::thread reader([&] {
    char chunk[1000];
    ssize_t got;
    while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  std::string expected;
  LineWriter writer(4096);
  writer.AttachDescriptor(pipe_fds[1], /*owns=*/true);
  for (int i = 0; i < 50'000; ++i) {
    const std::string line = "G1 X" + std::to_string(i);
    writer.WriteLine(line);
    expected += line + "\r\n";
  }
  EXPECT_TRUE(writer.Close());  // closes the write end: the reader sees the end
  reader.join();
  close(pipe_fds[0]);
  EXPECT_EQ(received, expected);
}

// Root writes anything, so these run as an ordinary user in a child.
TEST_F(LineWriterTest, WriteOnlyFileIsEmptiedAndReadOnlyFileIsKept) {
  const std::string write_only = dir_.File("write_only.gcode");
  const std::string read_only = dir_.File("read_only.gcode");
  const int status = test::RunInChild([&] {
    if (!test::DropRootInChild()) return 10;
    test::WriteBytes(write_only, "old\r\n");
    test::WriteBytes(read_only, "keep\r\n");
    if (chmod(write_only.c_str(), 0200) != 0 || chmod(read_only.c_str(), 0444) != 0) return 11;
    LineWriter writer;
    if (!writer.Create(write_only)) return 12;  // read-write is refused; write-only is not
    writer.WriteLine("new");
    if (!writer.Close()) return 13;
    if (writer.Create(read_only)) return 14;
    if (writer.error() != EACCES) return 15;
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(test::ReadBytes(write_only), "new\r\n");
  EXPECT_EQ(test::ReadBytes(read_only), "keep\r\n");
}

#endif  // _WIN32

}  // namespace
}  // namespace tessaro
