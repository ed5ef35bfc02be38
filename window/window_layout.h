#pragma once

// The window as both toolkits build it: the fifteen controls (name, kind,
// rectangle, text, start state) in creation order, which is also the order
// of keyboard focus; the check boxes that enable other controls; the dialog
// titles; the run messages. No toolkit here:
// the Qt window (window/qt/) and the Win32 window (window/win32/) read this one table.
// Texts are UTF-8.

#include <array>
#include <string_view>

#include "run/conversion_run.h"

namespace tessaro::layout {

inline constexpr std::string_view kWindowTitle = "GCODE Tessaro";
// Laid out by hand: the comments stand in a column.
// clang-format off
inline constexpr int kClientWidth = 570;   // fixed, at 96 DPI
inline constexpr int kClientHeight = 250;
inline constexpr int kFrameLeft = 30;      // the frame's top-left corner on screen
inline constexpr int kFrameTop = 50;
// clang-format on

enum class Kind { kButton, kCheckBox, kField, kLabel };

struct Rect {
  int x, y, width, height;
};

// Laid out by hand: the comments stand in a column.
// clang-format off
struct Control {
  std::string_view name;  // the Qt objectName; the field of MainWindowControls
  Kind kind;
  Rect rect;              // in the client area, at 96 DPI
  std::string_view text;  // caption, or a field's start value
  bool enabled;
  bool read_only;         // fields only: selectable, not editable
};
// clang-format on

// Indices into kControls, in creation order.
enum Id {
  kLoadFileButton,
  kInputPathField,
  kOutputFolderField,
  kChooseFolderButton,
  kConvertButton,
  kRemoveArcsCheckBox,
  kRemoveShortMovesCheckBox,
  kMinDistanceField,
  kMinDistanceUnitLabel,
  kLinesLabel,
  kLineCountField,
  kSameFolderCheckBox,
  kDecimalsCheckBox,
  kDecimalsField,
  kDecimalsLabel,
  kControlCount
};

// Laid out by hand: one row for each control.
// clang-format off
inline constexpr std::array<Control, kControlCount> kControls = {{
    {"LoadFileButton", Kind::kButton, {20, 20, 160, 20}, "Datei Laden...", true, false},
    {"InputPathField", Kind::kField, {200, 20, 350, 20}, "", true, false},
    {"OutputFolderField", Kind::kField, {200, 210, 350, 20}, "", true, false},
    {"ChooseFolderButton", Kind::kButton, {20, 210, 160, 20}, "Verzeichnis w\u00e4hlen...", true,
     false},
    {"ConvertButton", Kind::kButton, {20, 50, 160, 120}, "Umwandeln", true, false},
    {"RemoveArcsCheckBox", Kind::kCheckBox, {200, 50, 230, 20}, "Kreisinterpolation eliminieren",
     true, false},
    {"RemoveShortMovesCheckBox", Kind::kCheckBox, {200, 70, 160, 20}, "Bewegungen kleiner", true,
     false},
    {"MinDistanceField", Kind::kField, {360, 70, 50, 20}, "0.1", false, false},
    {"MinDistanceUnitLabel", Kind::kLabel, {420, 70, 110, 20}, "mm eliminieren", true, false},
    {"LinesLabel", Kind::kLabel, {20, 180, 70, 20}, "Zeilen:", true, false},
    {"LineCountField", Kind::kField, {100, 180, 80, 20}, "", true, true},
    {"SameFolderCheckBox", Kind::kCheckBox, {200, 90, 250, 20},
     "im gleichen Verzeichnis speichern", true, false},
    {"DecimalsCheckBox", Kind::kCheckBox, {200, 110, 120, 20}, "Speichern mit", false, false},
    {"DecimalsField", Kind::kField, {320, 110, 50, 20}, "3", false, false},
    {"DecimalsLabel", Kind::kLabel, {380, 110, 170, 20}, "Stellen nach dem Komma", false, false},
}};
// clang-format on

// A check box that enables or disables another control when the user clicks
// it: the dependent is enabled exactly when the box's check state is
// `enabled_when_checked`. A box with several dependents has one row each.
struct TogglePair {
  Id box;
  Id dependent;
  bool enabled_when_checked;
};

inline constexpr std::array<TogglePair, 3> kTogglePairs = {{
    {kRemoveShortMovesCheckBox, kMinDistanceField, true},
    {kSameFolderCheckBox, kOutputFolderField, false},
    {kSameFolderCheckBox, kChooseFolderButton, false},
}};

// The dialogs the handlers open.
inline constexpr std::string_view kPickFileTitle = "Datei laden...";
// The file dialog's one filter: the label it shows, and the pattern of the
// files it lists. The label names the usual extension, but G-code comes as
// .nc, .ngc, .gco, .tap and more, so every file is listed.
inline constexpr std::string_view kPickFileFilterLabel = "*.gcode";
inline constexpr std::string_view kPickFileFilterPattern = "*";
inline constexpr std::string_view kPickFolderTitle = "Verzeichnis w\u00e4hlen...";
inline constexpr std::string_view kInformationTitle = "Information";

// The count is put on screen at most this often while a run lasts (and once
// more at its end): showing it costs far more than converting a line.
inline constexpr int kShowCountEveryMs = 50;

// The words for a run's outcome, shown titled kInformationTitle; empty when
// there is nothing to say.
constexpr std::string_view RunMessage(RunStatus status) {
  switch (status) {
    case RunStatus::kDone:
      return {};
    case RunStatus::kInputNotOpened:
      return "Konnte Datei nicht \u00f6ffnen!";
    case RunStatus::kOutputNotCreated:
      return "Konnte Ausgabedatei nicht erstellen!";
    case RunStatus::kOutputIncomplete:
      return "Fehler beim Schreiben der Ausgabedatei!";
    case RunStatus::kInputIncomplete:
      // The output holds only the lines before the failed read; say so
      // rather than leave a cut-off file looking complete.
      return "Fehler beim Lesen der Eingabedatei!";
  }
  return {};
}

}  // namespace tessaro::layout
