#pragma once

// What a run takes from the window's controls, read the same way by the Qt
// window (window/qt/) and the Win32 one (window/win32/): the threshold field's number and
// the folder that "im gleichen Verzeichnis speichern" writes into. No toolkit
// here.

#include <string>
#include <string_view>

#include "run/conversion_options.h"
#include "window/window_controls.h"

namespace tessaro {

// The controls a run reads, as they stand when ConvertButton is clicked. The
// paths are in the encoding the system's file calls take (UTF-8 on Windows),
// the threshold exactly as typed.
struct WindowFields {
  std::string input_path;           // InputPathField
  std::string output_folder;        // OutputFolderField
  std::string min_distance;         // MinDistanceField
  bool same_folder = false;         // SameFolderCheckBox
  bool remove_arcs = false;         // RemoveArcsCheckBox
  bool remove_short_moves = false;  // RemoveShortMovesCheckBox
};

// What `controls` hold for a run: the two paths as PathText, the threshold
// as Text, the three boxes' check states.
WindowFields ReadWindowFields(const WindowControls& controls);

// The run's options from the window's fields. With same_folder the output
// goes beside the input (OutputFolder is InputFolder(input_path), whatever
// output_folder holds), never into the working directory: a window started
// from a desktop menu works in the home folder, where nobody looks for it.
// SameFolder itself stays false. MinDistance is ReadMinDistance(min_distance).
ConversionOptions RunOptionsFromFields(const WindowFields& fields);

// The threshold field's number. A text that is a decimal number with a comma
// for its decimal point reads as the same text with a point would: at most
// white space around it (blank, \t, \n, \v, \f, \r), an optional sign, then
// digits, one ',' and digits, with at least one digit ("0,3" -> 0.3, "1,5" ->
// 1.5, ",5" -> 0.5, "5," -> 5, "-0,3" -> -0.3, " 0,3 " -> 0.3; "1,500" -> 1.5,
// as a German reads it). Every other text reads exactly as ParseSingle reads
// it: "0.3" -> 0.3, and no guess at oddities: "1,2,3" -> 1, "1,5e3" -> 1,
// "1.000,5" -> 1, "0,3 mm" -> 0. Never fails.
float ReadMinDistance(std::string_view text);

// The folder of `input_path` as ConversionOptions::OutputFolder takes it:
// everything up to and including its last folder separator ("/a/b/in.gcode"
// -> "/a/b/"). A bare name gives the empty text, so the output lands in the
// working directory, which is where the bare name is read from. On Windows,
// where '\' and '/' both separate, a drive-relative "C:in.gcode" gives "C:.",
// the drive's current folder ("C:" alone would become "C:\", its root, once
// OutputPath adds the separator).
std::string InputFolder(std::string_view input_path);

}  // namespace tessaro
