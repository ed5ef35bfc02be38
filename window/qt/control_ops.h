#pragma once

#include <QString>

class QWidget;

namespace tessaro {

// The four operations through which the handlers read and change the
// window's controls. Each takes a push button, check box, text field or label
// of MainWindow; none of them raises a control event, because the handlers
// listen to `clicked`, which only the user's click or space bar emits.

// The control's whole text as shown: what a text field holds, the caption of a
// button, check box or label. Empty for an empty field or another kind of widget.
QString GetControlText(const QWidget* control);

// Replaces the control's whole text. A text field's cursor goes to the end, so
// a long path shows its end, as after typing it.
void SetControlText(QWidget* control, const QString& text);

// True when `control` is a checked check box (false for anything else).
bool IsChecked(const QWidget* control);

// Enables or disables the control; text and check state stay as they are.
void SetControlEnabled(QWidget* control, bool enabled);

}  // namespace tessaro
