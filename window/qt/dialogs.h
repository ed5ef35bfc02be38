#pragma once

#include <QFileDialog>
#include <QString>

namespace tessaro {

// The three modal dialogs of the program. Each is owned by the active window of
// the program when there is one (in practice MainWindow), is application-modal
// so that no other window takes input while it is open, and returns only after
// the user has closed it. All use Qt's own dialogs, so they behave the same on
// every desktop; their buttons speak the language of Qt's installed translation.

// A file-open dialog titled `title` whose one filter shows exactly `label`
// and lists the files `pattern` matches (Qt would show the pattern beside the
// label). The user may type a name: a missing file in an existing folder is
// accepted, a name whose folder does not exist is refused with a message and
// the dialog stays open. Returns the chosen file's absolute path, or the
// empty text on cancel.
QString PickFile(const QString& title, const QString& label, const QString& pattern);

// A folder dialog titled `title`. Returns the chosen folder's path ending in
// exactly one "/" (the root stays "/"), or the empty text on cancel.
QString PickFolder(const QString& title);

// A message box without icon, with `title` as caption, `text` as body and one
// OK button; returns when the user has closed it in any way.
void ShowInformation(const QString& title, const QString& text);

// Qt's file-open dialog in AnyFile mode accepts a typed name in any folder,
// even one that does not exist; this one refuses such a name and stays open.
class FileOpenDialog : public QFileDialog {
  Q_OBJECT

 public:
  FileOpenDialog(QWidget* parent, const QString& title, const QString& label,
                 const QString& pattern);

  // Refuses (with Qt's own "directory not found" message) a chosen file whose
  // folder does not exist; otherwise does what QFileDialog::accept does.
  void accept() override;
};

}  // namespace tessaro
