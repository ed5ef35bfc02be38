/*
 * Builds the converter's fixed-size main window and reacts to its controls. The constructor lays
 * out buttons, fields, check boxes and labels at absolute positions, seeds two fields with default
 * text and connects click signals to member slots. The widgets are created with the window as
 * their Qt parent, so Qt deletes them with it. Their pointers are kept in controls_ for the
 * handlers. The handlers fill a field from a file or folder picker, or enable and disable controls
 * according to a check box.
 */
#include "app/main_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>

#include "app/control_ops.h"
#include "app/dialogs.h"
#include "app/file_drop.h"

namespace tessaro {

// CustomizeWindowHint with only the title, system menu and close hints leaves the title bar
// without minimize and maximize buttons.
MainWindow::MainWindow(PositionState& state)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      state_(state) {
  // Must run before SetControlText and ConnectHandlers, because both dereference the pointers that
  // CreateMainWindow stores in controls_.
  CreateMainWindow();
  // The default goes into a field that is still disabled, so it is already there when the
  // short-move check box enables it.
  SetControlText(controls_.MinDistanceField, QStringLiteral("0.1"));
  SetControlText(controls_.DecimalsField, QStringLiteral("3"));
  ConnectHandlers();
  AcceptFileDrops(this, controls_.InputPathField);
  // Qt focuses the first control when a window is activated; the window
  // holding the focus itself (and refusing it to Tab) leaves every control
  // unfocused, and Tab then starts at the first control.
  setFocusPolicy(Qt::NoFocus);
  setFocus();
}

void MainWindow::CreateMainWindow() {
  setWindowTitle(QStringLiteral("GCODE Tessaro"));
  // Each rectangle below is {x, y, width, height} in pixels inside this fixed area; for example,
  // the folder row at y 210 with height 20 ends at 230, within the 250 height.
  setFixedSize(570, 250);
  move(30, 50);  // places the frame's top-left corner
  auto& c = controls_;
  c.LoadFileButton = CreateButton("LoadFileButton", {20, 20, 160, 20}, "Datei Laden...");
  c.InputPathField = CreateField("InputPathField", {200, 20, 350, 20});
  c.OutputFolderField = CreateField("OutputFolderField", {200, 210, 350, 20});
  c.ChooseFolderButton =
      CreateButton("ChooseFolderButton", {20, 210, 160, 20}, "Verzeichnis wählen...");
  // Spans y 50 to 170, so it stands beside the option check boxes, which occupy rows 50 to 130.
  c.ConvertButton = CreateButton("ConvertButton", {20, 50, 160, 120}, "Umwandeln");
  c.RemoveArcsCheckBox =
      CreateCheckBox("RemoveArcsCheckBox", {200, 50, 230, 20}, "Kreisinterpolation eliminieren");
  c.RemoveShortMovesCheckBox =
      CreateCheckBox("RemoveShortMovesCheckBox", {200, 70, 160, 20}, "Bewegungen kleiner");
  c.MinDistanceField = CreateField("MinDistanceField", {360, 70, 50, 20});
  // Starts disabled to match RemoveShortMovesCheckBox, which starts unchecked;
  // OnRemoveShortMovesToggled keeps the two in step after that.
  SetControlEnabled(c.MinDistanceField, false);
  c.MinDistanceUnitLabel =
      CreateLabel("MinDistanceUnitLabel", {420, 70, 110, 20}, "mm eliminieren");
  c.LinesLabel = CreateLabel("LinesLabel", {20, 180, 70, 20}, "Zeilen:");
  c.LineCountField = CreateField("LineCountField", {100, 180, 80, 20});
  // Output only: the user cannot edit the shown line count.
  c.LineCountField->setReadOnly(true);
  c.SameFolderCheckBox =
      CreateCheckBox("SameFolderCheckBox", {200, 90, 250, 20}, "im gleichen Verzeichnis speichern");
  c.DecimalsCheckBox = CreateCheckBox("DecimalsCheckBox", {200, 110, 120, 20}, "Speichern mit");
  // The decimals check box, field and label all start disabled, and no handler in this window
  // enables them.
  SetControlEnabled(c.DecimalsCheckBox, false);
  c.DecimalsField = CreateField("DecimalsField", {320, 110, 50, 20});
  SetControlEnabled(c.DecimalsField, false);
  c.DecimalsLabel = CreateLabel("DecimalsLabel", {380, 110, 170, 20}, "Stellen nach dem Komma");
  SetControlEnabled(c.DecimalsLabel, false);
}

void MainWindow::ConnectHandlers() {
  const auto& c = controls_;
  connect(c.LoadFileButton, &QPushButton::clicked, this, &MainWindow::OnLoadFileClicked);
  connect(c.ChooseFolderButton, &QPushButton::clicked, this, &MainWindow::OnChooseFolderClicked);
  connect(c.ConvertButton, &QPushButton::clicked, this, &MainWindow::RunConversion);
  // QCheckBox::clicked is emitted on user clicks but not when code calls setChecked, so a state
  // set from code does not update the enabled controls.
  connect(c.RemoveShortMovesCheckBox, &QCheckBox::clicked, this,
          &MainWindow::OnRemoveShortMovesToggled);
  connect(c.SameFolderCheckBox, &QCheckBox::clicked, this, &MainWindow::OnSameFolderToggled);
}

QPushButton* MainWindow::CreateButton(const char* name, const QRect& geometry,
                                      const QString& text) {
  auto* button = new QPushButton(text, this);
  // The object name lets the widget be found with findChild or matched in style sheets.
  button->setObjectName(QLatin1String(name));
  button->setGeometry(geometry);
  // No default button: Enter does nothing anywhere in the window.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QCheckBox* MainWindow::CreateCheckBox(const char* name, const QRect& geometry,
                                      const QString& text) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(geometry);
  return box;
}

QLineEdit* MainWindow::CreateField(const char* name, const QRect& geometry) {
  auto* field = new QLineEdit(this);
  field->setObjectName(QLatin1String(name));
  field->setGeometry(geometry);
  return field;
}

QLabel* MainWindow::CreateLabel(const char* name, const QRect& geometry, const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(geometry);
  return label;
}

void MainWindow::OnLoadFileClicked() {
  // The field is overwritten with whatever PickFile returns.
  SetControlText(controls_.InputPathField,
                 PickFile(QStringLiteral("Datei laden..."), QStringLiteral("*.gcode")));
}

void MainWindow::OnChooseFolderClicked() {
  SetControlText(controls_.OutputFolderField, PickFolder(QStringLiteral("Verzeichnis wählen...")));
}

void MainWindow::OnRemoveShortMovesToggled() {
  // The minimum distance field is editable exactly while short moves are to be removed.
  SetControlEnabled(controls_.MinDistanceField, IsChecked(controls_.RemoveShortMovesCheckBox));
}

void MainWindow::OnSameFolderToggled() {
  // Inverted: when saving in the same folder, the output folder field and its button are not used.
  // Checked gives enabled == false, and unchecked gives true.
  const bool enabled = !IsChecked(controls_.SameFolderCheckBox);
  SetControlEnabled(controls_.OutputFolderField, enabled);
  SetControlEnabled(controls_.ChooseFolderButton, enabled);
}

}  // namespace tessaro
