#include "textfile/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gcode_corpus.h"
#include "tests/textfile/textfile_test_support.h"

namespace tessaro {
namespace {

using Lines = std::vector<std::string>;
using test::TempDir;
using ReadAhead = LineReader::ReadAhead;

constexpr std::size_t kDefault = LineReader::kDefaultBlockSize;
const std::string kFffd = "\xEF\xBF\xBD";

Lines ReadAll(LineReader& reader) {
  Lines lines;
  while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
  return lines;
}

Lines ReadFileLines(const std::string& path, std::size_t block_size,
                    ReadAhead read_ahead = ReadAhead::kLargeBlocks) {
  LineReader reader(block_size, read_ahead);
  EXPECT_TRUE(reader.Open(path)) << path << ": " << DescribeFileError(reader.error());
  Lines lines = ReadAll(reader);
  EXPECT_EQ(reader.error(), 0);
  return lines;
}

bool HasTerminatorByte(std::string_view text);

// The lines as ReadLinePiece gives them, each piece appended to its line, as
// the plain copy of the conversion takes them; `pieces` counts the pieces that
// did not end their line.
Lines PieceFileLines(const std::string& path, std::size_t block_size, ReadAhead read_ahead,
                     std::size_t& pieces) {
  LineReader reader(block_size, read_ahead);
  EXPECT_TRUE(reader.Open(path)) << path;
  Lines lines;
  pieces = 0;
  while (!reader.AtEnd()) {
    std::string& line = lines.emplace_back();
    for (bool ends_line = false; !ends_line;) {
      const std::string_view piece = reader.ReadLinePiece(ends_line);
      EXPECT_FALSE(HasTerminatorByte(piece));
      line += piece;
      if (!ends_line) {
        ++pieces;
        EXPECT_GE(piece.size(), block_size);
        if (reader.AtEnd()) break;
      }
    }
  }
  EXPECT_EQ(reader.error(), 0);
  return lines;
}

std::string JoinedWithCrLf(const Lines& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  return joined;
}

// A plain line copy the way the conversion does it: CopyBufferedLines into a
// heap buffer of exactly `room` bytes (an overrun is an ASan fault) wherever
// it takes lines, ReadLine elsewhere. Must give ReadLine's lines with CR LF.
std::string CopyFileLines(const std::string& path, std::size_t block_size, std::size_t room,
                          ReadAhead read_ahead = ReadAhead::kLargeBlocks) {
  LineReader reader(block_size, read_ahead);
  EXPECT_TRUE(reader.Open(path)) << path;
  std::string copy;
  std::size_t lines = 0;
  for (;;) {
    std::vector<char> out(room);
    const LineReader::CopiedLines copied = reader.CopyBufferedLines(out.data(), room);
    EXPECT_LE(copied.bytes, room);
    copy.append(out.data(), copied.bytes);
    lines += copied.lines;
    if (copied.lines != 0) continue;
    EXPECT_EQ(copied.bytes, 0u);
    if (reader.AtEnd()) break;
    copy += std::string(reader.ReadLine()) + "\r\n";
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(std::count(copy.begin(), copy.end(), '\n')));
  return copy;
}

// The lines through TakeBufferedLines, `capacity` views a call, wherever it
// gives some, ReadLine elsewhere. Must give ReadLine's lines.
Lines TakeFileLines(const std::string& path, std::size_t block_size, std::size_t capacity,
                    ReadAhead read_ahead = ReadAhead::kLargeBlocks) {
  LineReader reader(block_size, read_ahead);
  EXPECT_TRUE(reader.Open(path)) << path;
  Lines lines;
  std::vector<std::string_view> views(capacity);
  for (;;) {
    const std::size_t taken = reader.TakeBufferedLines(views.data(), capacity);
    EXPECT_LE(taken, capacity);
    lines.insert(lines.end(), views.begin(), views.begin() + static_cast<std::ptrdiff_t>(taken));
    if (taken != 0) continue;
    if (reader.AtEnd()) break;
    lines.emplace_back(reader.ReadLine());
  }
  return lines;
}

bool IsWellFormedUtf8(std::string_view text);

// The lines through TakeBufferedText wherever it gives a text, ReadLine
// elsewhere. The text must be whole lines: it ends in a terminator, never
// between a CR and its LF, and is well-formed UTF-8 (a line to repair is
// ReadLine's). Must give ReadLine's lines. `by_read_line`, when given, counts
// the lines that came through ReadLine.
Lines TextLines(LineReader& reader, std::size_t* by_read_line = nullptr) {
  Lines lines;
  for (;;) {
    const std::string_view text = reader.TakeBufferedText();
    if (!text.empty()) {
      EXPECT_TRUE(text.back() == '\n' || text.back() == '\r' || text.back() == '\0');
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r' && text[end] != '\0') {
          ++end;
        }
        if (end == text.size()) break;  // reported by the check on the text's last byte
        lines.emplace_back(text.substr(at, end - at));
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
      }
      EXPECT_TRUE(IsWellFormedUtf8(text)) << testing::PrintToString(text);
      continue;
    }
    if (reader.AtEnd()) break;
    lines.emplace_back(reader.ReadLine());
    if (by_read_line != nullptr) ++*by_read_line;
  }
  return lines;
}

Lines TextFileLines(const std::string& path, std::size_t block_size,
                    std::size_t* by_read_line = nullptr) {
  LineReader reader(block_size);
  EXPECT_TRUE(reader.Open(path)) << path;
  return TextLines(reader, by_read_line);
}

// Strict UTF-8 check, written independently of the reader's own decoder.
bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    unsigned value = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
    } else {
      return false;
    }
    value = b & (0x7Fu >> (more + 1));
    if (i + more >= text.size()) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0u) != 0x80u) return false;
      value = (value << 6) | (c & 0x3Fu);
    }
    const unsigned minimum[] = {0, 0x80, 0x800, 0x10000};
    if (value < minimum[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

bool HasTerminatorByte(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

struct SplitCase {
  const char* name;
  std::string input;
  Lines lines;
};

void PrintTo(const SplitCase& split, std::ostream* out) {
  *out << split.name;
}

std::vector<SplitCase> SplitCases() {
  using namespace std::string_literals;
  return {
      // Terminators.
      {"Empty", "", {}},
      {"OnlyCrLf", "\r\n", {""}},
      {"LfLf", "A\n\nB", {"A", "", "B"}},
      {"CrCrLf", "A\r\r\nB", {"A", "", "B"}},
      {"LfThenCrIsTwoTerminators", "A\n\rB", {"A", "", "B"}},
      {"LoneCrAtEnd", "A\rB\r", {"A", "B"}},
      {"NulEndsLine", "A\0B\r\n"s, {"A", "B"}},
      {"CrLfBetweenMoves", "G1 X1\r\nG1 X2", {"G1 X1", "G1 X2"}},
      {"CrLfAfterLastMove", "G1 X1\r\nG1 X2\r\n", {"G1 X1", "G1 X2"}},
      {"CrLfSplitAtEveryBlockSize", "G1\r\nX\r\nYZ\r\n\r\nW", {"G1", "X", "YZ", "", "W"}},
      // Passing through.
      {"ByteOrderMarkStays", "\xEF\xBB\xBFG1\r\n", {"\xEF\xBB\xBFG1"}},
      {"WellFormedPassesByteForByte",
       "\xC3\xA9 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
       {"\xC3\xA9 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"}},
      // Stray bytes.
      {"Latin1UmlautBecomesQuestionMark",
       "a\xFC"
       "b",
       {"a?b"}},
      {"EuroThenStrayContinuation", "\xE2\x82\xAC\x80", {"\xE2\x82\xAC?"}},
      {"StrayBytesEachOwnQuestionMark", "\x80\xBF\xF8\xFF", {"????"}},
      // A start byte takes only continuation bytes; the byte that stops it stands alone.
      {"Latin1ByteBeforeCrLfDoesNotMergeLines", "a\xE4\r\nb\r\n", {"a" + kFffd, "b"}},
      {"StartByteBeforeNulDoesNotSwallowLine", "A\xC3\0BC\r\nD"s, {"A" + kFffd, "BC", "D"}},
      {"StartByteBeforeLf", "\xF0\x9F\n\xE2\n", {kFffd, kFffd}},
      {"StartByteBeforeStartByte", "\xC3\xC3\xA9", {kFffd + "\xC3\xA9"}},
      {"TruncatedThreeByteBeforeAscii",
       "\xE2\x82"
       "A",
       {kFffd + "A"}},
      // Complete but ill-formed: one U+FFFD per maximal subpart.
      {"OverlongTwoByte", "\xC0\x80|\xC1\xBF", {kFffd + kFffd + "|" + kFffd + kFffd}},
      {"OverlongThreeByte", "\xE0\x80\x80", {kFffd + kFffd + kFffd}},
      {"OverlongFourByte", "\xF0\x8F\xBF\xBF", {kFffd + kFffd + kFffd + kFffd}},
      {"EncodedSurrogate", "\xED\xA0\x80", {kFffd + kFffd + kFffd}},
      {"AboveMaximum", "\xF4\x90\x80\x80", {kFffd + kFffd + kFffd + kFffd}},
      {"StartByteBeyondMaximum", "\xF5\x80\x80\x80", {kFffd + kFffd + kFffd + kFffd}},
      // Cut short by the end of the file: dropped.
      {"TwoByteCutByEndOfFile", "A\xC3", {"A"}},
      {"FourByteCutByEndOfFile", "A\r\nB\xF0\x9F\x98", {"A", "B"}},
      {"OnlyCutSequence", "\xE2\x82", {""}},
  };
}

using SplitParam = std::tuple<SplitCase, std::size_t, ReadAhead>;

std::string CaseName(const testing::TestParamInfo<SplitParam>& info) {
  const bool any_block = std::get<2>(info.param) == ReadAhead::kAnyBlock;
  return std::string(std::get<0>(info.param).name) + "_Block" +
         std::to_string(std::get<1>(info.param)) + (any_block ? "_ReadAhead" : "");
}

// Every case must give the same lines whatever the read-ahead size, so a
// terminator or sequence split across two reads is caught at every offset,
// both when the reader reads each block itself and when its thread reads the
// next block ahead (then a block holding the start of a line arrives in a
// buffer of its own, behind a copy of that start, or appended to it when the
// start is longer than the room in front).
class LineSplitTest : public testing::TestWithParam<SplitParam> {
 protected:
  TempDir dir_;
};

TEST_P(LineSplitTest, GivesExpectedLines) {
  const auto& [split, block_size, read_ahead] = GetParam();
  const std::string path = dir_.File("in.gcode");
  test::WriteBytes(path, split.input);
  EXPECT_EQ(ReadFileLines(path, block_size, read_ahead), split.lines);
  for (const std::size_t room : {std::size_t{18}, std::size_t{19}, std::size_t{64}, std::size_t{66},
                                 std::size_t{67}, std::size_t{4096}}) {
    EXPECT_EQ(CopyFileLines(path, block_size, room, read_ahead), JoinedWithCrLf(split.lines))
        << room;
  }
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{256}}) {
    EXPECT_EQ(TakeFileLines(path, block_size, capacity, read_ahead), split.lines) << capacity;
  }
  EXPECT_EQ(TextFileLines(path, block_size), split.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitTest,
    testing::Combine(testing::ValuesIn(SplitCases()), testing::Values(1, 2, 3, 7, 4096, kDefault),
                     testing::Values(ReadAhead::kLargeBlocks, ReadAhead::kAnyBlock)),
    CaseName);

class LineReaderTest : public testing::Test {
 protected:
  std::string Write(std::string_view bytes) {
    const std::string path = dir_.File("in.gcode");
    test::WriteBytes(path, bytes);
    return path;
  }
  TempDir dir_;
};

TEST_F(LineReaderTest, EmptyFileIsAtEndAtOnceAndStaysThere) {
  LineReader reader;
  ASSERT_TRUE(reader.Open(Write("")));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(LineReaderTest, AtEndConsumesNothingAndReadLineAfterEndIsEmpty) {
  for (std::size_t block_size : {std::size_t{1}, kDefault}) {
    LineReader reader(block_size);
    ASSERT_TRUE(reader.Open(Write("A\rB\r")));
    EXPECT_FALSE(reader.AtEnd());
    EXPECT_FALSE(reader.AtEnd());
    EXPECT_EQ(reader.ReadLine(), "A");
    EXPECT_FALSE(reader.AtEnd());
    EXPECT_EQ(reader.ReadLine(), "B");
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadLine(), "");
    EXPECT_EQ(reader.ReadLine(), "");
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST_F(LineReaderTest, LongLinesComeWholeAtEveryBlockSize) {
  const std::string plain(100'000, 'X');
  std::string repaired;  // a line that needs repair near both ends, grown over many refills
  for (int i = 0; i < 20'000; ++i) repaired += "\xC3\xA9Z";
  const std::string input = plain + "\r\n\xFC" + repaired + "\xE2\x82\r\n" + plain;
  const std::string path = Write(input);
  const Lines expected = {plain, "?" + repaired + kFffd, plain};
  for (std::size_t block_size : {std::size_t{7}, std::size_t{4096}, kDefault}) {
    EXPECT_EQ(ReadFileLines(path, block_size), expected) << "block " << block_size;
    EXPECT_EQ(CopyFileLines(path, block_size, 4096), JoinedWithCrLf(expected));
    EXPECT_EQ(TakeFileLines(path, block_size, 2), expected);
    EXPECT_EQ(TextFileLines(path, block_size), expected);
    std::size_t pieces = 0;
    EXPECT_EQ(PieceFileLines(path, block_size, ReadAhead::kLargeBlocks, pieces), expected);
    if (block_size < plain.size()) {
      EXPECT_GT(pieces, 0u) << "block " << block_size;
    }
  }
  // Read ahead, each line is many times longer than the room in front of a block.
  for (std::size_t block_size : {std::size_t{1000}, std::size_t{4096}}) {
    EXPECT_EQ(ReadFileLines(path, block_size, ReadAhead::kAnyBlock), expected) << block_size;
    EXPECT_EQ(CopyFileLines(path, block_size, 4096, ReadAhead::kAnyBlock),
              JoinedWithCrLf(expected));
    EXPECT_EQ(TakeFileLines(path, block_size, 2, ReadAhead::kAnyBlock), expected);
    std::size_t pieces = 0;
    EXPECT_EQ(PieceFileLines(path, block_size, ReadAhead::kAnyBlock, pieces), expected);
    EXPECT_GT(pieces, 0u) << "block " << block_size;
  }
}

#ifdef _WIN32
// Windows' counterparts of the FIFO and the device: a named pipe and NUL, and
// paths that cannot be turned into UTF-16 without a guess.
TEST_F(LineReaderTest, OpenRefusesWhatIsNotAReadableRegularFile) {
  const std::string folder = dir_.File("folder");
  std::filesystem::create_directory(folder);
  const HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\tessaro_reader_test", PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  struct Refusal {
    std::string path;
    FileError error;
  };
  const std::vector<Refusal> refusals = {
      {"", ENOENT},
      {dir_.File("missing.gcode"), ENOENT},
      {dir_.File("no_folder/in.gcode"), ENOENT},
      {folder, kNotRegularFile},
      {"\\\\.\\pipe\\tessaro_reader_test", kNotRegularFile},  // would wait for a writer
      {"NUL", kNotRegularFile},                               // would never hold a line
      {std::string("in.gcode\0tail", 13), EINVAL},
      {dir_.File("latin1_\xE4.gcode"), EINVAL},             // not UTF-8
      {dir_.File("surrogate_\xED\xA0\x80.gcode"), EINVAL},  // an encoded surrogate
      {dir_.File("overlong_\xC0\xAF.gcode"), EINVAL},
  };
  for (const Refusal& refusal : refusals) {
    LineReader reader;
    EXPECT_FALSE(reader.Open(refusal.path)) << refusal.path;
    EXPECT_EQ(reader.error(), refusal.error) << refusal.path;
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.AtEnd());
  }
  CloseHandle(pipe);
}

// A UTF-8 path reaches CreateFileW as the same name in UTF-16.
TEST_F(LineReaderTest, NonAsciiPathNamesTheSameFileAsItsUtf16Spelling) {
  const std::string name = "M\xC3\xBChle_\xE2\x82\xAC_\xF0\x9F\x94\xA9.gcode";  // ü, €, a bolt
  std::filesystem::path wide =
      std::filesystem::path(dir_.path()) / L"M\u00FChle_\u20AC_\U0001F529.gcode";
  {
    std::ofstream out(wide, std::ios::binary);
    out << "G1 X1\n";
  }
  LineReader reader;
  ASSERT_TRUE(reader.Open(dir_.File(name))) << DescribeFileError(reader.error());
  EXPECT_EQ(ReadAll(reader), Lines{"G1 X1"});
}
#else
TEST_F(LineReaderTest, OpenRefusesWhatIsNotAReadableRegularFile) {
  const std::string folder = dir_.File("folder");
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Refusal {
    std::string path;
    FileError error;
  };
  const std::vector<Refusal> refusals = {
      {"", ENOENT},
      {dir_.File("missing.gcode"), ENOENT},
      {dir_.File("no_folder/in.gcode"), ENOENT},
      {folder, kNotRegularFile},
      {fifo, kNotRegularFile},         // would block forever if opened blocking
      {"/dev/zero", kNotRegularFile},  // would never end
      {std::string("in.gcode\0tail", 13), EINVAL},
  };
  for (const Refusal& refusal : refusals) {
    LineReader reader;
    EXPECT_FALSE(reader.Open(refusal.path)) << refusal.path;
    EXPECT_EQ(reader.error(), refusal.error) << refusal.path;
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST_F(LineReaderTest, UnreadableFileFailsWithPermissionDenied) {
  const std::string path = dir_.File("secret.gcode");
  const int status = test::RunInChild([&] {
    if (!test::DropRootInChild()) return 10;
    test::WriteBytes(path, "G1 X1\r\n");
    if (chmod(path.c_str(), 0200) != 0) return 11;
    LineReader reader;
    if (reader.Open(path)) return 12;
    return reader.error() == EACCES ? 0 : 13;
  });
  EXPECT_EQ(status, 0);
}

#endif  // _WIN32

TEST_F(LineReaderTest, OpenOnOpenReaderSwitchesFilesAndReleasesTheFirst) {
  const std::string first = Write("first\n");
  const std::string second = dir_.File("second.gcode");
  test::WriteBytes(second, "second\n");
  LineReader reader;
  ASSERT_TRUE(reader.Open(first));
  EXPECT_EQ(reader.ReadLine(), "first");
  ASSERT_TRUE(reader.Open(second));
  EXPECT_EQ(ReadAll(reader), Lines{"second"});
  LineReader other;
  EXPECT_TRUE(other.Open(first)) << DescribeFileError(other.error());
}

#ifdef _WIN32
TEST_F(LineReaderTest, AttachedDescriptorIsReadButNotClosed) {
  int pipe_fds[2];
  ASSERT_EQ(_pipe(pipe_fds, 4096, _O_BINARY), 0);
  const std::string input = "G1 X1\r\nG1 X2\n";
  ASSERT_EQ(_write(pipe_fds[1], input.data(), static_cast<unsigned>(input.size())),
            static_cast<int>(input.size()));
  _close(pipe_fds[1]);
  {
    LineReader reader(3);
    reader.AttachDescriptor(pipe_fds[0]);
    EXPECT_EQ(ReadAll(reader), (Lines{"G1 X1", "G1 X2"}));  // the closed pipe ends the input
    reader.Close();
  }
  EXPECT_NE(_get_osfhandle(pipe_fds[0]), -1) << "the reader closed a descriptor it does not own";
  _close(pipe_fds[0]);
}

TEST_F(LineReaderTest, FailedReadEndsTheFileAndIsRemembered) {
  const int write_only =
      _open(dir_.File("w.gcode").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(write_only, 0);
  LineReader reader;
  reader.AttachDescriptor(write_only);  // ReadFile on a write-only handle: access denied
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.error(), EACCES);
  _close(write_only);
}
#else
TEST_F(LineReaderTest, AttachedDescriptorIsReadButNotClosed) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const std::string input = "G1 X1\r\nG1 X2\n";
  ASSERT_EQ(write(pipe_fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(pipe_fds[1]);
  {
    LineReader reader(3);
    reader.AttachDescriptor(pipe_fds[0]);
    EXPECT_EQ(ReadAll(reader), (Lines{"G1 X1", "G1 X2"}));
    reader.Close();
  }
  EXPECT_EQ(fcntl(pipe_fds[0], F_GETFD), 0) << "the reader closed a descriptor it does not own";
  close(pipe_fds[0]);
}

TEST_F(LineReaderTest, FailedReadEndsTheFileAndIsRemembered) {
  const int folder_fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder_fd, 0);
  LineReader reader;
  reader.AttachDescriptor(folder_fd);  // read() on a folder fails with EISDIR
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.error(), EISDIR);
  close(folder_fd);
}

// A read that fails after some blocks ends the file there, with that read's
// error, also when the failing read is the thread's read ahead. The failure:
// /proc/self/mem reads this process's memory as a regular file, and a mapping
// two pages long of a file one page long reads the first page and then fails
// with EIO, the second page lying past the end of the file.
TEST_F(LineReaderTest, ReadFailingAfterSomeBlocksEndsTheFileThere) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::string text;
  for (int i = 0; text.size() < page; ++i) text += "G1 X" + std::to_string(i) + " Y\xC3\xA9\r\n";
  text.resize(page);  // the last line and perhaps a character cut by the failure
  const std::string path = Write(text);
  const Lines expected = ReadFileLines(path, kDefault);
  const int file = open(path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  void* mapped = mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, file, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const int memory = open("/proc/self/mem", O_RDONLY);
  ASSERT_GE(memory, 0);
  const auto at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(mapped));
  for (const std::size_t block_size : {std::size_t{100}, std::size_t{1024}, page}) {
    for (const ReadAhead read_ahead : {ReadAhead::kLargeBlocks, ReadAhead::kAnyBlock}) {
      ASSERT_EQ(lseek(memory, at, SEEK_SET), at);
      LineReader reader(block_size, read_ahead);
      reader.AttachDescriptor(memory);
      EXPECT_EQ(ReadAll(reader), expected) << block_size;
      EXPECT_EQ(reader.error(), EIO) << block_size;
      EXPECT_TRUE(reader.AtEnd());
    }
  }
  close(memory);
  munmap(mapped, 2 * page);
  close(file);
}

#endif  // _WIN32

#ifndef _WIN32
// TextLines from a pipe holding `bytes`: read only as far as asked, block by block.
Lines TextPipeLines(std::string_view bytes, std::size_t block_size) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The cases are far smaller than a pipe's buffer: written whole before the reading.
  EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  LineReader reader(block_size);
  reader.AttachDescriptor(fds[0]);
  Lines lines = TextLines(reader);
  reader.Close();
  close(fds[0]);
  return lines;
}
#endif

struct Utf8RunCase {
  const char* name;
  std::string line;      // as written
  std::string expected;  // as ReadLine gives it
};

// A line whose bytes >= 0x80 are well-formed UTF-8 needs no repair, so the
// runs hand it out; a line the repair changes still stops a run and comes
// through ReadLine. Each case's line is first, second and last of a run, once
// after LF and once after CR LF, behind a first line of every length from 3
// to 3 + the block size, so that it meets the end of a read block at each of
// its bytes, at every block size from 1 to 61 (and the real one, behind every
// length up to 66), from a file and from a pipe.
TEST_F(LineReaderTest, Utf8LinesInTheRunsAtEveryBlockEdge) {
  const std::string same;  // expected: the line as written
  const std::vector<Utf8RunCase> cases = {
      {"TwoByteInComment", "G1 X1 (Fr\xC3\xA4sen \xC3\x98" "6)", same},
      {"FourByte", "(\xF0\x9F\x98\x80)", same},
      {"ThreeByteFirst", "\xE2\x82\xAC G1", same},
      {"TwoByteLast", "(a\xC3\xA4", same},
      {"Largest", "\xF4\x8F\xBF\xBF", same},
      {"SmallestThreeAndFourByte", "\xE0\xA0\x80\xF0\x90\x80\x80", same},
      {"Surrogate", "(\xED\xA0\x80)", "(" + kFffd + kFffd + kFffd + ")"},
      {"OverlongTwoByte", "\xC1\xBF", kFffd + kFffd},
      {"OverlongThreeByte", "\xE0\x9F\xBF", kFffd + kFffd + kFffd},
      {"AboveMaximum", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"StartByteBeyondMaximum", "\xF5\x80", kFffd + kFffd},
      {"StrayContinuation", "(\x80)", "(?)"},
      {"StrayF8", "\xF8", "?"},
      {"CutByTerminator", "(\xE2\x82", "(" + kFffd},
      {"WellFormedThenCut", "\xC3\xA4\xC3", "\xC3\xA4" + kFffd},
  };
  for (const Utf8RunCase& c : cases) {
    const std::string& expected = c.expected.empty() ? c.line : c.expected;
    for (std::size_t first = 3; first <= 66; ++first) {
      SCOPED_TRACE(std::string(c.name) + ", first line of " + std::to_string(first) + " bytes");
      const std::string first_line = "G1" + std::string(first - 2, '0');
      const std::string input =
          first_line + "\n" + c.line + "\r\nG1 Y2\n" + c.line + "\n" + c.line + "\n";
      const Lines lines = {first_line, expected, "G1 Y2", expected, expected};
      const std::string path = Write(input);
      for (std::size_t block = 1; block <= 62; ++block) {
        const std::size_t block_size = block == 62 ? kDefault : block;
        if (block_size < first - 3) continue;  // its edge met the line at a shorter first line
        std::size_t by_read_line = 0;
        ASSERT_EQ(TextFileLines(path, block_size, &by_read_line), lines) << block_size;
        ASSERT_EQ(TakeFileLines(path, block_size, 2), lines) << block_size;
        ASSERT_EQ(CopyFileLines(path, block_size, 4096), JoinedWithCrLf(lines)) << block_size;
#ifndef _WIN32
        ASSERT_EQ(TextPipeLines(input, block_size), lines) << block_size;
#endif
        if (block_size != kDefault) continue;
        // The first line is read before any run; then only the lines to repair.
        EXPECT_EQ(by_read_line, c.expected.empty() ? 1u : 4u);
      }
    }
  }
}

// Random bytes rich in terminators and UTF-8 edge bytes: whatever the block
// size, the lines agree, each is well-formed UTF-8 free of terminator bytes,
// and there is exactly one line per terminator (plus a last unterminated one).
TEST_F(LineReaderTest, RandomBytesGiveWellFormedLinesIndependentOfBlockSize) {
  const unsigned char alphabet[] = {'G',  '1',  ' ',  'X',  '\r', '\n', 0x00, 0x80, 0x8F,
                                    0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xC3, 0xDF, 0xE0,
                                    0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  for (int round = 0; round < 40; ++round) {
    std::string input(std::size_t{500} + static_cast<std::size_t>(round) * 37, '\0');
    for (char& c : input) c = static_cast<char>(alphabet[pick(random)]);
    std::size_t terminators = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '\n' || input[i] == '\0') ++terminators;
      if (input[i] == '\r') {
        ++terminators;
        if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
      }
    }
    const char last = input.back();
    const bool unterminated_tail = last != '\n' && last != '\r' && last != '\0';
    const std::string path = Write(input);
    const Lines reference = ReadFileLines(path, kDefault);
    EXPECT_EQ(reference.size(), terminators + (unterminated_tail ? 1 : 0));
    for (const std::string& line : reference) {
      EXPECT_TRUE(IsWellFormedUtf8(line)) << testing::PrintToString(line);
      EXPECT_FALSE(HasTerminatorByte(line));
    }
    for (std::size_t block_size : {1u, 2u, 3u, 5u, 16u, 17u}) {
      ASSERT_EQ(ReadFileLines(path, block_size), reference) << "round " << round;
      // Pieces of a line end in no character and at no terminator, whatever
      // the bytes at a block's end.
      std::size_t pieces = 0;
      ASSERT_EQ(PieceFileLines(path, block_size, ReadAhead::kLargeBlocks, pieces), reference)
          << "round " << round << ", block " << block_size;
    }
    ASSERT_EQ(ReadFileLines(path, 17, ReadAhead::kAnyBlock), reference) << "round " << round;
    for (std::size_t block_size : {std::size_t{3}, std::size_t{17}, kDefault}) {
      for (std::size_t room : {18u, 33u, 66u, 67u, 4096u}) {
        ASSERT_EQ(CopyFileLines(path, block_size, room), JoinedWithCrLf(reference))
            << "round " << round << ", block " << block_size << ", room " << room;
      }
      for (std::size_t capacity : {1u, 5u, 256u}) {
        ASSERT_EQ(TakeFileLines(path, block_size, capacity), reference)
            << "round " << round << ", block " << block_size << ", capacity " << capacity;
      }
      ASSERT_EQ(TextFileLines(path, block_size), reference)
          << "round " << round << ", block " << block_size;
    }
  }
}

// Random lines mostly of well-formed UTF-8 (the characters at the edges of
// each length, and the surrogates' neighbours), with now and then a piece
// the repair changes, behind every kind of terminator: the runs must hand out
// exactly ReadLine's lines, at every block size from 1 to 61 and the real one.
TEST_F(LineReaderTest, RandomUtf8LinesComeThroughTheRunsAsReadLineGivesThem) {
  const std::vector<std::string> pieces = {
      "G1 X1 ", "(", ")", ";", " ", "\xC2\x80", "\xDF\xBF", "\xC3\xA4", "\xE0\xA0\x80",
      "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF", "\xE2\x82\xAC", "\xF0\x90\x80\x80",
      "\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80"};
  const std::vector<std::string> broken = {"\xC3", "\x80", "\xED\xA0\x80", "\xF4\x90", "\xC0\xAF",
                                           "\xE2\x82", "\xF8", "\xF0\x9F\x98"};
  const std::vector<std::string> terminators = {"\n", "\r\n", "\r", std::string(1, '\0')};
  std::mt19937 random(20261213);
  const auto pick = [&random](const std::vector<std::string>& from) -> const std::string& {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  for (int round = 0; round < 8; ++round) {
    std::string input;
    for (int line = 0; line < 60; ++line) {
      const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 12)(random);
      for (std::size_t i = 0; i < length; ++i) {
        input += std::uniform_int_distribution<int>(0, 30)(random) == 0 ? pick(broken)
                                                                          : pick(pieces);
      }
      input += pick(terminators);
    }
    const std::string path = Write(input);
    const Lines reference = ReadFileLines(path, kDefault);
    for (std::size_t block = 1; block <= 62; ++block) {
      const std::size_t block_size = block == 62 ? kDefault : block;
      ASSERT_EQ(TextFileLines(path, block_size), reference) << "round " << round << ", " << block;
      ASSERT_EQ(TakeFileLines(path, block_size, 5), reference) << "round " << round << ", " << block;
      ASSERT_EQ(CopyFileLines(path, block_size, 300), JoinedWithCrLf(reference))
          << "round " << round << ", block " << block;
    }
  }
}

// The corpus holds real files with mixed terminators, Latin-1 bytes and very
// long lines. A tiny read-ahead must agree with the default one, and a
// well-formed file must come back as its bytes with terminators made CR LF.
class LineReaderCorpusTest : public ::testing::TestWithParam<test_corpus::GcodeSample> {};

TEST_P(LineReaderCorpusTest, ReadsTheSameAtEveryBlockSize) {
  if (GetParam().missing) GTEST_SKIP() << test_corpus::NoCorpusMessage();
  // A private copy: the reader holds its file exclusively, and other tests
  // (and other programs) read the shared corpus files at the same time.
  TempDir dir;
  const std::string path = dir.File("corpus.gcode");
  test::WriteBytes(path, GetParam().Bytes());
  const Lines lines = ReadFileLines(path, kDefault);
  EXPECT_EQ(ReadFileLines(path, 3), lines);
  EXPECT_EQ(ReadFileLines(path, 4096, ReadAhead::kAnyBlock), lines);
  EXPECT_EQ(CopyFileLines(path, kDefault, 64 * 1024), JoinedWithCrLf(lines));
  EXPECT_EQ(CopyFileLines(path, 61, 97), JoinedWithCrLf(lines));
  EXPECT_EQ(TakeFileLines(path, kDefault, 256), lines);
  EXPECT_EQ(TakeFileLines(path, 61, 3), lines);
  EXPECT_EQ(TextFileLines(path, kDefault), lines);
  EXPECT_EQ(TextFileLines(path, 61), lines);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_TRUE(IsWellFormedUtf8(line));
    EXPECT_FALSE(HasTerminatorByte(line));
    joined += line + "\r\n";
  }
  const std::string input = test::ReadBytes(path);
  if (!IsWellFormedUtf8(input)) return;
  std::string normalized;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    normalized += (c == '\r' || c == '\n' || c == '\0') ? std::string("\r\n") : std::string(1, c);
  }
  if (!input.empty() && !HasTerminatorByte(input.substr(input.size() - 1))) normalized += "\r\n";
  EXPECT_EQ(joined, normalized);
}

INSTANTIATE_TEST_SUITE_P(SharedCorpus, LineReaderCorpusTest,
                         ::testing::ValuesIn(test_corpus::CorpusSamples()),
                         test_corpus::SampleName);
INSTANTIATE_TEST_SUITE_P(GeneratedStandIns, LineReaderCorpusTest,
                         ::testing::ValuesIn(test_corpus::StandInSamples()),
                         test_corpus::SampleName);

}  // namespace
}  // namespace tessaro
