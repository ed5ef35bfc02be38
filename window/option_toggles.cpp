/*
 * Drives dependent controls from layout::kTogglePairs: each row whose box was clicked sets its
 * dependent's enabled state.
 */
#include "window/option_toggles.h"

namespace tessaro {

bool HasDependents(layout::Id box) {
  for (const layout::TogglePair& pair : layout::kTogglePairs) {
    if (pair.box == box) return true;
  }
  return false;
}

void ApplyToggle(WindowControls& controls, layout::Id box) {
  if (!HasDependents(box)) return;
  const bool checked = controls.IsChecked(box);
  for (const layout::TogglePair& pair : layout::kTogglePairs) {
    // Enabled exactly when the current check state equals enabled_when_checked.
    if (pair.box == box) controls.SetEnabled(pair.dependent, checked == pair.enabled_when_checked);
  }
}

}  // namespace tessaro
