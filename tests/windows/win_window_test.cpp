// The Win32 window from inside, on a real display (e2e_window_wine.sh runs
// this under wine on Xvfb): every control of the shared table at its pixels
// with its text and start state, the Tab order, the handlers of the option
// boxes, and the run's outcome turned into the "Information" box.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "textfile/wide_text.h"
#include "window/window_layout.h"
#include "winapp/win_controls.h"
#include "winapp/win_window.h"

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

}  // namespace
}  // namespace tessaro::win
