/*
 * Builds the program's file and folder pickers and its message box on Qt's own, non-native
 * dialogs, each parented to the active window. PickFile runs a FileOpenDialog, whose accept()
 * checks the typed name's folder before letting Qt close the dialog. PickFolder makes the chosen
 * path end in a slash.
 */
#include "window/qt/dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace tessaro {

FileOpenDialog::FileOpenDialog(QWidget* parent, const QString& title, const QString& label,
                               const QString& pattern)
    : QFileDialog(parent, title) {
  // Qt's own widget dialog, so that the accept() override below is the code that runs when the
  // user confirms.
  setOption(QFileDialog::DontUseNativeDialog);
  // A filter "Label (pattern)" lists what the pattern matches; hiding the
  // details shows the label alone.
  setOption(QFileDialog::HideNameFilterDetails);
  // AnyFile lets the user type the name of a file that does not exist yet.
  setFileMode(QFileDialog::AnyFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setNameFilter(label + QStringLiteral(" (") + pattern + QLatin1Char(')'));
}

void FileOpenDialog::accept() {
  const QStringList files = selectedFiles();
  if (!files.isEmpty()) {
    const QFileInfo chosen(files.first());
    // A chosen directory goes on to Qt's own handling; only a name whose parent folder is missing
    // is refused here.
    if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
      // Qt's own words for it, translated with the rest of the dialog.
      const QString message = QCoreApplication::translate(
          "QFileDialog",
          "%1\nDirectory not found.\nPlease verify the correct directory name was given.");
      QMessageBox::warning(this, windowTitle(), message.arg(chosen.absolutePath()));
      // Returning without calling QFileDialog::accept keeps the dialog open for another try.
      return;
    }
  }
  QFileDialog::accept();
}

QString PickFile(const QString& title, const QString& label, const QString& pattern) {
  FileOpenDialog dialog(QApplication::activeWindow(), title, label, pattern);
  // Cancel, or closing the dialog, gives an empty path.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

QString PickFolder(const QString& title) {
  QString folder = QFileDialog::getExistingDirectory(
      QApplication::activeWindow(), title, QString(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // Example: "/home/a" becomes "/home/a/", while "/" and the empty text of a cancel stay as they
  // are.
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder.append(QLatin1Char('/'));
  return folder;
}

void ShowInformation(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

}  // namespace tessaro
