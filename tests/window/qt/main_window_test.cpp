// MainWindow as the user meets it: its controls, keyboard focus, and the
// handlers behind clicks and the space bar. Runs on Qt's offscreen platform.

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "window/qt/control_ops.h"
#include "window/qt/main_window.h"
#include "modal_driver.h"

namespace tessaro {
namespace {

using testing::ModalDriver;
using testing::TypeAndConfirm;

// The order in which the focus visits the controls when every control that can
// take it is enabled.
const QStringList kFocusOrder = {
    "LoadFileButton", "InputPathField",     "OutputFolderField",        "ChooseFolderButton",
    "ConvertButton",  "RemoveArcsCheckBox", "RemoveShortMovesCheckBox", "MinDistanceField",
    "LineCountField", "SameFolderCheckBox"};

}  // namespace

// Each test slot below gets a fresh MainWindow from init() and loses it in cleanup(), so no focus,
// check state or field text carries over from one test to the next.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Looks a control up by its objectName; qFatal stops the whole run at once, so the callers can
  // dereference the result without checking for null.
  template <typename T = QWidget>
  T* Control(const QString& name) {
    auto* control = window_->findChild<T*>(name);
    if (control == nullptr) qFatal("no control %s", qPrintable(name));
    return control;
  }
  // The name of the focused control; empty when none of them has the focus.
  QString FocusedName() const {
    // With no child focused, Qt can report the window itself as the focus widget; both that case
    // and null map to the empty name that the tests use for "nothing focused".
    QWidget* focused = QApplication::focusWidget();
    return focused == nullptr || focused == window_.get() ? QString() : focused->objectName();
  }
  // Presses a key as the user would: through the window, to whatever has the focus.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sent to the QWindow rather than to a widget, so Qt routes the key to the focus widget,
    // handles Tab as focus movement and applies modal blocking, all as for real input.
    QTest::keyClick(window_->windowHandle(), key, modifiers);
  }

  // Handed to every new MainWindow; init() resets it before building the window.
  PositionState state_;
  std::unique_ptr<MainWindow> window_;

 private slots:
  void init() {
    // Resetting comes before construction so that the window starts from default state, whatever
    // the previous test left behind.
    state_ = PositionState{};
    window_ = std::make_unique<MainWindow>(state_);
    window_->show();
    // Waits for activation rather than mere exposure: the focus tests and the keys sent through
    // the window handle need the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void cleanup() { window_.reset(); }

  // Minimum and maximum equal to the size make the frame fixed; without minimize and maximize
  // hints, only the close button and system menu remain.
  void WindowHasFixedFrameAtItsPlace() {
    QCOMPARE(window_->windowTitle(), QString("GCODE Tessaro"));
    QCOMPARE(window_->size(), QSize(570, 250));
    QCOMPARE(window_->minimumSize(), QSize(570, 250));
    QCOMPARE(window_->maximumSize(), QSize(570, 250));
    QCOMPARE(window_->pos(), QPoint(30, 50));
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(window_->isActiveWindow());
  }

  void ControlsStartAsTabled_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // The row name is also the control's objectName, which ControlsStartAsTabled reads back
    // through currentDataTag().
    auto row = [](const char* name, const char* kind, QRect geometry, const char* text,
                  bool enabled) {
      QTest::newRow(name) << QString(kind) << geometry << QString(text) << enabled;
    };
    // In creation order; the test checks the order too.
    row("LoadFileButton", "QPushButton", {20, 20, 160, 20}, "Datei Laden...", true);
    row("InputPathField", "QLineEdit", {200, 20, 350, 20}, "", true);
    row("OutputFolderField", "QLineEdit", {200, 210, 350, 20}, "", true);
    row("ChooseFolderButton", "QPushButton", {20, 210, 160, 20}, "Verzeichnis wählen...", true);
    row("ConvertButton", "QPushButton", {20, 50, 160, 120}, "Umwandeln", true);
    row("RemoveArcsCheckBox", "QCheckBox", {200, 50, 230, 20}, "Kreisinterpolation eliminieren",
        true);
    row("RemoveShortMovesCheckBox", "QCheckBox", {200, 70, 160, 20}, "Bewegungen kleiner", true);
    row("MinDistanceField", "QLineEdit", {360, 70, 50, 20}, "0.1", false);
    row("MinDistanceUnitLabel", "QLabel", {420, 70, 110, 20}, "mm eliminieren", true);
    row("LinesLabel", "QLabel", {20, 180, 70, 20}, "Zeilen:", true);
    row("LineCountField", "QLineEdit", {100, 180, 80, 20}, "", true);
    row("SameFolderCheckBox", "QCheckBox", {200, 90, 250, 20}, "im gleichen Verzeichnis speichern",
        true);
    row("DecimalsCheckBox", "QCheckBox", {200, 110, 120, 20}, "Speichern mit", false);
    row("DecimalsField", "QLineEdit", {320, 110, 50, 20}, "3", false);
    row("DecimalsLabel", "QLabel", {380, 110, 170, 20}, "Stellen nach dem Komma", false);
  }
  void ControlsStartAsTabled() {
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    const QString name = QTest::currentDataTag();
    QWidget* control = Control(name);
    // Compares the exact class name, so a subclass of the expected widget would fail here.
    QCOMPARE(control->metaObject()->className(), kind);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(GetControlText(control), text);
    QCOMPARE(control->isEnabled(), enabled);
    QVERIFY(control->isVisible());
    QVERIFY(!IsChecked(control));
    // The whole text fits: nothing is cut off in the default font.
    if (kind != "QLineEdit") {
      // Only buttons, boxes and labels are checked; line edits report a size hint of their own,
      // whatever they hold.
      QVERIFY2(control->sizeHint().width() <= geometry.width(),
               qPrintable(QString::number(control->sizeHint().width())));
    }
    // Read-only only the line count; every push button is no default button.
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
      // True for LineCountField and false for every other field.
      QCOMPARE(field->isReadOnly(), name == "LineCountField");
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      // Neither default nor autoDefault, so no push button is one that Enter could press;
      // EnterAndEscapeDoNothing relies on this.
      QVERIFY(!button->isDefault());
      QVERIFY(!button->autoDefault());
    }
  }

  void ControlsAreCreatedInTableOrder() {
    QStringList created;
    // QObject::children() keeps insertion order, so this lists the widgets in creation order;
    // non-widget children are skipped.
    for (QObject* child : window_->children()) {
      if (child->isWidgetType()) created << child->objectName();
    }
    QCOMPARE(
        created,
        QStringList({"LoadFileButton", "InputPathField", "OutputFolderField", "ChooseFolderButton",
                     "ConvertButton", "RemoveArcsCheckBox", "RemoveShortMovesCheckBox",
                     "MinDistanceField", "MinDistanceUnitLabel", "LinesLabel", "LineCountField",
                     "SameFolderCheckBox", "DecimalsCheckBox", "DecimalsField", "DecimalsLabel"}));
  }

  void NoControlHasFocusAtStart_data() {
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QString>("first");
    QTest::newRow("Tab") << false << "LoadFileButton";
    QTest::newRow("Shift+Tab") << true << "SameFolderCheckBox";
  }
  void NoControlHasFocusAtStart() {
    QFETCH(bool, backwards);
    QFETCH(QString, first);
    // Precondition: after activation no control holds the focus yet.
    QCOMPARE(FocusedName(), QString());
    Press(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(FocusedName(), first);
  }

  // Tab and Shift+Tab go round the enabled controls in creation order; the
  // option boxes take controls in and out of the round.
  void TabCyclesThroughEnabledControls_data() {
    QTest::addColumn<QStringList>("clicked");
    QTest::addColumn<QStringList>("cycle");
    // MinDistanceField starts disabled, so the starting round has nine stops; the disabled
    // decimals controls and the labels are never in kFocusOrder.
    QStringList start = kFocusOrder;
    start.removeAll("MinDistanceField");
    QStringList short_moves = kFocusOrder;
    // Checking SameFolderCheckBox disables the output folder field and its button, so both leave
    // the round.
    QStringList same_folder = start;
    same_folder.removeAll("OutputFolderField");
    same_folder.removeAll("ChooseFolderButton");
    QStringList both = kFocusOrder;
    both.removeAll("OutputFolderField");
    both.removeAll("ChooseFolderButton");
    QTest::newRow("start") << QStringList() << start;
    QTest::newRow("short moves on") << QStringList{"RemoveShortMovesCheckBox"} << short_moves;
    QTest::newRow("same folder on") << QStringList{"SameFolderCheckBox"} << same_folder;
    QTest::newRow("both on") << QStringList{"RemoveShortMovesCheckBox", "SameFolderCheckBox"}
                             << both;
    // Each box is clicked twice, so both end unchecked and the round is the starting one again.
    QTest::newRow("both on and off again")
        << QStringList{"SameFolderCheckBox", "RemoveShortMovesCheckBox", "SameFolderCheckBox",
                       "RemoveShortMovesCheckBox"}
        << start;
  }
  void TabCyclesThroughEnabledControls() {
    QFETCH(QStringList, clicked);
    QFETCH(QStringList, cycle);
    for (const QString& name : clicked) QTest::mouseClick(Control(name), Qt::LeftButton);
    // A mouse click gives the clicked box the focus, so after clicks the cycle starts from the
    // last box clicked; with no clicks, one Tab puts the focus on the first control.
    if (clicked.isEmpty()) Press(Qt::Key_Tab);  // from no focus to the first control
    const qsizetype n = cycle.size();
    qsizetype at = cycle.indexOf(FocusedName());
    QVERIFY2(at >= 0, qPrintable(FocusedName()));
    // Two full rounds each way prove wrap-around in both directions; backwards adds n before the
    // modulo to avoid a negative index, e.g. at 0 with n 9 gives 8.
    for (qsizetype step = 0; step < 2 * n; ++step) {
      Press(Qt::Key_Tab);
      at = (at + 1) % n;
      QCOMPARE(FocusedName(), cycle[at]);
    }
    for (qsizetype step = 0; step < 2 * n; ++step) {
      Press(Qt::Key_Tab, Qt::ShiftModifier);
      at = (at + n - 1) % n;
      QCOMPARE(FocusedName(), cycle[at]);
    }
  }

  // Each click on an option box, by the mouse or the space bar, toggles it and
  // then sets its dependent controls from its new state; their texts stay.
  void OptionBoxesKeepDependentsInStep_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("dependents");
    QTest::addColumn<bool>("enabledWhenChecked");
    QTest::addColumn<bool>("bySpace");
    const QStringList min_distance{"MinDistanceField"};
    const QStringList output{"OutputFolderField", "ChooseFolderButton"};
    for (const bool by_space : {false, true}) {
      const char* how = by_space ? "space" : "mouse";
      QTest::addRow("short moves, %s", how)
          << "RemoveShortMovesCheckBox" << min_distance << true << by_space;
      QTest::addRow("same folder, %s", how) << "SameFolderCheckBox" << output << false << by_space;
    }
  }
  void OptionBoxesKeepDependentsInStep() {
    QFETCH(QString, box);
    QFETCH(QStringList, dependents);
    QFETCH(bool, enabledWhenChecked);
    QFETCH(bool, bySpace);
    // Set beforehand so that the loop can show that toggling never clears a dependent's text.
    SetControlText(Control("OutputFolderField"), "/some/folder/");
    auto* check_box = Control<QCheckBox>(box);
    // Starts unchecked, so the four toggles give checked, unchecked, checked, unchecked.
    for (const bool checked : {true, false, true, false}) {
      if (bySpace) {
        // Space toggles only the focused check box, so the box takes the focus first.
        check_box->setFocus();
        Press(Qt::Key_Space);
      } else {
        QTest::mouseClick(check_box, Qt::LeftButton);
      }
      QCOMPARE(check_box->isChecked(), checked);
      for (const QString& name : dependents) {
        QCOMPARE(Control(name)->isEnabled(), checked == enabledWhenChecked);
      }
      QCOMPARE(GetControlText(Control("MinDistanceField")), QString("0.1"));
      QCOMPARE(GetControlText(Control("OutputFolderField")), QString("/some/folder/"));
    }
  }

  // A double click is two clicks: the box ends where it started, and so do
  // the controls that depend on it.
  void DoubleClickLeavesDependentsInStep() {
    auto* box = Control("SameFolderCheckBox");
    // The box is a direct child of the window, so its geometry is in window coordinates and its
    // centre is a valid click point for the window handle.
    QTest::mouseDClick(window_->windowHandle(), Qt::LeftButton, {}, box->geometry().center());
    QVERIFY(!IsChecked(box));
    QVERIFY(Control("OutputFolderField")->isEnabled());
    QVERIFY(Control("ChooseFolderButton")->isEnabled());
    // One more click must check the box and disable its dependents, proving the handler still
    // follows the box after the double click.
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, box->geometry().center());
    QVERIFY(IsChecked(box));
    QVERIFY(!Control("OutputFolderField")->isEnabled());
  }

  // The handlers listen to the user's clicks only: a check state or text that
  // the program sets moves no dependent control.
  void ProgrammaticChangesCallNoHandler() {
    // setChecked emits toggled but not clicked, so these calls must leave every dependent as it
    // started.
    Control<QCheckBox>("RemoveShortMovesCheckBox")->setChecked(true);
    Control<QCheckBox>("SameFolderCheckBox")->setChecked(true);
    SetControlText(Control("LineCountField"), "12");
    SetControlEnabled(Control("ConvertButton"), false);
    SetControlEnabled(Control("ConvertButton"), true);
    QVERIFY(!Control("MinDistanceField")->isEnabled());
    QVERIFY(Control("OutputFolderField")->isEnabled());
    QVERIFY(Control("ChooseFolderButton")->isEnabled());
    // Still empty: none of these changes ran a picker handler.
    QCOMPARE(GetControlText(Control("InputPathField")), QString());
  }

  // Enter and Escape do nothing, whichever control has the focus: no button
  // clicks, no dialog opens, the window stays.
  void EnterAndEscapeDoNothing_data() {
    QTest::addColumn<QString>("focused");
    QTest::newRow("nothing focused") << QString();
    for (const QString& name : kFocusOrder) QTest::newRow(qPrintable(name)) << name;
  }
  void EnterAndEscapeDoNothing() {
    QFETCH(QString, focused);
    // setChecked alone enables nothing, as ProgrammaticChangesCallNoHandler shows, so the field is
    // enabled by hand to let it take the focus.
    Control<QCheckBox>("RemoveShortMovesCheckBox")->setChecked(true);  // frees MinDistanceField
    Control("MinDistanceField")->setEnabled(true);
    if (!focused.isEmpty()) Control(focused)->setFocus();
    // Spies on every button, the check boxes included, since a key that toggled a box would emit
    // clicked too.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (auto* button : window_->findChildren<QAbstractButton*>()) {
      spies.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked));
    }
    // Closes any dialog that does open, so the test cannot hang in its exec(), and records that
    // one appeared.
    ModalDriver dialog_opened([](QWidget* modal) { modal->close(); });
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) Press(key);
    // Gives any queued reaction, and the driver's 10 ms timer, time to run before the checks.
    QTest::qWait(50);
    QVERIFY(!dialog_opened.acted());
    for (const auto& spy : spies) QCOMPARE(spy->count(), 0);
    QVERIFY(window_->isVisible());
    QCOMPARE(FocusedName(), focused);
    QCOMPARE(GetControlText(Control("LineCountField")), QString());
  }

  void LineCountFieldCanBeSelectedNotChanged() {
    auto* field = Control<QLineEdit>("LineCountField");
    SetControlText(field, "40000");
    field->setFocus();
    // Selecting text still works in a read-only field; the editing keys that follow must change
    // nothing.
    Press(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(field->selectedText(), QString("40000"));
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_7}) Press(key);
    QCOMPARE(GetControlText(field), QString("40000"));
  }

  void FocusComesBackWhenWindowIsActivatedAgain() {
    // Focus is set before another window takes activation; Qt restores a window's last focus
    // widget once it is active again.
    Control("InputPathField")->setFocus();
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(FocusedName(), QString("InputPathField"));
  }

  // The picker buttons write whatever their dialog returns into their field;
  // a cancelled dialog empties it.
  void PickerButtonsWriteTheirResult_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("bySpace");
    const QString file_button = "LoadFileButton", file_field = "InputPathField";
    const QString folder_button = "ChooseFolderButton", folder_field = "OutputFolderField";
    QTest::newRow("file chosen") << file_button << file_field << true << false;
    QTest::newRow("file cancelled") << file_button << file_field << false << false;
    QTest::newRow("file, space bar") << file_button << file_field << true << true;
    QTest::newRow("folder chosen") << folder_button << folder_field << true << false;
    QTest::newRow("folder cancelled") << folder_button << folder_field << false << false;
    QTest::newRow("folder, space bar") << folder_button << folder_field << true << true;
  }
  void PickerButtonsWriteTheirResult() {
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(bool, confirm);
    QFETCH(bool, bySpace);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/picked";
    QVERIFY(QDir().mkpath(folder));
    // A file pick returns the typed path as it stands; a folder pick gets one trailing "/", so
    // ".../picked" is written as ".../picked/".
    const bool is_file = button == "LoadFileButton";
    const QString chosen = is_file ? folder + "/in.gcode" : folder;
    // Text set beforehand shows that a cancelled dialog empties the field rather than keeping the
    // old text.
    SetControlText(Control(field), "typed before");
    auto* arcs = Control<QCheckBox>("RemoveArcsCheckBox");
    ModalDriver driver([&](QWidget* modal) {
      // Through the window system, where a modal dialog blocks the window's input.
      QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, arcs->geometry().center());
      if (confirm) {
        TypeAndConfirm(modal, chosen);
      } else {
        QTest::keyClick(modal, Qt::Key_Escape);
      }
    });
    if (bySpace) {
      Control(button)->setFocus();
      Press(Qt::Key_Space);
    } else {
      QTest::mouseClick(Control(button), Qt::LeftButton);
    }
    // Proves a dialog really opened; otherwise the text check below could pass against an empty
    // field for the wrong reason.
    QVERIFY(driver.acted());
    QVERIFY(!arcs->isChecked());
    const QString expected = !confirm ? QString() : is_file ? chosen : folder + "/";
    QCOMPARE(GetControlText(Control(field)), expected);
  }
};

}  // namespace tessaro

// Creates the QApplication and runs every private slot in turn, with init() and cleanup() around
// each one.
QTEST_MAIN(tessaro::MainWindowTest)
#include "main_window_test.moc"
