#pragma once

#include <QWidget>
#include <array>

#include "rules/line_transform.h"
#include "window/qt/run_conversion.h"
#include "window/window_layout.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRect;

namespace tessaro {

// The fifteen controls, in the order they are created, which is also the
// order of keyboard focus. Each widget's objectName is its field's name.
struct MainWindowControls {
  QPushButton* LoadFileButton = nullptr;
  QLineEdit* InputPathField = nullptr;
  QLineEdit* OutputFolderField = nullptr;
  QPushButton* ChooseFolderButton = nullptr;
  QPushButton* ConvertButton = nullptr;
  QCheckBox* RemoveArcsCheckBox = nullptr;
  QCheckBox* RemoveShortMovesCheckBox = nullptr;
  QLineEdit* MinDistanceField = nullptr;
  QLabel* MinDistanceUnitLabel = nullptr;
  QLabel* LinesLabel = nullptr;
  QLineEdit* LineCountField = nullptr;
  QCheckBox* SameFolderCheckBox = nullptr;
  QCheckBox* DecimalsCheckBox = nullptr;
  QLineEdit* DecimalsField = nullptr;
  QLabel* DecimalsLabel = nullptr;
};

// The program's one window: a fixed 570 x 250 client area with fifteen
// controls at fixed pixels, and the handlers their clicks call. It holds no
// settings of its own: the controls hold them, and the handlers act only
// through the control operations and the dialogs.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Builds the window with its start values; no control has the focus. A file
  // dropped from the file manager anywhere on the window puts its path into
  // InputPathField. `state` is the program's one position state and must
  // outlive the window.
  explicit MainWindow(PositionState& state);

  const MainWindowControls& controls() const { return controls_; }

 public slots:
  // Handlers of the controls' `clicked` signals: a user's click or space bar,
  // never a change the program makes.
  void OnLoadFileClicked();
  void OnChooseFolderClicked();
  // A box of layout::kTogglePairs: its dependents follow its check state.
  void OnOptionBoxClicked(layout::Id box);
  // The conversion run behind ConvertButton; lives in run_conversion.cpp.
  void RunConversion();

 private:
  // Builds the controls of layout::kControls, in its order.
  void CreateMainWindow();
  void ConnectHandlers();
  // One control of the table: its kind, name, rectangle, text and start state.
  QWidget* CreateControl(const layout::Control& row);
  QPushButton* CreateButton(const QRect& geometry, const QString& text);

  MainWindowControls controls_;
  std::array<QWidget*, layout::kControlCount> widgets_{};  // the same, by layout::Id
  QtRunWindow run_window_{widgets_};
  PositionState& state_;  // carried from run to run, never reset
};

}  // namespace tessaro
