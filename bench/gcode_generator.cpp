// gcode_generator: writes a deterministic G-code file of a given size, for
// the benchmarks and the tests that compare code paths.
//
//   gcode_generator SIZE_BYTES SEED [--crlf] [--arcs | --slicer | --cam] [-o PATH]
//
// Four kinds of file: by default the mix of every kind of line (gcode_mix.h);
// --arcs the arc-heavy mix whose arcs all agree with their centres
// (gcode_mix.h); --slicer 3D-printer slicer output (slicer_mix.h); --cam the
// output of a CNC CAM post-processor, with six-place numbers and UTF-8
// comments (cam_mix.h). The same SIZE_BYTES, SEED, kind and line-end choice
// give the same bytes on every machine. The output stops at the first line end
// at or after SIZE_BYTES; LF line ends unless --crlf.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/cam_mix.h"
#include "bench/gcode_mix.h"
#include "bench/slicer_mix.h"

namespace {

int Usage() {
  std::fputs(
      "usage: gcode_generator SIZE_BYTES SEED [--crlf] [--arcs | --slicer | --cam] [-o PATH]\n",
      stderr);
  return 2;
}

enum class Kind { kMix, kArcs, kSlicer, kCam };

// The lines of one kind, `size` bytes at a time; each call goes on where the
// last one stopped.
class Lines {
 public:
  Lines(Kind kind, std::uint64_t seed) : kind_(kind), random_(seed), slicer_(seed), cam_(seed) {
    if (kind == Kind::kArcs) walk_.x = walk_.y = 150000;
  }
  void Append(std::string& out, std::size_t size, std::string_view eol) {
    switch (kind_) {
      case Kind::kMix:
        tessaro::bench::AppendMixedLines(out, size, random_, walk_, eol);
        return;
      case Kind::kArcs:
        if (!started_) {  // the header counts towards the size, but at least one line follows it
          const std::size_t before = out.size();
          AppendWithEol(out, tessaro::bench::kArcHeavyHeader, eol);
          size = out.size() - before < size ? size - (out.size() - before) : 1;
          started_ = true;
        }
        tessaro::bench::AppendArcHeavyLines(out, size, random_, walk_, eol);
        return;
      case Kind::kSlicer:
        slicer_.Append(out, size, eol);
        return;
      case Kind::kCam:
        cam_.Append(out, size, eol);
        return;
    }
  }

 private:
  static void AppendWithEol(std::string& out, std::string_view text, std::string_view eol) {
    for (char c : text) {
      if (c == '\n') {
        out.append(eol);
      } else {
        out.push_back(c);
      }
    }
  }

  Kind kind_;
  tessaro::bench::Random random_;
  tessaro::bench::Walk walk_;
  tessaro::bench::SlicerMix slicer_;
  tessaro::bench::CamMix cam_;
  bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  char* end = nullptr;
  const unsigned long long size = std::strtoull(argv[1], &end, 10);
  if (*end != '\0') return Usage();
  const unsigned long long seed = std::strtoull(argv[2], &end, 10);
  if (*end != '\0') return Usage();
  bool crlf = false;
  Kind kind = Kind::kMix;
  const char* path = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crlf") == 0) {
      crlf = true;
    } else if (std::strcmp(argv[i], "--arcs") == 0) {
      kind = Kind::kArcs;
    } else if (std::strcmp(argv[i], "--slicer") == 0) {
      kind = Kind::kSlicer;
    } else if (std::strcmp(argv[i], "--cam") == 0) {
      kind = Kind::kCam;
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
  Lines lines(kind, seed);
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
