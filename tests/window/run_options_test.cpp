// How both windows read their controls into a run: the threshold field's
// number and where "im gleichen Verzeichnis speichern" puts the output.

#include "window/run_options.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/conversion_run.h"
#include "numbers/parse_single.h"

namespace tessaro {
namespace {

struct ThresholdCase {
  std::string_view typed;
  float expected;
};

// Compares bit for bit, so that "0,3" must round exactly as "0.3" does.
void ExpectThresholds(const std::vector<ThresholdCase>& cases) {
  for (const ThresholdCase& c : cases) {
    const float read = ReadMinDistance(c.typed);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(c.expected))
        << "'" << c.typed << "' read as " << read << ", expected " << c.expected;
  }
}

// A German user types "0,3" after "Bewegungen kleiner"; ParseSingle stops at
// the comma and reads 0, so no move at all was removed and nothing said so.
TEST(ReadMinDistanceTest, ADecimalCommaWasReadAsZero) {
  ExpectThresholds({
      {"0,3", 0.3f},
      {"1,5", 1.5f},
      {"0,05", 0.05f},
      {"12,25", 12.25f},
      {",5", 0.5f},      // the leading zero left out, as ".5" may be
      {"5,", 5.0f},      // a comma with nothing after it, as "5." is 5
      {"-0,3", -0.3f},   // a sign reads as with a point
      {"+1,5", 1.5f},
      {" 0,3", 0.3f},    // white space around it, as a paste may bring
      {"0,3 ", 0.3f},
      {"\t1,5\r\n", 1.5f},
      {"1,500", 1.5f},   // German has no thousands comma: one and a half
      {"0000,1000", 0.1f},
  });
}

// Every other text reads as the field read it before the comma was known:
// ParseSingle's reading, which stops at the first character it cannot take.
TEST(ReadMinDistanceTest, EveryOtherTextKeepsItsReading) {
  ExpectThresholds({
      {"0.1", 0.1f},
      {"0.3", 0.3f},
      {"  2.5abc", 2.5f},
      {"1e-1", 0.1f},
      {"1,2,3", 1.0f},       // two commas: no one number
      {"1,5e3", 1.0f},       // comma and exponent
      {"1.000,5", 1.0f},     // point and comma
      {"1.5,", 1.5f},
      {"0,3 mm", 0.0f},      // words after it
      {"0,3mm", 0.0f},
      {"0, 3", 0.0f},        // white space inside
      {"1 ,5", 1.0f},
      {"- 0,3", 0.0f},       // ParseSingle takes no sign followed by white space
      {"+-0,3", 0.0f},
      {"0,,3", 0.0f},
      {",", 0.0f},           // no digit
      {"-,", 0.0f},
      {"", 0.0f},
      {"abc", 0.0f},
      {"0x1,5", 0.0f},
  });
}

struct FolderCase {
  std::string_view input;
  std::string_view folder;
};

TEST(InputFolderTest, IsEverythingUpToTheLastSeparator) {
  const std::vector<FolderCase> cases = {
      {"/home/me/parts/in.gcode", "/home/me/parts/"},
      {"/in.gcode", "/"},
      {"parts/in.gcode", "parts/"},
      {"../in.gcode", "../"},
      {"/a b/\xc3\xa4/in.gcode", "/a b/\xc3\xa4/"},
      {"/home/me/parts/", "/home/me/parts/"},  // no file: the run cannot open it anyway
      {"in.gcode", ""},  // read from the working directory, written there too
      {"", ""},
#ifdef _WIN32
      {"C:\\parts\\in.gcode", "C:\\parts\\"},
      {"C:/parts/in.gcode", "C:/parts/"},
      {"C:\\parts/sub\\in.gcode", "C:\\parts/sub\\"},
      {"C:\\in.gcode", "C:\\"},
      {"\\\\server\\share\\in.gcode", "\\\\server\\share\\"},
      {"C:in.gcode", "C:."},  // the current folder of drive C:, not its root
      {"z:in.gcode", "z:."},
      {"C:dir\\in.gcode", "C:dir\\"},
#else
      {"C:in.gcode", ""},  // a name with a colon, in the working directory
      {"parts\\in.gcode", ""},  // '\' is part of a name here
#endif
  };
  for (const FolderCase& c : cases) {
    EXPECT_EQ(InputFolder(c.input), c.folder) << "'" << c.input << "'";
  }
}

struct OutputCase {
  std::string_view input;
  bool same_folder;
  std::string_view output_folder;
  std::string_view output;
};

// With "im gleichen Verzeichnis speichern" ticked the output went into the
// folder the window was started in (the home folder from a desktop menu),
// not beside the input; the folder field is ignored then, as it is disabled.
TEST(RunOptionsFromFieldsTest, SameFolderWroteIntoTheStartFolder) {
  const std::vector<OutputCase> cases = {
      {"/data/parts/in.gcode", true, "/elsewhere/", "/data/parts/tessarot.gcode"},
      {"/data/parts/in.gcode", true, "", "/data/parts/tessarot.gcode"},
      {"/data/parts/in.gcode", false, "/elsewhere/", "/elsewhere/tessarot.gcode"},
      {"/in.gcode", true, "/elsewhere/", "/tessarot.gcode"},
      {"in.gcode", true, "/elsewhere/", "tessarot.gcode"},
      // The output that is the input is refused when the run creates it.
      {"/data/tessarot.gcode", true, "/elsewhere/", "/data/tessarot.gcode"},
#ifdef _WIN32
      {"D:\\parts\\in.gcode", false, "C:\\out", "C:\\out\\tessarot.gcode"},
      {"D:\\parts\\in.gcode", true, "C:\\out\\", "D:\\parts\\tessarot.gcode"},
      {"D:in.gcode", true, "C:\\out\\", "D:.\\tessarot.gcode"},
#else
      {"/data/parts/in.gcode", false, "/elsewhere", "/elsewhere/tessarot.gcode"},
#endif
  };
  for (const OutputCase& c : cases) {
    WindowFields fields;
    fields.input_path = c.input;
    fields.same_folder = c.same_folder;
    fields.output_folder = c.output_folder;
    const ConversionOptions options = RunOptionsFromFields(fields);
    EXPECT_EQ(OutputPath(options), c.output) << "'" << c.input << "', same folder "
                                              << c.same_folder << ", '" << c.output_folder << "'";
    EXPECT_EQ(options.InputPath, c.input);
  }
}

// The options the run takes from the boxes and the threshold field.
TEST(RunOptionsFromFieldsTest, TakesTheBoxesAndTheThreshold) {
  WindowFields fields;
  fields.input_path = "/data/in.gcode";
  fields.min_distance = "0,3";
  fields.remove_arcs = true;
  ConversionOptions options = RunOptionsFromFields(fields);
  EXPECT_TRUE(options.RemoveArcs);
  EXPECT_FALSE(options.RemoveShortMoves);
  EXPECT_EQ(options.MinDistance, 0.3f);
  EXPECT_FALSE(options.SameFolder);

  fields.remove_arcs = false;
  fields.remove_short_moves = true;
  fields.min_distance = "1,2,3";
  options = RunOptionsFromFields(fields);
  EXPECT_FALSE(options.RemoveArcs);
  EXPECT_TRUE(options.RemoveShortMoves);
  EXPECT_EQ(options.MinDistance, ParseSingle("1,2,3"));
}

}  // namespace
}  // namespace tessaro
