#pragma once

// A window's controls as the toolkit-free logic of window/ sees them: by
// their index in layout::kControls. The Qt window (window/qt/) and the Win32
// window (window/win32/) each put this over their own widgets; none of the
// calls makes a control send a click, so no handler runs because of them.

#include <string>

#include "window/window_layout.h"

namespace tessaro {

class WindowControls {
 public:
  // The control's whole text as shown, in UTF-8.
  virtual std::string Text(layout::Id id) const = 0;
  // The same text in the encoding the system's file calls take (UTF-8 on
  // Windows; on Linux the local 8-bit encoding of file names).
  virtual std::string PathText(layout::Id id) const = 0;
  // True when the control is a checked check box.
  virtual bool IsChecked(layout::Id id) const = 0;
  // Enables or disables the control; its text and check state stay as they are.
  virtual void SetEnabled(layout::Id id, bool enabled) = 0;

 protected:
  ~WindowControls() = default;
};

}  // namespace tessaro
