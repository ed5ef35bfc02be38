#pragma once

// What a click on one of the option check boxes does to the controls that
// depend on it (layout::kTogglePairs), the same in both windows.

#include "window/window_controls.h"
#include "window/window_layout.h"

namespace tessaro {

// True when `box` has a row in layout::kTogglePairs.
bool HasDependents(layout::Id box);

// After the user clicked `box`: enables or disables each of its dependents
// for the box's check state as it now stands. Does nothing for a control
// without dependents.
void ApplyToggle(WindowControls& controls, layout::Id box);

}  // namespace tessaro
