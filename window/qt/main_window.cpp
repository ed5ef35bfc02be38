/*
 * Builds MainWindow's fixed-size window from the layout::kControls table, one widget per row in
 * layout::Id order. It then wires the buttons and option check boxes to their handlers, and the
 * input path field to file drops. widgets_ holds the widgets by layout::Id for the logic both
 * windows share, and controls_ holds the same widgets typed and named. Both are filled in
 * CreateMainWindow before ConnectHandlers reads them. Picked paths go into the fields through
 * SetControlText, and option clicks go through ApplyToggle.
 */
#include "window/qt/main_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <array>
#include <string_view>

#include "window/option_toggles.h"
#include "window/qt/control_ops.h"
#include "window/qt/dialogs.h"
#include "window/qt/file_drop.h"

namespace tessaro {

namespace {

// Uses the view's exact length, so the text needs no terminating null.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// CustomizeWindowHint with only these hints leaves a title bar, a system menu and a close button:
// no minimise or maximise button.
MainWindow::MainWindow(PositionState& state)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      state_(state) {
  // The order matters: ConnectHandlers and AcceptFileDrops read the widgets made here, and
  // AcceptFileDrops filters only the QLineEdit children that exist when it runs.
  CreateMainWindow();
  ConnectHandlers();
  AcceptFileDrops(this, controls_.InputPathField);
  // Qt focuses the first control when a window is activated; the window
  // holding the focus itself (and refusing it to Tab) leaves every control
  // unfocused, and Tab then starts at the first control.
  setFocusPolicy(Qt::NoFocus);
  setFocus();
}

void MainWindow::CreateMainWindow() {
  setWindowTitle(FromUtf8(layout::kWindowTitle));
  setFixedSize(layout::kClientWidth, layout::kClientHeight);
  move(layout::kFrameLeft, layout::kFrameTop);  // places the frame's top-left corner
  auto& made = widgets_;                        // by layout::Id, for the logic both windows share
  // widgets_ must have one slot per row of layout::kControls, in layout::Id order, so that
  // made[Id] is that Id's widget.
  for (std::size_t i = 0; i < made.size(); ++i) made[i] = CreateControl(layout::kControls[i]);
  auto& c = controls_;
  // static_cast checks nothing: each Id's row in layout::kControls must have the Kind that matches
  // the type cast to here.
  c.LoadFileButton = static_cast<QPushButton*>(made[layout::kLoadFileButton]);
  c.InputPathField = static_cast<QLineEdit*>(made[layout::kInputPathField]);
  c.OutputFolderField = static_cast<QLineEdit*>(made[layout::kOutputFolderField]);
  c.ChooseFolderButton = static_cast<QPushButton*>(made[layout::kChooseFolderButton]);
  c.ConvertButton = static_cast<QPushButton*>(made[layout::kConvertButton]);
  c.RemoveArcsCheckBox = static_cast<QCheckBox*>(made[layout::kRemoveArcsCheckBox]);
  c.RemoveShortMovesCheckBox = static_cast<QCheckBox*>(made[layout::kRemoveShortMovesCheckBox]);
  c.MinDistanceField = static_cast<QLineEdit*>(made[layout::kMinDistanceField]);
  c.MinDistanceUnitLabel = static_cast<QLabel*>(made[layout::kMinDistanceUnitLabel]);
  c.LinesLabel = static_cast<QLabel*>(made[layout::kLinesLabel]);
  c.LineCountField = static_cast<QLineEdit*>(made[layout::kLineCountField]);
  c.SameFolderCheckBox = static_cast<QCheckBox*>(made[layout::kSameFolderCheckBox]);
  c.DecimalsCheckBox = static_cast<QCheckBox*>(made[layout::kDecimalsCheckBox]);
  c.DecimalsField = static_cast<QLineEdit*>(made[layout::kDecimalsField]);
  c.DecimalsLabel = static_cast<QLabel*>(made[layout::kDecimalsLabel]);
}

QWidget* MainWindow::CreateControl(const layout::Control& row) {
  const QRect geometry(row.rect.x, row.rect.y, row.rect.width, row.rect.height);
  const QString text = FromUtf8(row.text);
  QWidget* control = nullptr;
  // Check boxes and labels take their text in the constructor; a field's text goes in below, after
  // its geometry and enabled state are set.
  switch (row.kind) {
    case layout::Kind::kButton:
      control = CreateButton(geometry, text);
      break;
    case layout::Kind::kCheckBox:
      control = new QCheckBox(text, this);
      break;
    case layout::Kind::kField: {
      auto* field = new QLineEdit(this);
      field->setReadOnly(row.read_only);
      control = field;
      break;
    }
    case layout::Kind::kLabel:
      control = new QLabel(text, this);
      break;
  }
  control->setObjectName(FromUtf8(row.name));
  control->setGeometry(geometry);
  // The enabled state comes from the table, so each dependent starts as the layout says until its
  // box is first clicked.
  SetControlEnabled(control, row.enabled);
  // A field's start value goes in as the program's own change, cursor at the end.
  if (row.kind == layout::Kind::kField && !text.isEmpty()) SetControlText(control, text);
  return control;
}

void MainWindow::ConnectHandlers() {
  const auto& c = controls_;
  connect(c.LoadFileButton, &QPushButton::clicked, this, &MainWindow::OnLoadFileClicked);
  connect(c.ChooseFolderButton, &QPushButton::clicked, this, &MainWindow::OnChooseFolderClicked);
  connect(c.ConvertButton, &QPushButton::clicked, this, &MainWindow::RunConversion);
  // Only boxes with a row in kTogglePairs get a handler; each lambda captures its own Id, so one
  // slot serves them all.
  for (int i = 0; i < layout::kControlCount; ++i) {
    const auto box = static_cast<layout::Id>(i);
    if (!HasDependents(box)) continue;
    // clicked is emitted only for the user's click or space bar, not for a check state set in
    // code, so only the user's action runs ApplyToggle.
    connect(static_cast<QCheckBox*>(widgets_[box]), &QCheckBox::clicked, this,
            [this, box] { OnOptionBoxClicked(box); });
  }
}

QPushButton* MainWindow::CreateButton(const QRect& geometry, const QString& text) {
  auto* button = new QPushButton(text, this);
  button->setGeometry(geometry);
  // No default button: Enter does nothing anywhere in the window.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

void MainWindow::OnLoadFileClicked() {
  // A cancelled dialog returns the empty text, so cancelling clears the input path field.
  SetControlText(controls_.InputPathField,
                 PickFile(FromUtf8(layout::kPickFileTitle), FromUtf8(layout::kPickFileFilterLabel),
                          FromUtf8(layout::kPickFileFilterPattern)));
}

void MainWindow::OnChooseFolderClicked() {
  // As with the file, a cancelled folder dialog empties the output folder field.
  SetControlText(controls_.OutputFolderField, PickFolder(FromUtf8(layout::kPickFolderTitle)));
}

void MainWindow::OnOptionBoxClicked(layout::Id box) {
  // run_window_ is passed as the WindowControls through which ApplyToggle reads the box's state
  // and enables or disables its dependents.
  ApplyToggle(run_window_, box);
}

}  // namespace tessaro
