#pragma once

// Where a run's input comes from in the tests: a file, or a pipe. A pipe
// filled before the run (and closed) gives the reader what a file gives, so
// its batches end where a file's do but without reading ahead; a pipe that a
// thread fills piece by piece, as `cat file |` does, gives the bytes as they
// come, and the reader finds lines cut wherever a piece ends.

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "test_files.h"
#include "textfile/line_reader.h"

namespace tessaro::testing {

enum class Source { kFile, kFilledPipe, kPipeInPieces };

inline const char* SourceName(Source source) {
  return source == Source::kFile         ? "file"
         : source == Source::kFilledPipe ? "pipe filled before the run"
                                         : "pipe written in pieces";
}

#ifndef _WIN32
// A pipe that gets `bytes`, all at once or from a thread of its own, kPiece
// bytes per write. The reader's end stays open until the feed is destroyed;
// a run that stops early makes the writes still to come fail (EPIPE).
class PipeFeed {
 public:
  PipeFeed(std::string bytes, Source how) : bytes_(std::move(bytes)) {
    std::signal(SIGPIPE, SIG_IGN);  // a write to a closed pipe fails instead
    if (::pipe(fds_) != 0) std::abort();
    if (how == Source::kFilledPipe &&
        ::fcntl(fds_[1], F_SETPIPE_SZ, static_cast<int>(bytes_.size())) >= static_cast<int>(bytes_.size())) {
      Write();
      return;
    }
    writer_ = std::thread([this] { Write(); });
  }
  ~PipeFeed() {
    ::close(fds_[0]);
    if (writer_.joinable()) writer_.join();
  }
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;
  int read_end() const { return fds_[0]; }

 private:
  void Write() {
    // An odd size: the pieces end at every place in a line in turn.
    constexpr std::size_t kPiece = 997;
    for (std::size_t at = 0; at < bytes_.size();) {
      const ssize_t wrote = ::write(fds_[1], bytes_.data() + at, std::min(kPiece, bytes_.size() - at));
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    ::close(fds_[1]);
  }

  std::string bytes_;
  int fds_[2];
  std::thread writer_;
};

// The sources a test can use here: the pipes need POSIX pipes' EPIPE.
inline const Source kAllSources[] = {Source::kFile, Source::kFilledPipe, Source::kPipeInPieces};
#else
class PipeFeed {};  // never made: no pipes here
inline const Source kAllSources[] = {Source::kFile};
#endif

// A run's input: `program` given to `reader` from `source` (for a file,
// written to `path` first), the pipe's feed kept for as long as it lives,
// which must be until the reader is closed.
class TestInput {
 public:
  TestInput(LineReader& reader, Source source, const std::string& program,
            const std::string& path) {
#ifndef _WIN32
    if (source != Source::kFile) {
      feed_ = std::make_unique<PipeFeed>(program, source);
      reader.AttachDescriptor(feed_->read_end());
      return;
    }
#endif
    (void)source;
    WriteFile(path, program);
    opened_ = reader.Open(path);
  }
  bool opened() const { return opened_; }

 private:
  std::unique_ptr<PipeFeed> feed_;
  bool opened_ = true;
};

}  // namespace tessaro::testing
