// ReplacedOutput: the file at the path changes only at Commit, and only to
// the complete new file; everything else leaves the folder as it was. Every
// case runs with the unnamed new file (O_TMPFILE) and with the named one that
// filesystems without it get.

#include "platform/replaced_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_files.h"
#include "textfile/line_reader.h"
#include "platform/system_file.h"

namespace tessaro {
namespace {

using testing::ReadFile;
using testing::FilesIn;
using testing::TempDir;
using testing::WriteFile;

// Keeps only the permission bits: the 07777 mask drops the file-type bits of st_mode. If stat
// fails, the zero-initialized status makes the result 0.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Each test that loops over kKinds runs its cases once with the unnamed new file and once with the
// named one.
struct Kind {
  const char* name;
  bool unnamed;
};
const Kind kKinds[] = {{"unnamed new file", true}, {"named new file", false}};

OutputOpenOptions OptionsFor(const Kind& kind) {
  OutputOpenOptions options;
  options.unnamed = kind.unnamed;
  return options;
}

// Its ASSERT ends only this helper when WriteAll reports an error, not the calling test. WriteAll
// gives 0 on success and an errno value otherwise, such as ENOSPC for /dev/full below.
void Write(const ReplacedOutput& output, const std::string& bytes) {
  ASSERT_EQ(WriteAll(output.fd(), bytes.data(), bytes.size()), 0);
}

// What is at the path and in the folder, before the run, after a run that
// ends without Commit, and after one that commits.
struct Replacement {
  // This label is joined with the kind's name in the trace. path and file differ only in the
  // symlink cases, where the bytes land in the link's target.
  std::string name;
  std::function<void(const TempDir&)> prepare;  // makes what is there before the run
  std::string path;                             // the output's path, in the folder
  std::string file;                             // where the bytes end up
};

TEST(ReplacedOutput, TheOldFileChangesOnlyAtCommit) {
  const std::vector<Replacement> cases = {
      {"no file yet", [](const TempDir&) {}, "out.nc", "out.nc"},
      {"an existing file", [](const TempDir& d) { WriteFile(d / "out.nc", "old\n"); }, "out.nc",
       "out.nc"},
      {"a symlink to a file",
       [](const TempDir& d) {
         WriteFile(d / "target.nc", "old\n");
         // The relative target resolves against the link's own folder, so both names stay inside
         // the temporary folder.
         std::filesystem::create_symlink("target.nc", d / "out.nc");
       },
       "out.nc", "target.nc"},
      {"a symlink that points nowhere yet",
       [](const TempDir& d) { std::filesystem::create_symlink("target.nc", d / "out.nc"); },
       "out.nc", "target.nc"},
  };
  for (const Kind& kind : kKinds) {
    for (const Replacement& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      TempDir dir;
      c.prepare(dir);
      const std::vector<std::string> before = FilesIn(dir);
      // This is checked on the target, so for the dangling symlink it is false and the target only
      // appears after Commit.
      const bool existed = testing::Exists(dir / c.file);
      {
        // It is destroyed at the end of this block without Commit, which must leave no trace in
        // the folder.
        ReplacedOutput abandoned;
        ASSERT_EQ(abandoned.Open(dir / c.path, OptionsFor(kind)), 0);
        Write(abandoned, "new but incomplete\n");
      }
      EXPECT_EQ(FilesIn(dir), before) << "a run without Commit left the folder changed";
      if (existed) {
        EXPECT_EQ(ReadFile(dir / c.file), "old\n");
      }

      ReplacedOutput output;
      ASSERT_EQ(output.Open(dir / c.path, OptionsFor(kind)), 0);
      Write(output, "new\n");
      if (existed) {
        EXPECT_EQ(ReadFile(dir / c.file), "old\n") << "changed before Commit";
      }
      ASSERT_EQ(output.Commit(), 0);
      EXPECT_EQ(ReadFile(dir / c.file), "new\n");
      // Commit writes through the link into its target. The link itself must stay a link rather
      // than be replaced by a regular file.
      if (c.path != c.file) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir / c.path));
      }
      std::vector<std::string> after = before;
      if (!existed) after.push_back(c.file);
      // The expected listing is before plus the newly created target. Sorting assumes FilesIn
      // lists names in sorted order.
      std::sort(after.begin(), after.end());
      EXPECT_EQ(FilesIn(dir), after) << "Commit left a second file";
    }
  }
}

TEST(ReplacedOutput, TheNewFileTakesTheOldModeOrThatOfAnyNewFile) {
  // A fixed umask makes the mode of a brand-new file predictable. The caller's umask is put back
  // at the end.
  const mode_t mask = ::umask(022);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    // None of these modes equals 0666 less the umask, 0644. For example 0604 can only come back if
    // the old file's mode was copied.
    for (const mode_t mode : {0600u, 0640u, 0755u, 0604u}) {
      // The same file is rewritten and re-moded on each round, over what the previous Commit left.
      WriteFile(dir / "out.nc", "old\n");
      ::chmod((dir / "out.nc").c_str(), mode);
      ReplacedOutput output;
      ASSERT_EQ(output.Open(dir / "out.nc", OptionsFor(kind)), 0);
      ASSERT_EQ(output.Commit(), 0);
      EXPECT_EQ(ModeOf(dir / "out.nc"), mode);
    }
    ReplacedOutput output;
    ASSERT_EQ(output.Open(dir / "new.nc", OptionsFor(kind)), 0);
    ASSERT_EQ(output.Commit(), 0);
    EXPECT_EQ(ModeOf(dir / "new.nc"), 0644u) << "0666 less the umask 022";
  }
  ::umask(mask);
}

// As root the new file can be given any owner: it must get the old one's.
TEST(ReplacedOutput, TheNewFileKeepsTheOldOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file another user's";
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    WriteFile(dir / "out.nc", "old\n");
    // The owner and group are set to ones other than root's, so matching them afterwards shows
    // they were copied rather than inherited from the process.
    ASSERT_EQ(::chown((dir / "out.nc").c_str(), 65534, 100), 0);
    ReplacedOutput output;
    ASSERT_EQ(output.Open(dir / "out.nc", OptionsFor(kind)), 0);
    ASSERT_EQ(output.Commit(), 0);
    struct stat status {};
    ASSERT_EQ(::stat((dir / "out.nc").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 100u);
  }
}

TEST(ReplacedOutput, FilesItMayNotReplaceAreRefusedUntouched) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> prepare;
    std::string path;
    FileError error;
  };
  const std::vector<Case> cases = {
      {"mode 444 (refused even as root)",
       [](const TempDir& d) {
         WriteFile(d / "out.nc", "old\n");
         ::chmod((d / "out.nc").c_str(), 0444);
       },
       "out.nc", kReadOnlyFile},
      {"a second name (hard link)",
       [](const TempDir& d) {
         WriteFile(d / "out.nc", "old\n");
         std::filesystem::create_hard_link(d / "out.nc", d / "other.nc");
       },
       "out.nc", kOtherNames},
      {"a folder", [](const TempDir& d) { std::filesystem::create_directory(d / "out.nc"); },
       "out.nc", EISDIR},
      {"a missing folder", [](const TempDir&) {}, "no/out.nc", ENOENT},
  };
  for (const Kind& kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      TempDir dir;
      c.prepare(dir);
      const std::vector<std::string> before = FilesIn(dir);
      ReplacedOutput output;
      // Open reports either a project code (kReadOnlyFile, kOtherNames) or a plain errno value,
      // and leaves fd at -1 on refusal.
      EXPECT_EQ(output.Open(dir / c.path, OptionsFor(kind)), c.error);
      EXPECT_EQ(output.fd(), -1);
      EXPECT_EQ(FilesIn(dir), before);
      // Only the cases that leave a regular file at the path have contents to check. The folder
      // and missing-folder cases have none.
      if (std::filesystem::is_regular_file(dir / c.path)) {
        EXPECT_EQ(ReadFile(dir / c.path), "old\n");
      }
    }
  }
}

// A file another run reads is neither replaced nor emptied.
TEST(ReplacedOutput, AFileHeldElsewhereIsInUse) {
  TempDir dir;
  WriteFile(dir / "out.nc", "old\n");
  LineReader holder;
  // The open LineReader is what makes the file count as in use for the first Open.
  ASSERT_TRUE(holder.Open(dir / "out.nc"));
  ReplacedOutput output;
  EXPECT_EQ(output.Open(dir / "out.nc"), kFileInUse);
  OutputOpenOptions held_by_caller;
  held_by_caller.hold_existing = false;
  // The same object opens again after its refused first Open. With hold_existing off it succeeds,
  // yet without Commit the old bytes remain.
  EXPECT_EQ(output.Open(dir / "out.nc", held_by_caller), 0) << "--in-place holds it itself";
  EXPECT_EQ(ReadFile(dir / "out.nc"), "old\n");
}

// What is no regular file is written as it is, like standard output.
TEST(ReplacedOutput, NonRegularFilesAreWrittenDirectly) {
  {
    ReplacedOutput output;
    ASSERT_EQ(output.Open("/dev/null"), 0);
    Write(output, "gone\n");
    EXPECT_EQ(output.Commit(), 0);
  }
  {
    ReplacedOutput output;
    ASSERT_EQ(output.Open("/dev/full"), 0);
    // ENOSPC from /dev/full shows that the fd is the device itself, not a new file beside it.
    EXPECT_EQ(WriteAll(output.fd(), "x", 1), ENOSPC);
  }
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing blocks until a reader opens it, so the reader must already be
  // running in another thread.
  std::thread reader([&] { received = ReadFile(dir / "fifo"); });
  {
    ReplacedOutput output;
    ASSERT_EQ(output.Open(dir / "fifo"), 0);  // waits for the reader, as a shell would
    Write(output, "through the fifo\n");
    EXPECT_EQ(output.Commit(), 0);
  }
  reader.join();
  EXPECT_EQ(received, "through the fifo\n");
  // Only the FIFO remains: writing to it created no new file in the folder.
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"fifo"});
}

}  // namespace
}  // namespace tessaro
