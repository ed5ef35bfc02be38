// gcode_generator: writes a deterministic G-code file of a given size, for
// the benchmarks and the tests that compare code paths.
//
//   gcode_generator SIZE_BYTES SEED [--crlf] [KIND] [-o PATH]
//
// Six kinds of file (bench/mix_kinds.h): by default the mix of every kind of
// line (gcode_mix.h); --arcs the arc-heavy mix whose arcs all agree with their
// centres (gcode_mix.h); --slicer 3D-printer slicer output (slicer_mix.h);
// --cam the output of a CNC CAM post-processor, with six-place numbers and
// UTF-8 comments (cam_mix.h); --cam-comments CAM output in the manner of five
// posts, with German comments on about 2% of lines, as counted in real CAM
// files (cam_comments_mix.h); --big-arcs arcs of up to 60 mm radius, CNC and
// printer arcs, R-form arcs and helical ramps, all agreeing with their centres
// (big_arc_mix.h). The same SIZE_BYTES, SEED, kind and line-end choice give
// the same bytes on every machine. The output stops at the first line end at
// or after SIZE_BYTES; LF line ends unless --crlf.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "bench/mix_kinds.h"

namespace {

int Usage() {
  std::fputs(
      "usage: gcode_generator SIZE_BYTES SEED [--crlf]\n"
      "         [--arcs | --slicer | --cam | --cam-comments | --big-arcs] [-o PATH]\n",
      stderr);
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
  bool crlf = false;
  tessaro::bench::MixKind kind = tessaro::bench::MixKind::kMix;
  const char* path = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crlf") == 0) {
      crlf = true;
    } else if (const std::optional<tessaro::bench::MixKind> named =
                   tessaro::bench::MixKindOf(argv[i])) {
      kind = *named;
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
  tessaro::bench::MixLines lines(kind, seed);
  std::string block;
  unsigned long long written = 0;
  const std::string_view eol = crlf ? "\r\n" : "\n";
  while (written < size) {
    const unsigned long long left = size - written;
    lines.Append(block, left < 65536 ? static_cast<std::size_t>(left) : 65536, eol);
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
