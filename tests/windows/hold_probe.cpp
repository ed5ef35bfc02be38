// A second process for the hold tests: Windows has no fork(), so the tests
// start this program to try an open of their file from elsewhere.
//   hold_probe reader PATH   exit 0: refused as in use, 1: opened, 2: other error
//   hold_probe writer PATH   the same with a writer (which would empty the file)
//   hold_probe hold PATH     holds PATH with a reader, prints "held", and keeps
//                            it until standard input ends

#include <cstdio>
#include <cstring>
#include <string>

#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) return 3;
  const std::string path = argv[2];
  tessaro::FileError error = 0;
  if (std::strcmp(argv[1], "reader") == 0 || std::strcmp(argv[1], "hold") == 0) {
    tessaro::LineReader reader;
    if (!reader.Open(path)) error = reader.error();
    if (std::strcmp(argv[1], "hold") == 0) {
      if (error != 0) return 2;
      std::puts("held");
      std::fflush(stdout);
      while (std::getchar() != EOF) {
      }
      return 0;
    }
  } else if (std::strcmp(argv[1], "writer") == 0) {
    tessaro::LineWriter writer;
    if (!writer.Create(path)) error = writer.error();
  } else {
    return 3;
  }
  return error == tessaro::kFileInUse ? 0 : error == 0 ? 1 : 2;
}
