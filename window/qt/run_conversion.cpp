/*
 * Implements QtRunWindow's side of the shared run: each operation looks its control up by
 * layout::Id in the window's widget array and hands it to the Qt control operations or dialogs.
 * MainWindow's Convert handler passes that window and the program's position state to
 * RunFromWindow.
 */
#include "window/qt/run_conversion.h"

#include <QFile>
#include <QString>
#include <QWidget>

#include "window/qt/control_ops.h"
#include "window/qt/dialogs.h"
#include "window/qt/main_window.h"

namespace tessaro {

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string QtRunWindow::Text(layout::Id id) const {
  return GetControlText(widgets_[id]).toStdString();
}

std::string QtRunWindow::PathText(layout::Id id) const {
  // QFile::encodeName gives the bytes the system's file calls take, whereas Text's toStdString
  // gives UTF-8.
  return QFile::encodeName(GetControlText(widgets_[id])).toStdString();
}

bool QtRunWindow::IsChecked(layout::Id id) const {
  return ::tessaro::IsChecked(widgets_[id]);
}

void QtRunWindow::SetEnabled(layout::Id id, bool enabled) {
  SetControlEnabled(widgets_[id], enabled);
}

void QtRunWindow::ShowCount(std::int64_t lines) {
  QWidget* field = widgets_[layout::kLineCountField];
  SetControlText(field, QString::number(lines));
  // repaint paints the field now, not when the event loop next runs, so counts show while the run
  // blocks that loop.
  field->repaint();
}

void QtRunWindow::ShowInformation(std::string_view title, std::string_view text) {
  ::tessaro::ShowInformation(FromUtf8(title), FromUtf8(text));
}

void MainWindow::RunConversion() {
  RunFromWindow(run_window_, state_);
}

}  // namespace tessaro
