#pragma once

// The kinds of file gcode_generator writes, named by their options, and one
// source of lines for whichever kind is asked for. Shared by the generator
// and the tests of the mixes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bench/big_arc_mix.h"
#include "bench/cam_comments_mix.h"
#include "bench/cam_mix.h"
#include "bench/gcode_mix.h"
#include "bench/slicer_mix.h"

namespace tessaro::bench {

enum class MixKind { kMix, kArcs, kSlicer, kCam, kCamComments, kBigArcs };

// The generator's option for each kind but the default mix.
struct MixKindOption {
  std::string_view option;
  MixKind kind;
};
inline constexpr MixKindOption kMixKindOptions[] = {
    {"--arcs", MixKind::kArcs},
    {"--slicer", MixKind::kSlicer},
    {"--cam", MixKind::kCam},
    {"--cam-comments", MixKind::kCamComments},
    {"--big-arcs", MixKind::kBigArcs},
};

// The kind an option names, or nothing when it names none.
inline std::optional<MixKind> MixKindOf(std::string_view option) {
  for (const MixKindOption& entry : kMixKindOptions) {
    if (entry.option == option) return entry.kind;
  }
  return std::nullopt;
}

// The lines of one kind, `size` bytes at a time; each call goes on where the
// last one stopped, so the bytes do not depend on how the size is split.
class MixLines {
 public:
  MixLines(MixKind kind, std::uint64_t seed)
      : kind_(kind), random_(seed), slicer_(seed), cam_(seed), cam_comments_(seed),
        big_arcs_(seed) {
    if (kind == MixKind::kArcs) walk_.x = walk_.y = 150000;
  }

  // Appends whole lines, each ended by `eol`, until `out` has grown by at
  // least `size` bytes.
  void Append(std::string& out, std::size_t size, std::string_view eol) {
    switch (kind_) {
      case MixKind::kMix:
        AppendMixedLines(out, size, random_, walk_, eol);
        return;
      case MixKind::kArcs:
        if (!started_) {  // the header counts towards the size, but at least one line follows it
          const std::size_t before = out.size();
          AppendWithEol(out, kArcHeavyHeader, eol);
          size = out.size() - before < size ? size - (out.size() - before) : 1;
          started_ = true;
        }
        AppendArcHeavyLines(out, size, random_, walk_, eol);
        return;
      case MixKind::kSlicer:
        slicer_.Append(out, size, eol);
        return;
      case MixKind::kCam:
        cam_.Append(out, size, eol);
        return;
      case MixKind::kCamComments:
        cam_comments_.Append(out, size, eol);
        return;
      case MixKind::kBigArcs:
        big_arcs_.Append(out, size, eol);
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

  MixKind kind_;
  Random random_;
  Walk walk_;
  SlicerMix slicer_;
  CamMix cam_;
  CamCommentsMix cam_comments_;
  BigArcMix big_arcs_;
  bool started_ = false;
};

}  // namespace tessaro::bench
