// The Win32 window from inside, on a real display (e2e_window_wine.sh runs
// this under wine on Xvfb): every control of the shared table at its pixels
// with its text and start state, the Tab order, the handlers of the option
// boxes, the run's outcome turned into the "Information" box, what a run
// takes from the threshold field and the same-folder box, and what the file
// dialog lists.

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "window/window_layout.h"
#include "window/win32/win_controls.h"
#include "window/win32/win_window.h"

namespace tessaro::win {
namespace {

class WinWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.Create(GetModuleHandleW(nullptr)));
    ShowWindow(window_.handle(), SW_SHOWNORMAL);
  }
  HWND Control(layout::Id id) const { return window_.control(id); }
  void Click(layout::Id id) { SendMessageW(Control(id), BM_CLICK, 0, 0); }

  PositionState state_;
  MainWindow window_{state_};
};

std::wstring ClassOf(HWND control) {
  wchar_t name[32] = {};
  GetClassNameW(control, name, 32);
  return name;
}

TEST_F(WinWindowTest, ControlsAreTheTableInCreationOrderAtTheirPixels) {
  RECT client{};
  GetClientRect(window_.handle(), &client);
  EXPECT_EQ(client.right, layout::kClientWidth);
  EXPECT_EQ(client.bottom, layout::kClientHeight);
  EXPECT_EQ(GetControlText(window_.handle()), Wide(layout::kWindowTitle));

  HWND child = GetWindow(window_.handle(), GW_CHILD);  // children in creation order
  for (std::size_t i = 0; i < layout::kControls.size(); ++i) {
    const layout::Control& control = layout::kControls[i];
    SCOPED_TRACE(std::string(control.name));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child, Control(static_cast<layout::Id>(i)));
    RECT box{};
    GetWindowRect(child, &box);
    MapWindowPoints(nullptr, window_.handle(), reinterpret_cast<POINT*>(&box), 2);
    EXPECT_EQ(box.left, control.rect.x);
    EXPECT_EQ(box.top, control.rect.y);
    EXPECT_EQ(box.right - box.left, control.rect.width);
    EXPECT_EQ(box.bottom - box.top, control.rect.height);
    EXPECT_EQ(GetControlText(child), Wide(control.text));
    EXPECT_EQ(IsWindowEnabled(child) != 0, control.enabled);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    const std::wstring kind = ClassOf(child);
    switch (control.kind) {
      case layout::Kind::kButton:
        EXPECT_EQ(kind, L"Button");
        EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
        break;
      case layout::Kind::kCheckBox:
        EXPECT_EQ(kind, L"Button");
        EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
        EXPECT_FALSE(IsChecked(child));
        break;
      case layout::Kind::kField:
        EXPECT_EQ(kind, L"Edit");
        EXPECT_EQ((style & ES_READONLY) != 0, control.read_only);
        break;
      case layout::Kind::kLabel:
        EXPECT_EQ(kind, L"Static");
        break;
    }
    EXPECT_EQ((style & WS_TABSTOP) != 0, control.kind != layout::Kind::kLabel);
    child = GetWindow(child, GW_HWNDNEXT);
  }
  EXPECT_EQ(child, nullptr) << "more controls than the table has";
}

// Tab visits the enabled controls that take the focus, in the table's order,
// and comes back round; a disabled field is passed over.
TEST_F(WinWindowTest, TabCyclesThroughEnabledControlsInTableOrder) {
  const std::vector<layout::Id> expected = {
      layout::kLoadFileButton,     layout::kInputPathField,     layout::kOutputFolderField,
      layout::kChooseFolderButton, layout::kConvertButton,      layout::kRemoveArcsCheckBox,
      layout::kRemoveShortMovesCheckBox, layout::kLineCountField, layout::kSameFolderCheckBox,
      layout::kLoadFileButton};
  HWND at = Control(layout::kLoadFileButton);
  for (std::size_t i = 1; i < expected.size(); ++i) {
    at = GetNextDlgTabItem(window_.handle(), at, FALSE);
    EXPECT_EQ(at, Control(expected[i])) << "step " << i;
  }
  Click(layout::kRemoveShortMovesCheckBox);
  EXPECT_EQ(GetNextDlgTabItem(window_.handle(), Control(layout::kRemoveShortMovesCheckBox), FALSE),
            Control(layout::kMinDistanceField));
}

TEST_F(WinWindowTest, OptionBoxesKeepTheirDependentsInStep) {
  Click(layout::kRemoveShortMovesCheckBox);
  EXPECT_TRUE(IsWindowEnabled(Control(layout::kMinDistanceField)));
  Click(layout::kRemoveShortMovesCheckBox);
  EXPECT_FALSE(IsWindowEnabled(Control(layout::kMinDistanceField)));
  Click(layout::kSameFolderCheckBox);
  EXPECT_FALSE(IsWindowEnabled(Control(layout::kOutputFolderField)));
  EXPECT_FALSE(IsWindowEnabled(Control(layout::kChooseFolderButton)));
  Click(layout::kSameFolderCheckBox);
  EXPECT_TRUE(IsWindowEnabled(Control(layout::kOutputFolderField)));
  EXPECT_TRUE(IsWindowEnabled(Control(layout::kChooseFolderButton)));
  // The program's own change sends no BN_CLICKED, so no handler runs.
  SendMessageW(Control(layout::kRemoveShortMovesCheckBox), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_FALSE(IsWindowEnabled(Control(layout::kMinDistanceField)));
}

// The text of the "Information" box a run shows; read and closed by a timer,
// which the box's own message loop calls.
std::wstring g_box_text;
int g_boxes = 0;
void CALLBACK CloseInformation(HWND, UINT, UINT_PTR, DWORD) {
  const HWND box = FindWindowW(L"#32770", L"Information");
  if (box == nullptr) return;
  ++g_boxes;
  g_box_text = GetControlText(GetDlgItem(box, 0xFFFF));  // the message's static text
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(WinWindowTest, RunsShowTheirCountAndTheirOutcomeInWords) {
  const auto folder = std::filesystem::temp_directory_path() / "tessaro_window_test";
  std::filesystem::create_directories(folder);
  const std::string input = (folder / "in.gcode").string();
  std::ofstream(input, std::ios::binary) << "G2 X1 Y1 I1 J0\nG1 X5 Y5\nM2\n";
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, CloseInformation);

  struct Case {
    std::string input;
    std::string folder;
    std::string_view message;  // empty: no box
  };
  const std::vector<Case> cases = {
      {input, folder.string(), ""},
      {(folder / "missing.gcode").string(), folder.string(),
       layout::RunMessage(RunStatus::kInputNotOpened)},
      {input, (folder / "no" / "such").string(), layout::RunMessage(RunStatus::kOutputNotCreated)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.folder);
    g_boxes = 0;
    g_box_text.clear();
    SetControlText(Control(layout::kInputPathField), Wide(c.input));
    SetControlText(Control(layout::kOutputFolderField), Wide(c.folder));
    Click(layout::kRemoveArcsCheckBox);
    Click(layout::kConvertButton);
    Click(layout::kRemoveArcsCheckBox);
    EXPECT_EQ(g_boxes, c.message.empty() ? 0 : 1);
    EXPECT_EQ(g_box_text, Wide(c.message));
    EXPECT_TRUE(IsWindowEnabled(Control(layout::kConvertButton)));
  }
  // The first run counted three lines; the failed ones left the count alone.
  EXPECT_EQ(GetControlText(Control(layout::kLineCountField)), L"3");
  std::ifstream out(folder / "tessarot.gcode", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "G1 X1 Y1\r\nG1 X5 Y5\r\nM2\r\n");
  KillTimer(nullptr, timer);
  out.close();
  std::filesystem::remove_all(folder);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder of the test's own, emptied when it goes; the working directory
// is put back as it was.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* name)
      : path_(std::filesystem::temp_directory_path() / name),
        start_(std::filesystem::current_path()) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(start_);
    std::filesystem::remove_all(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path start_;
};

// The threshold as a German types it: "0,1" was read as 0, which removed
// nothing. The field keeps the text as typed.
TEST_F(WinWindowTest, ThresholdWithADecimalCommaWasReadAsZero) {
  const ScratchFolder folder("tessaro_window_threshold");
  const std::string input = (folder.path() / "in.gcode").string();
  std::ofstream(input, std::ios::binary) << "G1 X10 Y10\nG1 X10.05 Y10\n";
  SetControlText(Control(layout::kInputPathField), Wide(input));
  SetControlText(Control(layout::kOutputFolderField), Wide(folder.path().string()));
  Click(layout::kRemoveShortMovesCheckBox);
  struct Case {
    std::wstring typed;
    std::string output;
  };
  const std::vector<Case> cases = {
      {L"0,1", "G1 X10 Y10\r\n(G1 X10.05 Y10)\r\n"},
      {L"0,01", "G1 X10 Y10\r\nG1 X10.05 Y10\r\n"},
      {L"0.1", "G1 X10 Y10\r\n(G1 X10.05 Y10)\r\n"},
      {L"0,1,5", "G1 X10 Y10\r\nG1 X10.05 Y10\r\n"},  // no one number: read as 0, as before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.typed));
    state_ = PositionState{};  // each case from a fresh start
    SetControlText(Control(layout::kMinDistanceField), c.typed);
    Click(layout::kConvertButton);
    EXPECT_EQ(ReadFile(folder.path() / "tessarot.gcode"), c.output);
    EXPECT_EQ(GetControlText(Control(layout::kMinDistanceField)), c.typed);
  }
}

// With "im gleichen Verzeichnis speichern" ticked the output went into the
// folder the program was started in (the installation folder from the Start
// menu), not beside the input.
TEST_F(WinWindowTest, SameFolderWroteIntoTheStartFolder) {
  const ScratchFolder folder("tessaro_window_same_folder");
  std::filesystem::create_directories(folder.path() / "start");
  std::filesystem::create_directories(folder.path() / "data");
  std::filesystem::create_directories(folder.path() / "elsewhere");
  const std::filesystem::path input = folder.path() / "data" / "in.gcode";
  std::ofstream(input, std::ios::binary) << "M3\n";
  std::filesystem::current_path(folder.path() / "start");
  SetControlText(Control(layout::kInputPathField), Wide(input.string()));
  SetControlText(Control(layout::kOutputFolderField), Wide((folder.path() / "elsewhere").string()));
  Click(layout::kSameFolderCheckBox);
  Click(layout::kConvertButton);
  EXPECT_EQ(ReadFile(folder.path() / "data" / "tessarot.gcode"), "M3\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "start" / "tessarot.gcode"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere" / "tessarot.gcode"));
}

// What the open file dialog shows, read by a timer that its own message loop
// calls, which then cancels it.
struct FileDialogSeen {
  int polls = 0;
  std::wstring filter;              // the filter box's text
  std::vector<std::wstring> files;  // the names its list shows
};
FileDialogSeen g_file_dialog;

BOOL CALLBACK FindListView(HWND child, LPARAM found) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  if (lstrcmpiW(name, L"SysListView32") != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

void CALLBACK ReadFileDialog(HWND, UINT, UINT_PTR, DWORD) {
  const HWND dialog = FindWindowW(L"#32770", L"Datei laden...");
  if (dialog == nullptr) return;
  HWND list = nullptr;
  EnumChildWindows(dialog, FindListView, reinterpret_cast<LPARAM>(&list));
  const auto count = list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
  // The folder may still be being listed: look again, for up to 5 s.
  if (count < 7 && ++g_file_dialog.polls < 50) return;
  const HWND filter = GetDlgItem(dialog, 0x470);  // cmb1, the file type box
  g_file_dialog.filter = GetControlText(filter);
  for (int i = 0; i < count; ++i) {
    wchar_t text[MAX_PATH] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    g_file_dialog.files.emplace_back(text);
  }
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

// The one filter, shown as "*.gcode", listed only *.gcode files and hid the
// other G-code a folder holds (.nc, .ngc, .gco, .tap). It keeps its label and
// lists every file; a cancelled dialog empties the field.
TEST_F(WinWindowTest, FileDialogHidOtherGcodeFiles) {
  const ScratchFolder folder("tessaro_window_file_dialog");
  const std::vector<std::wstring> names = {L"a.gcode", L"b.nc",  L"c.ngc",      L"d.gco",
                                           L"e.tap",   L"f.txt", L"noextension"};
  for (const std::wstring& name : names) std::ofstream(folder.path() / name) << "M2\n";
  // The dialog opens in the working directory when the program has used none before.
  std::filesystem::current_path(folder.path());
  g_file_dialog = {};
  SetControlText(Control(layout::kInputPathField), L"typed before");
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, ReadFileDialog);
  Click(layout::kLoadFileButton);
  KillTimer(nullptr, timer);
  std::sort(g_file_dialog.files.begin(), g_file_dialog.files.end());
  EXPECT_EQ(g_file_dialog.filter, L"*.gcode");
  EXPECT_EQ(g_file_dialog.files, names);
  EXPECT_EQ(GetControlText(Control(layout::kInputPathField)), L"");
}

}  // namespace
}  // namespace tessaro::win
