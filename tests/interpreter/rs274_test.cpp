// gcode-tessaro-cli's output judged by a real G-code interpreter, LinuxCNC's
// rs274: every program of LinuxCNC's samples and of the shared corpus that
// rs274 runs must still run after -a, -s and -a -s, and after -a it must
// describe no arc of its own any more.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../support/gcode_corpus.h"
#include "../support/missing_tool.h"
#include "../support/rs274.h"
#include "../support/test_files.h"

namespace tessaro {
namespace {

namespace rs274 = testing::rs274;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteFile;

const std::string kCli = TESSARO_BINARY_DIR "/cli/gcode-tessaro-cli";

const std::optional<std::string>& Rs274() {
  static const std::optional<std::string> path = rs274::Find();
  return path;
}

std::string Describe(const rs274::Result& run) {
  return "status " + std::to_string(run.status) + ", rs274 says:\n" + run.error;
}

std::string Join(const std::vector<std::string>& words, const std::string& separator = " ") {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : separator) + w;
  return text;
}

// The option sets tried, as a bit each, so that one exception can name several.
enum OptionSet : unsigned { kArcs = 1, kShort = 2, kBoth = 4, kWithArcs = kArcs | kBoth };

struct OptionCase {
  OptionSet set;
  std::vector<std::string> options;
};

const std::vector<OptionCase>& OptionCases() {
  static const std::vector<OptionCase> cases = {
      {kArcs, {"-a"}}, {kShort, {"-s"}}, {kBoth, {"-a", "-s"}}};
  return cases;
}

// A failure the rules cause on purpose: they compare case-sensitively, keep no
// motion mode from line to line and read a line's words at its blanks, so some
// programs lose what those choices leave behind. Listed by the program's path
// under its folder ("ncfiles/..." for LinuxCNC's samples, "corpus/..."), the
// option sets, the check, and the words its failure must hold: rs274's error
// for a refusal, the count of arcs left for the arc check (any other failure
// still fails).
enum class Check { kAccepted, kNoArcs };

struct KnownException {
  std::string_view program;
  unsigned sets;
  Check check;
  std::string_view failure;  // found in rs274's error; for the arc check, its count exactly
  std::string_view reason;
};

constexpr std::string_view kLowerCase =
    "lower-case g2/g3: the rules compare case-sensitively and leave these arcs alone";
constexpr std::string_view kCycleArcs =
    "no G2/G3 is left in the text; the arcs are the interpreter's own, made by its G7x "
    "roughing cycles and G41.1/G42.1 nose-radius compensation";

constexpr std::array<KnownException, 20> kKnownExceptions = {{
    {"ncfiles/3dtest.ngc", kWithArcs, Check::kNoArcs, "3 arcs left of 3", kLowerCase},
    {"corpus/mill_tabs_lowercase_nnumbers_g18_g19_linuxcnc_3dtest.ngc", kWithArcs,
     Check::kNoArcs, "3 arcs left of 3", kLowerCase},
    {"ncfiles/arcspiral.ngc", kWithArcs, Check::kNoArcs, "999 arcs left of 999", kLowerCase},
    {"corpus/mill_arcs_r_lowercase_modal_packed_linuxcnc_arcspiral.ngc", kWithArcs,
     Check::kNoArcs, "999 arcs left of 999", kLowerCase},
    {"ncfiles/comp.ngc", kWithArcs, Check::kNoArcs, "12 arcs left of 12", kLowerCase},
    {"ncfiles/comp311.ngc", kWithArcs, Check::kNoArcs, "10 arcs left of 10", kLowerCase},
    {"ncfiles/comp311_2.ngc", kWithArcs, Check::kNoArcs, "10 arcs left of 10", kLowerCase},
    {"ncfiles/lathecomp.ngc", kWithArcs, Check::kNoArcs, "10 arcs left of 10", kLowerCase},
    {"ncfiles/useful-subroutines.ngc", kWithArcs, Check::kNoArcs, "22 arcs left of 22", kLowerCase},
    {"ncfiles/mmount.ngc", kWithArcs, Check::kNoArcs, "130 arcs left of 190", kLowerCase},
    {"corpus/mill_arcs_ij_comments_ij_multiblank_linuxcnc_mmount.ngc", kWithArcs,
     Check::kNoArcs, "130 arcs left of 190", kLowerCase},
    {"ncfiles/lathe_g70_71_demo.ngc", kWithArcs, Check::kNoArcs, "28 arcs left of 50", kCycleArcs},
    {"ncfiles/lathe_g7x_face_boring.ngc", kWithArcs, Check::kNoArcs, "5 arcs left of 5", kCycleArcs},
    {"ncfiles/lathe_g7x_quadrants.ngc", kWithArcs, Check::kNoArcs, "20 arcs left of 24", kCycleArcs},
    {"ncfiles/comp-g1.ngc", kWithArcs, Check::kAccepted, "I word with no G2",
     "`G2 X2 Y3 i.6 J-.8`: the lower-case i stays (case-sensitive) on what becomes a G1"},
    {"ncfiles/gmoccapy_2_tools_with_cutter_radius_compensation.ngc", kWithArcs,
     Check::kAccepted, "Bad character '-' used",
     "`G3 I -20`: a word split by a blank loses only its letter; also a full circle"},
    {"corpus/mill_utf8_german_semicolon_comments_linuxcnc_gmoccapy.ngc", kWithArcs,
     Check::kAccepted, "Bad character '-' used",
     "`G3 I -20`: a word split by a blank loses only its letter; also a full circle"},
    {"ncfiles/systems.ngc", kWithArcs, Check::kAccepted, "Must specify both I and J with G5.1",
     "G5.1 splines lose their I and J like every line does"},
    {"corpus/laser_mixed_eol_lf_cr_gcodetools_pestami_engrave_clock.ngc", kWithArcs,
     Check::kAccepted, "bad number format",
     "`I 1.6117 J 0.1018`: words split by a blank lose only their letters"},
    {"corpus/mill_arcs_r_leading_multiblank_trailing_sketchucam_ugs_arc_rword.gcode", kWithArcs,
     Check::kAccepted, "R word with no g code that uses it",
     "a modal G3 continued on lines without a G word keeps its R there"},
}};

const KnownException* FindException(const std::string& program, OptionSet set, Check check) {
  for (const KnownException& e : kKnownExceptions) {
    if (e.program == program && (e.sets & set) != 0 && e.check == check) return &e;
  }
  return nullptr;
}

// One check's outcome against the table: a listed failure passes, a listed
// check that now holds (or fails for another reason) fails, so that the table
// never outlives its reasons. `evidence` is rs274's error for kAccepted and
// the arc count for kNoArcs; `failure` is the message when the check fails.
void Expect(bool holds, const std::string& evidence, const std::string& program,
            const OptionCase& options, Check check, const std::string& failure) {
  const KnownException* known = FindException(program, options.set, check);
  if (known == nullptr) {
    EXPECT_TRUE(holds) << failure;
  } else if (holds) {
    ADD_FAILURE() << program << " with " << Join(options.options)
                  << " is listed as a known exception (" << known->reason
                  << ") but the check holds now: remove it from kKnownExceptions";
  } else {
    const bool same_failure = check == Check::kNoArcs
                                  ? evidence == known->failure
                                  : evidence.find(known->failure) != std::string::npos;
    EXPECT_TRUE(same_failure)
        << failure << "\n(listed as a known exception for another reason: " << known->reason
        << ")";
  }
}

struct Program {
  std::string path;   // empty when the folder itself is missing
  std::string label;  // "ncfiles/tort.ngc", "corpus/x.gcode", or the missing folder
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.label; }

bool IsGcodeName(const std::filesystem::path& path) {
  static const std::array<std::string_view, 5> kExtensions = {".ngc", ".nc", ".gcode", ".tap",
                                                              ".cnc"};
  const std::string ext = path.extension().string();
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

// The G-code programs under `folder` (recursively), labelled `prefix/relative
// path`; a missing folder gives one entry that the test skips.
std::vector<Program> ProgramsIn(const std::string& folder, const std::string& prefix,
                                bool any_name) {
  std::vector<Program> programs;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return {{"", prefix + " (" + folder + ")"}};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path& path = entry.path();
    if (path.extension() == ".md" || (!any_name && !IsGcodeName(path))) continue;
    programs.push_back({path.string(),
                        prefix + "/" + std::filesystem::relative(path, folder).string()});
  }
  std::sort(programs.begin(), programs.end(),
            [](const Program& a, const Program& b) { return a.label < b.label; });
  return programs;
}

std::vector<Program> AllPrograms() {
  std::vector<Program> programs = ProgramsIn(TESSARO_LINUXCNC_NCFILES, "ncfiles", false);
  // Every corpus file is G-code, whatever its name ends in.
  for (Program& p : ProgramsIn(TESSARO_CORPUS_DIR, "corpus", true)) programs.push_back(p);
  return programs;
}

class Rs274Accepts : public ::testing::TestWithParam<Program> {};

TEST_P(Rs274Accepts, EveryOptionSetAndNoArcLeftAfterRemoveArcs) {
  const Program& program = GetParam();
  if (program.path.empty() && program.label.starts_with("corpus")) {
    GTEST_SKIP() << test_corpus::NoCorpusMessage();
  }
  if (program.path.empty()) {
    TESSARO_SKIP_WITHOUT_TOOL("folder not found: " + program.label + "; install linuxcnc-uspace");
  }
  if (!Rs274()) TESSARO_SKIP_WITHOUT_TOOL("rs274 not found; install linuxcnc-uspace");
  TempDir dir;
  const std::string tools = dir / "tools.tbl";
  WriteFile(tools, rs274::ToolTable());
  // A private copy: the command line holds its input exclusively, and other
  // tests read the shared files at the same time.
  const std::string input = dir / "input.ngc";
  WriteFile(input, ReadFile(program.path));

  const rs274::Result original = rs274::Run(*Rs274(), input, tools);
  if (!original.Accepted()) {
    GTEST_SKIP() << "rs274 refuses the original, not tested: " << original.error;
  }
  for (const OptionCase& option_case : OptionCases()) {
    const std::vector<std::string>& options = option_case.options;
    const std::string spelled = Join(options);
    SCOPED_TRACE(program.label + " with " + spelled);
    const std::string output = dir / "output.ngc";
    std::vector<std::string> argv = {kCli};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-o", output, input});
    const testing::ProcessResult cli = RunProcess(argv);
    ASSERT_EQ(cli.status, 0) << cli.err;

    const rs274::Result converted = rs274::Run(*Rs274(), output, tools);
    Expect(converted.Accepted(), converted.error, program.label, option_case, Check::kAccepted,
           program.label + " with " + spelled + ": rs274 refuses the output, " +
               Describe(converted));
    if (converted.Accepted() && (option_case.set & kWithArcs) != 0) {
      const std::vector<rs274::CanonicalCall> arcs = rs274::ProgramArcs(converted.calls);
      const std::string first =
          arcs.empty() ? "" : "ARC_FEED(" + Join(arcs.front().args, ", ") + ")";
      const std::string count = std::to_string(arcs.size()) + " arcs left of " +
                                std::to_string(rs274::ProgramArcs(original.calls).size());
      Expect(arcs.empty(), count, program.label, option_case, Check::kNoArcs,
             program.label + " with " + spelled + ": " + count + ", the first " + first);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Rs274Accepts, ::testing::ValuesIn(AllPrograms()),
                         [](const ::testing::TestParamInfo<Program>& param) {
                           std::string name = param.param.label;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The harness itself, on programs small enough to know what rs274 must say.
class Rs274Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Rs274()) TESSARO_SKIP_WITHOUT_TOOL("rs274 not found; install linuxcnc-uspace");
    WriteFile(tools_, rs274::ToolTable());
  }
  rs274::Result Run(const std::string& program, std::chrono::seconds limit =
                                                    std::chrono::seconds(60)) {
    const std::string path = dir_ / "program.ngc";
    WriteFile(path, program);
    return rs274::Run(*Rs274(), path, tools_, limit);
  }

  TempDir dir_;
  std::string tools_ = dir_ / "tools.tbl";
};

TEST_F(Rs274Harness, RefusalGivesReasonAndLine) {
  // What the arc rule once made of a radius-form arc: the R word left behind.
  const rs274::Result run = Run("G18\nG1 X1 Z0 F100\nG01 X1.5 Z0. R1.5\nM2\n");
  EXPECT_FALSE(run.Accepted());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "R word with no g code that uses it\nG01 X1.5 Z0. R1.5");
}

TEST_F(Rs274Harness, CallsAreReadWithTheirNumbers) {
  const rs274::Result run =
      Run("G21 G17\nG0 X0 Y0\n(first, second)\nG2 X10 Y0 I5 J0 F300\nG1 X10 Y-2.5\nM2\n");
  ASSERT_TRUE(run.Accepted()) << run.error;
  auto find = [&run](std::string_view name) {
    return std::find_if(run.calls.begin(), run.calls.end(),
                        [name](const rs274::CanonicalCall& c) { return c.name == name; });
  };
  const auto arc = find("ARC_FEED");
  ASSERT_NE(arc, run.calls.end());
  ASSERT_GE(arc->numbers.size(), 6u);
  EXPECT_EQ(std::vector<double>(arc->numbers.begin(), arc->numbers.begin() + 6),
            (std::vector<double>{10, 0, 5, 0, -1, 0}));
  const auto line = find("STRAIGHT_FEED");
  ASSERT_NE(line, run.calls.end());
  EXPECT_EQ(line->numbers[1], -2.5);
  const auto comment = find("COMMENT");
  ASSERT_NE(comment, run.calls.end());
  EXPECT_EQ(comment->args, std::vector<std::string>{"\"first, second\""});
  EXPECT_TRUE(std::isnan(comment->numbers[0]));
  EXPECT_EQ(rs274::ProgramArcs(run.calls).size(), 1u);
}

TEST_F(Rs274Harness, CornerArcsOfCutterCompensationAreNotTheProgramsArcs) {
  // A square under G42 with straight lines only: rs274 rounds its outer
  // corners with arcs of the tool's radius, which are no arcs of the program.
  const rs274::Result run = Run(
      "G20 G17\nT1 M6\nG0 X-1 Y-1\nG42\nG1 X0 Y0 F10\nG1 X1 Y0\nG1 X1 Y1\nG1 X0 Y1\n"
      "G1 X0 Y0\nG40\nG0 X-2 Y-2\nG3 X-1 Y-3 I1 J0\nM2\n");
  ASSERT_TRUE(run.Accepted()) << run.error;
  const auto arcs = std::count_if(run.calls.begin(), run.calls.end(),
                                  [](const rs274::CanonicalCall& c) { return c.name == "ARC_FEED"; });
  EXPECT_EQ(arcs, 4);  // three corners and the G3
  EXPECT_EQ(rs274::ProgramArcs(run.calls).size(), 1u);  // the G3 after G40
}

// Arcs that -a once turned into programs rs274 refuses ("R i j k words all
// missing for arc", "P word with no G2 G3 G4 ...") or into lost moves: packed
// words, tabs, a full circle, a turn count, a modal arc. After -a
// rs274 runs each, draws no arc, and the tool ends where the arcs left it.
TEST_F(Rs274Harness, ArcsRemovedFromPackedTabbedAndFullCircleLinesEndWhereTheArcsDid) {
  const std::vector<std::string> arcs = {
      "G3X10Y0I5J0F100",
      "G02X10Y0I5J0F100",
      "G2\tX10 Y0 I5 J0 F100",
      "G2 I5 J0 F100",
      "G2 X10 Y0 I5 J0 P2 F100",
      "G3 X10 Y0 R5 F100",
      "G02 X10 Y0 I5 J0 F100\nX0 Y0 I-5 J0",  // the second arc takes G02 from the first
  };
  // The position after the last motion of a run.
  const auto end_of = [](const rs274::Result& run) {
    std::vector<double> end;
    for (const rs274::CanonicalCall& call : run.calls) {
      if (call.name == "STRAIGHT_FEED" || call.name == "STRAIGHT_TRAVERSE" ||
          call.name == "ARC_FEED") {
        end = {call.numbers[0], call.numbers[1]};
      }
    }
    return end;
  };
  for (const std::string& arc : arcs) {
    SCOPED_TRACE(arc);
    const std::string program = "G21 G17 G90\nG0 X0 Y0\n" + arc + "\nM2\n";
    const rs274::Result original = Run(program);
    ASSERT_TRUE(original.Accepted()) << Describe(original);
    ASSERT_FALSE(rs274::ProgramArcs(original.calls).empty());
    const std::string input = dir_ / "input.ngc";
    const std::string output = dir_ / "output.ngc";
    WriteFile(input, program);
    const testing::ProcessResult cli = RunProcess({kCli, "-a", "-o", output, input});
    ASSERT_EQ(cli.status, 0) << cli.err;
    const rs274::Result converted = rs274::Run(*Rs274(), output, tools_);
    ASSERT_TRUE(converted.Accepted()) << ReadFile(output) << Describe(converted);
    EXPECT_TRUE(rs274::ProgramArcs(converted.calls).empty()) << ReadFile(output);
    EXPECT_EQ(end_of(converted), end_of(original)) << ReadFile(output);
  }
}

// rs274 keeps its tool table in $HOME/.tool.mmap; runs at the same time that
// shared it crashed each other with SIGBUS now and then (ctest -j, or other
// users of the machine).
TEST_F(Rs274Harness, ParallelRunsDoNotCrashEachOther) {
  const std::string path = dir_ / "arc.ngc";
  WriteFile(path, "G21 G17\nG0 X0 Y0\nG2 X10 Y0 I5 J0 F300\nM2\n");
  std::vector<rs274::Result> runs(24);
  std::vector<std::thread> threads;
  for (rs274::Result& run : runs) {
    threads.emplace_back([&run, &path, this] { run = rs274::Run(*Rs274(), path, tools_); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const rs274::Result& run : runs) EXPECT_TRUE(run.Accepted()) << Describe(run);
}

TEST_F(Rs274Harness, LoopingProgramIsKilledAtTheLimit) {
  const rs274::Result run = Run("o100 while [1]\nG1 X1 F10\nG1 X0\no100 endwhile\nM2\n",
                                std::chrono::seconds(1));
  EXPECT_TRUE(run.timed_out);
  EXPECT_FALSE(run.Accepted());
}

}  // namespace
}  // namespace tessaro
