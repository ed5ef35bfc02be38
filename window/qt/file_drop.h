#pragma once

#include <QString>

class QLineEdit;
class QMimeData;
class QWidget;

namespace tessaro {

// The local path of a drag that carries exactly one file: URL, as a file
// manager offers it ("file:///home/a%20b.gcode" gives "/home/a b.gcode").
// Empty for anything else: plain text, web links, several files.
QString DroppedLocalPath(const QMimeData* mime);

// Lets the user drop one file from the file manager anywhere on `window`, its
// text fields included, and writes the file's path into `target` through
// SetControlText, as if typed. The drop is taken as a copy, so a file manager
// never deletes the file it offered. Every other drag keeps what the widget
// under the pointer does with it: a text field still takes dropped text, the
// rest of the window refuses it. `target` must be a child of `window`.
void AcceptFileDrops(QWidget* window, QLineEdit* target);

}  // namespace tessaro
