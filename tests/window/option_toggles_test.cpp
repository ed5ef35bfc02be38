// What a click on an option box does to the controls that depend on it, the
// same in both windows: "Bewegungen kleiner" enables the threshold field,
// "im gleichen Verzeichnis speichern" disables the output folder and its
// button; no other control changes.

#include "window/option_toggles.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/window/fake_window.h"

namespace tessaro {
namespace {

using testing::FakeWindow;

struct ToggleCase {
  layout::Id box;
  bool checked;
  std::vector<layout::Id> enabled;   // dependents enabled after the click
  std::vector<layout::Id> disabled;  // dependents disabled after it
};

TEST(ApplyToggleTest, DependentsFollowTheirBox) {
  using namespace layout;
  const std::vector<ToggleCase> cases = {
      {kRemoveShortMovesCheckBox, true, {kMinDistanceField}, {}},
      {kRemoveShortMovesCheckBox, false, {}, {kMinDistanceField}},
      {kSameFolderCheckBox, true, {}, {kOutputFolderField, kChooseFolderButton}},
      {kSameFolderCheckBox, false, {kOutputFolderField, kChooseFolderButton}, {}},
      {kRemoveArcsCheckBox, true, {}, {}},
      {kRemoveArcsCheckBox, false, {}, {}},
      {kDecimalsCheckBox, true, {}, {}},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << kControls[c.box].name << (c.checked ? " ticked" : " cleared"));
    // Every control starts the opposite way round, so that any change shows.
    FakeWindow window;
    for (const layout::Id id : c.enabled) window.enabled[id] = false;
    for (const layout::Id id : c.disabled) window.enabled[id] = true;
    auto expected = window.enabled;
    for (const layout::Id id : c.enabled) expected[id] = true;
    for (const layout::Id id : c.disabled) expected[id] = false;
    window.checked[c.box] = c.checked;
    ApplyToggle(window, c.box);
    EXPECT_EQ(window.enabled, expected);
    EXPECT_EQ(HasDependents(c.box), !c.enabled.empty() || !c.disabled.empty());
  }
}

TEST(ApplyToggleTest, ControlsThatAreNoBoxHaveNoDependents) {
  using namespace layout;
  for (const layout::Id id : {kLoadFileButton, kConvertButton, kMinDistanceField, kLineCountField,
                              kOutputFolderField, kChooseFolderButton}) {
    SCOPED_TRACE(kControls[id].name);
    FakeWindow window;
    window.checked[id] = true;
    const auto before = window.enabled;
    ApplyToggle(window, id);
    EXPECT_FALSE(HasDependents(id));
    EXPECT_EQ(window.enabled, before);
  }
}

}  // namespace
}  // namespace tessaro
