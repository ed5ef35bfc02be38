// The generated G-code the benchmarks time (bench/mix_kinds.h): each kind
// gives the same bytes for the same size, seed and line end however its
// lines are asked for, its text is well-formed UTF-8, and the kinds whose
// arcs all agree with their centres are accepted whole by -l, and (printer
// words aside) by LinuxCNC's interpreter. rs274 parts skip when it is not
// installed (fail when TESSARO_REQUIRE_TOOLS is set).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "bench/mix_kinds.h"
#include "../support/missing_tool.h"
#include "../support/rs274.h"
#include "../support/test_files.h"

namespace tessaro {
namespace {

using bench::MixKind;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteFile;

const std::string kCli = TESSARO_BINARY_DIR "/cli/gcode-tessaro-cli";

struct KindCase {
  const char* option;  // as gcode_generator takes it; "" for the default mix
  MixKind kind;
};

const KindCase kKinds[] = {
    {"", MixKind::kMix},
    {"--arcs", MixKind::kArcs},
    {"--slicer", MixKind::kSlicer},
    {"--cam", MixKind::kCam},
    {"--cam-comments", MixKind::kCamComments},
    {"--big-arcs", MixKind::kBigArcs},
};

// The kinds whose every arc agrees with its centre, so -l takes them whole.
const KindCase kArcKinds[] = {
    {"--arcs", MixKind::kArcs},
    {"--cam-comments", MixKind::kCamComments},
    {"--big-arcs", MixKind::kBigArcs},
};

// What gcode_generator writes for `size` bytes, asking for at most `block`
// bytes at a time as it does (65536).
std::string Generate(MixKind kind, std::uint64_t seed, std::size_t size, std::string_view eol,
                     std::size_t block = 65536) {
  bench::MixLines lines(kind, seed);
  std::string out;
  while (out.size() < size) lines.Append(out, std::min(block, size - out.size()), eol);
  return out;
}

// True when `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing past U+10FFFF, no sequence cut short.
bool WellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += static_cast<std::size_t>(length);
  }
  return true;
}

TEST(MixKindsTest, EveryOptionNamesItsKind) {
  for (const KindCase& c : kKinds) {
    if (*c.option == '\0') continue;
    SCOPED_TRACE(c.option);
    EXPECT_EQ(bench::MixKindOf(c.option), c.kind);
  }
  EXPECT_EQ(bench::MixKindOf("--cam-comment"), std::nullopt);
  EXPECT_EQ(bench::MixKindOf("--crlf"), std::nullopt);
}

// The benchmarks compare runs on files generated anew each time, and the
// generator asks for a block at a time: a kind that kept state per call, or
// drew from a shared random source, would give other bytes.
TEST(MixKindsTest, SameBytesForTheSameSizeSeedAndLineEnd) {
  constexpr std::size_t kSize = 300000;
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.option);
    for (std::string_view eol : {"\n", "\r\n"}) {
      const std::string whole = Generate(c.kind, 42, kSize, eol, kSize);
      EXPECT_EQ(Generate(c.kind, 42, kSize, eol), whole);
      EXPECT_EQ(Generate(c.kind, 42, kSize, eol, 4093), whole);
      EXPECT_NE(Generate(c.kind, 43, kSize, eol), whole);
      // It stops at the first line end at or after the size.
      ASSERT_GE(whole.size(), kSize);
      EXPECT_TRUE(whole.ends_with(eol));
      EXPECT_LT(whole.rfind('\n', whole.size() - 2), kSize);
    }
  }
}

// --crlf changes the line ends and nothing else: its lines are the LF
// file's, every one ended by CR LF.
TEST(MixKindsTest, CrlfWritesTheSameLines) {
  constexpr std::size_t kSize = 200000;
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.option);
    const std::string lf = Generate(c.kind, 7, kSize, "\n");
    const std::string crlf = Generate(c.kind, 7, kSize, "\r\n");
    EXPECT_EQ(lf.find('\r'), std::string::npos);
    std::string stripped;
    for (std::size_t i = 0; i < crlf.size(); ++i) {
      if (crlf[i] == '\n') {
        ASSERT_TRUE(i > 0 && crlf[i - 1] == '\r') << "bare LF at byte " << i;
      }
      if (crlf[i] == '\r') {
        ASSERT_TRUE(i + 1 < crlf.size() && crlf[i + 1] == '\n') << "bare CR at byte " << i;
        continue;
      }
      stripped.push_back(crlf[i]);
    }
    EXPECT_TRUE(lf.starts_with(stripped));
  }
}

TEST(MixKindsTest, TextIsWellFormedUtf8) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.option);
    const std::string text = Generate(c.kind, 42, 1000000, "\n");
    EXPECT_TRUE(WellFormedUtf8(text));
  }
  // The check sees non-ASCII text where the kind promises it.
  for (MixKind kind : {MixKind::kCam, MixKind::kCamComments}) {
    const std::string text = Generate(kind, 42, 100000, "\n");
    EXPECT_NE(text.find("ä"), std::string::npos);
    EXPECT_NE(text.find("Ø"), std::string::npos);
  }
}

// The checker itself, on the faults it exists to catch.
TEST(MixKindsTest, Utf8CheckRefusesMalformedText) {
  const struct {
    std::string_view text;
    bool ok;
  } cases[] = {
      {"(Fräser Ø6 – 90°, Maß)", true}, {"\xF0\x9F\x94\xA7", true},
      {"Fr\xE4ser", false},               // Latin-1
      {"\xC3", false},                     // cut short
      {"\xC0\xAF", false},                 // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // past U+10FFFF
      {"\x80", false},                     // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(WellFormedUtf8(c.text), c.ok) << c.text;
}

// --big-arcs is there for arcs of many segments: its radii reach 60 mm.
TEST(MixKindsTest, BigArcsReachSixtyMillimetres) {
  const std::string text = Generate(MixKind::kBigArcs, 42, 300000, "\n");
  const std::regex centre(" I(-?[0-9.]+) J(-?[0-9.]+)");
  double largest = 0;
  for (std::sregex_iterator m(text.begin(), text.end(), centre), end; m != end; ++m) {
    largest = std::max(largest, std::hypot(std::stod((*m)[1]), std::stod((*m)[2])));
  }
  EXPECT_GT(largest, 50.0);
  EXPECT_LE(largest, 60.0);
}

// The benchmark times -l on these kinds: a refused arc would stop the run
// and time an error instead of the conversion.
TEST(MixKindsTest, CliConvertsEveryArcKindWhole) {
  TempDir dir;
  for (const KindCase& c : kArcKinds) {
    SCOPED_TRACE(c.option);
    WriteFile(dir / "in.gcode", Generate(c.kind, 42, 400000, "\n"));
    for (const char* option : {"-l", "-a"}) {
      const ProcessResult run =
          option == std::string_view("-l")
              ? RunProcess({kCli, "-l", "0.01", "-o", dir / "out.gcode", dir / "in.gcode"})
              : RunProcess({kCli, "-a", "-s", "-o", dir / "out.gcode", dir / "in.gcode"});
      EXPECT_EQ(run.status, 0) << option << ": " << run.err;
    }
  }
}

// The program rs274 can judge: printer words dropped (LinuxCNC has no
// extruder: E and M83 are errors there), and the program end the generator
// never writes, since it stops at a size.
std::string ForRs274(std::string text) {
  text = std::regex_replace(text, std::regex(" E[-.0-9]+| M83"), "");
  return text + (text.starts_with("%") ? "M30\n%\n" : "M2\n");
}

TEST(MixKindsTest, Rs274AcceptsTheCamAndBigArcKindsAndTheirConversion) {
  const std::optional<std::string> rs274 = testing::rs274::Find();
  if (!rs274) TESSARO_SKIP_WITHOUT_TOOL("rs274 (linuxcnc-uspace) is not installed");
  TempDir dir;
  WriteFile(dir / "tools.tbl", testing::rs274::ToolTable());
  for (MixKind kind : {MixKind::kCamComments, MixKind::kBigArcs}) {
    WriteFile(dir / "in.ngc", ForRs274(Generate(kind, 42, 100000, "\n")));
    const testing::rs274::Result original =
        testing::rs274::Run(*rs274, dir / "in.ngc", dir / "tools.tbl");
    EXPECT_TRUE(original.Accepted()) << original.error;
    const ProcessResult cli =
        RunProcess({kCli, "-l", "0.01", "-o", dir / "out.ngc", dir / "in.ngc"});
    ASSERT_EQ(cli.status, 0) << cli.err;
    const testing::rs274::Result converted =
        testing::rs274::Run(*rs274, dir / "out.ngc", dir / "tools.tbl");
    EXPECT_TRUE(converted.Accepted()) << converted.error;
  }
}

}  // namespace
}  // namespace tessaro
