// gcode_generator: writes a deterministic mixed G-code file of a given size,
// for the benchmarks and the tests that compare code paths.
//
//   gcode_generator SIZE_BYTES SEED [--crlf] [--arcs] [-o PATH]
//
// The mix is described in gcode_mix.h; --arcs writes the arc-heavy mix. The same SIZE_BYTES, SEED and line-end
// choice give the same bytes on every machine. The output stops at the first
// line end at or after SIZE_BYTES; LF line ends unless --crlf.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/gcode_mix.h"

namespace {

int Usage() {
  std::fputs("usage: gcode_generator SIZE_BYTES SEED [--crlf] [--arcs] [-o PATH]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  char* end = nullptr;
  const unsigned long long size = std::strtoull(argv[1], &end, 10);
  if (*end != '\0') return Usage();
  const unsigned long long seed = std::strtoull(argv[2], &end, 10);
  if (*end != '\0') return Usage();
  bool crlf = false, arcs = false;
  const char* path = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crlf") == 0) {
      crlf = true;
    } else if (std::strcmp(argv[i], "--arcs") == 0) {
      arcs = true;
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else {
      return Usage();
    }
  }
  std::FILE* file = path == nullptr ? stdout : std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    return 1;
  }
  tessaro::bench::Random random(seed);
  tessaro::bench::Walk walk;
  std::string block;
  unsigned long long written = 0;
  const std::string_view eol = crlf ? "\r\n" : "\n";
  if (arcs) {
    walk.x = walk.y = 150000;
    for (char c : tessaro::bench::kArcHeavyHeader) {
      if (c == '\n') {
        block.append(eol);
      } else {
        block.push_back(c);
      }
    }
  }
  while (written < size) {
    const unsigned long long done = written + block.size();
    const unsigned long long left = done < size ? size - done : 1;
    const std::size_t chunk = left < 65536 ? static_cast<std::size_t>(left) : 65536;
    if (arcs) {
      tessaro::bench::AppendArcHeavyLines(block, chunk, random, walk, eol);
    } else {
      tessaro::bench::AppendMixedLines(block, chunk, random, walk, eol);
    }
    if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
      std::perror("write");
      return 1;
    }
    written += block.size();
    block.clear();
  }
  if (file != stdout ? std::fclose(file) != 0 : std::fflush(file) != 0) {
    std::perror("close");
    return 1;
  }
  return 0;
}
