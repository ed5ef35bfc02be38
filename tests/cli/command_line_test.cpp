// The command line's parser: what each argument list asks for, and the
// message of each usage error.

#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaro::cli {
namespace {

CommandLine Parse(std::vector<std::string> args, Conventions conventions = Conventions::kPosix) {
  args.insert(args.begin(), "gcode-tessaro-cli");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(args.size()), argv.data(), conventions);
}

TEST(ParseCommandLine, UsageErrorsSayWhatIsWrongWithWhichOption) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      // A value given to an option that takes none: named by its full name,
      // however it was abbreviated.
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--help="}, "option '--help' doesn't allow an argument"},
      {{"--he=x"}, "option '--help' doesn't allow an argument"},
      {{"--version=1"}, "option '--version' doesn't allow an argument"},
      {{"--in-place=yes", "a.nc"}, "option '--in-place' doesn't allow an argument"},
      {{"a.nc", "--remove-arcs=1"}, "option '--remove-arcs' doesn't allow an argument"},
      {{"--remove-short=1", "a.nc"}, "option '--remove-short-moves' doesn't allow an argument"},
      // A prefix of more than one option.
      {{"--remove", "a.nc"},
       "option '--remove' is ambiguous; possibilities: '--remove-arcs' '--remove-short-moves'"},
      {{"a.nc", "--re"},
       "option '--re' is ambiguous; possibilities: '--remove-arcs' '--remove-short-moves'"},
      {{"--remove=1", "a.nc"},
       "option '--remove' is ambiguous; possibilities: '--remove-arcs' '--remove-short-moves'"},
      // No such option.
      {{"--bogus", "a.nc"}, "unknown option: --bogus"},
      {{"a.nc", "--bogus=1"}, "unknown option: --bogus=1"},
      {{"--remove-arcs-too", "a.nc"}, "unknown option: --remove-arcs-too"},
      {{"-x", "a.nc"}, "unknown option: -x"},
      {{"-ax", "a.nc"}, "unknown option: -x"},
      // The fault is in the cluster, not in the long option before it.
      {{"--remove-arcs", "-zq", "a.nc"}, "unknown option: -z"},
      // A value missing.
      {{"-d"}, "option needs a value: -d"},
      {{"a.nc", "-o"}, "option needs a value: -o"},
      {{"a.nc", "--output"}, "option needs a value: --output"},
      {{"a.nc", "--out"}, "option needs a value: --out"},
      // The rest of the usage errors, after the options were read.
      {{}, "no INPUT given"},
      {{"a.nc", "b.nc"}, "more than one INPUT: b.nc"},
      {{""}, "INPUT is empty"},
      {{"-o", "", "a.nc"}, "--output is empty"},
      {{"-a", "-l", "0.01", "a.nc"}, "-a and -l exclude each other: both remove arcs"},
      {{"-l", "0", "a.nc"},
       "--linearize-arcs needs a number of millimetres above 0 (e.g. -l 0.01), not '0'"},
      {{"--in-place", "-o", "b.nc", "a.nc"}, "--in-place and --output exclude each other"},
      {{"--in-place", "-"}, "--in-place needs a file, not standard input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, CommandLine::Action::kUsageError);
    EXPECT_EQ(line.error, c.error);
  }
}

// -d and -l take a number of millimetres and nothing else. -d was read by
// ParseSingle alone, which reads the longest number at the start of its text:
// "1,5" was 1, "0.05mm" 0.05, "0,05", "abc" and "" were 0, and the run went on
// without a word; -l took "1,5" for 1 the same way.
TEST(ParseCommandLine, MillimetresAreAWholeNumberOrAUsageError) {
  struct Case {
    std::string text;
    bool number;  // a number of 0 or more, all of the text
    float value = 0.0f;
  };
  const Case cases[] = {
      {"0.05", true, 0.05f},
      {"0", true, 0.0f},
      {"12", true, 12.0f},
      {".5", true, 0.5f},
      {"5.", true, 5.0f},
      {"+1.5", true, 1.5f},
      {"1e3", true, 1000.0f},
      {"2.5E-1", true, 0.25f},
      {"0,05", false},
      {"1,5", false},
      {"abc", false},
      {"", false},
      {"0.05mm", false},
      {" 0.5", false},
      {"0.5 ", false},
      {".", false},
      {"+", false},
      {"1e", false},
      {"1e+", false},
      {"e5", false},
      {"1.2.3", false},
      {"0x1A", false},
      {"--1", false},
      {"-0.1", false},
      {"inf", false},
      {"+Infinity", false},
      {"NaN", false},
      {"1e39", false},  // beyond a float
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    const CommandLine d = Parse({"-s", "-d", c.text, "a.nc"});
    if (c.number) {
      EXPECT_EQ(d.action, CommandLine::Action::kConvert) << d.error;
      EXPECT_FLOAT_EQ(d.options.MinDistance, c.value);
    } else {
      EXPECT_EQ(d.action, CommandLine::Action::kUsageError);
      EXPECT_EQ(d.error,
                "--min-distance needs a number of millimetres of 0 or more (e.g. -d 0.1), not '" +
                    c.text + "'");
    }
    // The same text as a tolerance, which must be above 0 as well.
    const CommandLine l = Parse({"--linearize-arcs=" + c.text, "a.nc"});
    if (c.number && c.value > 0.0f) {
      EXPECT_EQ(l.action, CommandLine::Action::kConvert) << l.error;
      EXPECT_FLOAT_EQ(static_cast<float>(l.options.ArcTolerance), c.value);
    } else {
      EXPECT_EQ(l.action, CommandLine::Action::kUsageError);
      EXPECT_EQ(l.error, "--linearize-arcs needs a number of millimetres above 0 (e.g. -l 0.01), not '" +
                             c.text + "'");
    }
  }
}

TEST(ParseCommandLine, OptionsAndTheirAbbreviations) {
  const CommandLine abbreviated =
      Parse({"--remove-a", "--remove-s", "--min=0.5", "--out", "-", "a.nc"});
  EXPECT_EQ(abbreviated.action, CommandLine::Action::kConvert);
  EXPECT_TRUE(abbreviated.options.RemoveArcs);
  EXPECT_TRUE(abbreviated.options.RemoveShortMoves);
  EXPECT_FLOAT_EQ(abbreviated.options.MinDistance, 0.5f);
  EXPECT_EQ(abbreviated.output, "-");
  EXPECT_EQ(abbreviated.options.InputPath, "a.nc");

  const CommandLine in_place = Parse({"a.nc", "--in", "-l", "0.01"});
  EXPECT_EQ(in_place.action, CommandLine::Action::kConvert);
  EXPECT_TRUE(in_place.in_place);
  EXPECT_FLOAT_EQ(static_cast<float>(in_place.options.ArcTolerance), 0.01f);

  for (const char* help : {"-h", "--help", "--he", "--h"}) {
    EXPECT_EQ(Parse({help}).action, CommandLine::Action::kHelp) << help;
  }
  for (const char* version : {"-V", "--version", "--v"}) {
    EXPECT_EQ(Parse({version}).action, CommandLine::Action::kVersion) << version;
  }
}

TEST(ParseCommandLine, WindowsAsksForTheHelpWithALoneSlashQuestionMark) {
  EXPECT_EQ(Parse({"/?"}, Conventions::kWindows).action, CommandLine::Action::kHelp);
  // Elsewhere "/?" is a file name (a folder "/" holding "?").
  const CommandLine posix = Parse({"/?"}, Conventions::kPosix);
  EXPECT_EQ(posix.action, CommandLine::Action::kConvert);
  EXPECT_EQ(posix.options.InputPath, "/?");
  // Beside other arguments it is no request for help.
  EXPECT_EQ(Parse({"-a", "/?"}, Conventions::kWindows).options.InputPath, "/?");
  EXPECT_EQ(Parse({"/?", "a.nc"}, Conventions::kWindows).action, CommandLine::Action::kUsageError);
}

TEST(ParseCommandLine, WindowsTakesTheConsoleAsOutputForStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string given;    // the output as written, which POSIX conventions keep
    std::string windows;  // the output under Windows conventions
  };
  const Case cases[] = {
      {{"-o", "CON"}, "CON", "-"},
      {{"-o", "con"}, "con", "-"},
      {{"-oCoN"}, "CoN", "-"},
      {{"--output=CON"}, "CON", "-"},
      {{"-o", "CON.gcode"}, "CON.gcode", "-"},
      {{"-o", "con.tar.gz"}, "con.tar.gz", "-"},
      {{"-o", "CON:"}, "CON:", "-"},
      {{"-o", "CON  "}, "CON  ", "-"},
      {{"-o", "CON .nc"}, "CON .nc", "-"},
      // Names that merely look alike are files.
      {{"-o", "CONSOLE"}, "CONSOLE", "CONSOLE"},
      {{"-o", "CON1"}, "CON1", "CON1"},
      {{"-o", "CO"}, "CO", "CO"},
      {{"-o", "xcon"}, "xcon", "xcon"},
      {{"-o", " CON"}, " CON", " CON"},
      {{"-o", "dir\\CON.nc"}, "dir\\CON.nc", "dir\\CON.nc"},
      {{"-o", "-"}, "-", "-"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("a.nc");
    const CommandLine windows = Parse(args, Conventions::kWindows);
    EXPECT_EQ(windows.action, CommandLine::Action::kConvert);
    EXPECT_EQ(windows.output, c.windows);
    EXPECT_EQ(Parse(args, Conventions::kPosix).output, c.given);
  }
}

}  // namespace
}  // namespace tessaro::cli
