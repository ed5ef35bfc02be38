#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace tessaro::testing {

// Acts on the next modal dialog, as a person would. A modal dialog blocks the
// test inside exec() of the handler that opened it, so the test arms this
// before the click: a timer, which the dialog's own event loop keeps firing,
// looks for QApplication::activeModalWidget() and hands it to `act` once.
// Acting on a dialog that opens another one (a warning) works the same way:
// arm a second driver inside `act`, told to pass over the first dialog, before
// the action that opens the second.
// Destroying the driver disarms it, so it never catches a later test's dialog.
class ModalDriver {
 public:
  explicit ModalDriver(std::function<void(QWidget*)> act, QWidget* pass_over = nullptr)
      : act_(std::move(act)), pass_over_(pass_over) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  // True once `act` has run.
  bool acted() const { return acted_; }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == pass_over_) return;
    timer_.stop();
    acted_ = true;
    act_(modal);
  }

  std::function<void(QWidget*)> act_;
  QTimer timer_;
  QPointer<QWidget> pass_over_;  // a dialog already open, not the one to act on
  bool acted_ = false;
};

// Types `name` into a Qt file dialog's name field and clicks its accept button
// (Open, or Choose for a folder), as a person would.
inline void TypeAndConfirm(QWidget* modal, const QString& name) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  QVERIFY(dialog != nullptr);
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
  QVERIFY(edit != nullptr && buttons != nullptr);
  edit->setText(name);
  for (QAbstractButton* button : buttons->buttons()) {
    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  }
  QFAIL("the file dialog has no accept button");
}

}  // namespace tessaro::testing
