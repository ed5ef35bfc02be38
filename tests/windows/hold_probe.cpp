// A second process for the hold tests: Windows has no fork(), so the tests
// start this program to try an open of their file from elsewhere.
//   hold_probe reader PATH        exit 0: refused as in use, 1: opened, 2: other error
//   hold_probe writer PATH        the same with a writer (which would empty the file)
//   hold_probe hold PATH          holds PATH with a reader, prints "held", and keeps
//                                 it until standard input ends
//   hold_probe hold-writer PATH   the same with a writer: PATH is emptied, then
//                                 "M5" and CR LF are written to it and flushed

#include <cstdio>
#include <cstring>
#include <string>

#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace {

// Prints "held" and waits for the end of standard input.
int HoldUntilStdinEnds() {
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 3;
  const std::string mode = argv[1];
  const std::string path = argv[2];
  tessaro::FileError error = 0;
  if (mode == "reader" || mode == "hold") {
    tessaro::LineReader reader;
    if (!reader.Open(path)) error = reader.error();
    if (mode == "hold") return error != 0 ? 2 : HoldUntilStdinEnds();
  } else if (mode == "writer" || mode == "hold-writer") {
    tessaro::LineWriter writer;
    if (!writer.Create(path)) error = writer.error();
    if (mode == "hold-writer") {
      if (error != 0) return 2;
      writer.WriteLine("M5");
      return writer.Sync() ? HoldUntilStdinEnds() : 2;
    }
  } else {
    return 3;
  }
  return error == tessaro::kFileInUse ? 0 : error == 0 ? 1 : 2;
}
