/*
 * Reads and writes a widget's text, check state and enabled state by finding its concrete kind
 * with qobject_cast, trying QLineEdit, then QAbstractButton, then QLabel.
 */
#include "window/qt/control_ops.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace tessaro {

QString GetControlText(const QWidget* control) {
  if (const auto* field = qobject_cast<const QLineEdit*>(control)) return field->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  // A widget of none of the three kinds gives the empty text.
  return {};
}

// Same order of casts as GetControlText; a widget of any other kind keeps its text.
void SetControlText(QWidget* control, const QString& text) {
  if (auto* field = qobject_cast<QLineEdit*>(control)) {
    field->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  }
}

bool IsChecked(const QWidget* control) {
  const auto* button = qobject_cast<const QAbstractButton*>(control);
  // Anything that is not a button, a null pointer included, counts as unchecked.
  return button != nullptr && button->isChecked();
}

void SetControlEnabled(QWidget* control, bool enabled) {
  control->setEnabled(enabled);
}

}  // namespace tessaro
