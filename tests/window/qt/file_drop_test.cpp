// Dropping a file from the file manager onto MainWindow: the drag goes in
// through the window as the platform delivers it, so Qt picks the widget under
// the pointer, and the test sees what the user would. Runs on Qt's offscreen
// platform.

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <map>
#include <memory>

#include "window/qt/control_ops.h"
#include "window/qt/file_drop.h"
#include "window/qt/main_window.h"

namespace tessaro {

// What a drag carries, built as a file manager or a browser builds it.
enum class Payload { kOneFile, kFileWithSpaceAndUmlaut, kTwoFiles, kWebLink, kText };

}  // namespace tessaro

Q_DECLARE_METATYPE(tessaro::Payload)

namespace tessaro {
namespace {

// File managers offer a file's URL twice: as a URL and as plain text, which
// a text field alone would insert as it stands.
std::unique_ptr<QMimeData> Files(const QList<QUrl>& urls) {
  auto mime = std::make_unique<QMimeData>();
  mime->setUrls(urls);
  QStringList lines;
  for (const QUrl& url : urls) lines << url.toString();
  mime->setText(lines.join('\n'));
  return mime;
}

std::unique_ptr<QMimeData> MakePayload(Payload payload) {
  switch (payload) {
    case Payload::kOneFile:
      return Files({QUrl("file:///home/anna/teil.gcode")});
    case Payload::kFileWithSpaceAndUmlaut:
      return Files({QUrl("file:///home/anna/Fr%C3%A4sen%20neu/teil%231.nc")});
    case Payload::kTwoFiles:
      return Files({QUrl("file:///home/anna/a.gcode"), QUrl("file:///home/anna/b.gcode")});
    case Payload::kWebLink:
      return Files({QUrl("https://example.org/teil.gcode")});
    case Payload::kText:
      break;
  }
  auto mime = std::make_unique<QMimeData>();
  mime->setText("G1 X10");
  return mime;
}

// Every control's text, check state and enabled state, by name.
using Snapshot = std::map<QString, std::tuple<QString, bool, bool>>;

Snapshot Take(const QWidget& window) {
  Snapshot shot;
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (control->objectName().isEmpty()) continue;  // a field's inner parts
    shot[control->objectName()] = {GetControlText(control), IsChecked(control),
                                   control->isEnabled()};
  }
  return shot;
}

// How a drag went: whether the window took the drop, and as what.
struct DropResult {
  bool entered = false;
  bool dropped = false;
  Qt::DropAction proposed = Qt::IgnoreAction;
  Qt::DropAction action = Qt::IgnoreAction;
};

}  // namespace

class FileDropTest : public QObject {
  Q_OBJECT

 private:
  // Drags `mime` over the window to `at` (client coordinates) and lets go, the
  // way Qt's platform layer does: the drop follows only an accepted enter.
  // Shift held makes Qt propose a move, as a file manager's drag with Shift.
  DropResult DragAndDrop(const QMimeData& mime, QPoint at,
                         Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction |
                                                   Qt::LinkAction) {
    QWindow* window = window_->windowHandle();
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    DropResult result;
    QDragEnterEvent enter(at, offered, &mime, Qt::NoButton, shift);
    QCoreApplication::sendEvent(window, &enter);
    result.entered = enter.isAccepted();
    if (!result.entered) {
      QDragLeaveEvent leave;
      QCoreApplication::sendEvent(window, &leave);
      return result;
    }
    QDragMoveEvent move(at, offered, &mime, Qt::NoButton, shift);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(at, offered, &mime, Qt::NoButton, shift);
    result.proposed = drop.proposedAction();
    QCoreApplication::sendEvent(window, &drop);
    result.dropped = drop.isAccepted();
    result.action = drop.dropAction();
    return result;
  }

  QLineEdit* Field(const char* name) { return window_->findChild<QLineEdit*>(name); }

  PositionState state_;
  std::unique_ptr<MainWindow> window_;

 private slots:
  void init() {
    window_ = std::make_unique<MainWindow>(state_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    SetControlText(Field("InputPathField"), "/alt/eingabe.gcode");
  }
  void cleanup() { window_.reset(); }

  // One local file, dropped anywhere on the window, replaces the path in
  // InputPathField; every other control stays as it was, the field it landed
  // on included. Anything else that is no file changes nothing.
  void DropOfOneLocalFileFillsInputPath_data() {
    QTest::addColumn<Payload>("payload");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("expected");  // InputPathField afterwards
    const QString kept = "/alt/eingabe.gcode";
    const QPoint background(300, 180);
    const QPoint input_field(375, 30);
    const QPoint output_field(375, 220);
    const QPoint line_count(140, 190);      // read-only
    const QPoint disabled_field(345, 120);  // DecimalsField
    const QPoint button(100, 110);
    QTest::newRow("file on background")
        << Payload::kOneFile << background << "/home/anna/teil.gcode";
    QTest::newRow("file on InputPathField replaces its text")
        << Payload::kOneFile << input_field << "/home/anna/teil.gcode";
    QTest::newRow("file on OutputFolderField goes to InputPathField")
        << Payload::kOneFile << output_field << "/home/anna/teil.gcode";
    QTest::newRow("file on read-only LineCountField")
        << Payload::kOneFile << line_count << "/home/anna/teil.gcode";
    QTest::newRow("file on disabled DecimalsField")
        << Payload::kOneFile << disabled_field << "/home/anna/teil.gcode";
    QTest::newRow("file on ConvertButton")
        << Payload::kOneFile << button << "/home/anna/teil.gcode";
    QTest::newRow("percent-encoded path is decoded")
        << Payload::kFileWithSpaceAndUmlaut << background << "/home/anna/Fräsen neu/teil#1.nc";
    QTest::newRow("two files are refused") << Payload::kTwoFiles << background << kept;
    QTest::newRow("web link is refused") << Payload::kWebLink << background << kept;
    QTest::newRow("web link on ConvertButton is refused") << Payload::kWebLink << button << kept;
    QTest::newRow("text on background is refused") << Payload::kText << background << kept;
  }
  void DropOfOneLocalFileFillsInputPath() {
    QFETCH(Payload, payload);
    QFETCH(QPoint, at);
    QFETCH(QString, expected);
    Snapshot before = Take(*window_);
    const auto mime = MakePayload(payload);
    const DropResult result = DragAndDrop(*mime, at);

    QCOMPARE(GetControlText(Field("InputPathField")), expected);
    Snapshot after = Take(*window_);
    std::get<0>(before["InputPathField"]) = expected;
    QVERIFY(after == before);
    const bool taken = expected != "/alt/eingabe.gcode";
    QCOMPARE(result.dropped, taken);
    // Taken as a copy although a move was proposed: a move would let the
    // file manager delete the file.
    if (taken) {
      QCOMPARE(result.proposed, Qt::MoveAction);
      QCOMPARE(result.action, Qt::CopyAction);
    }
  }

  // A drag that offers no copy (only a move) is refused: taking it would let
  // the file manager delete the file it offered.
  void MoveOnlyDragIsRefused() {
    const auto mime = MakePayload(Payload::kOneFile);
    const DropResult result = DragAndDrop(*mime, {300, 180}, Qt::MoveAction);
    QVERIFY(!result.entered);
    QCOMPARE(GetControlText(Field("InputPathField")), QString("/alt/eingabe.gcode"));
  }

  // Text dropped on a field still goes into that field, as before: the file
  // drop takes nothing away from the fields.
  void TextDropOnFieldStillEditsThatField() {
    const auto mime = MakePayload(Payload::kText);
    const DropResult result = DragAndDrop(*mime, {375, 220});
    QVERIFY(result.dropped);
    QCOMPARE(GetControlText(Field("OutputFolderField")), QString("G1 X10"));
    QCOMPARE(GetControlText(Field("InputPathField")), QString("/alt/eingabe.gcode"));
  }

  void DroppedLocalPathReadsOnlyOneFileUrl_data() {
    QTest::addColumn<Payload>("payload");
    QTest::addColumn<QString>("path");
    QTest::newRow("one file") << Payload::kOneFile << "/home/anna/teil.gcode";
    QTest::newRow("two files") << Payload::kTwoFiles << "";
    QTest::newRow("web link") << Payload::kWebLink << "";
    QTest::newRow("text") << Payload::kText << "";
  }
  void DroppedLocalPathReadsOnlyOneFileUrl() {
    QFETCH(Payload, payload);
    QFETCH(QString, path);
    QCOMPARE(DroppedLocalPath(MakePayload(payload).get()), path);
    QCOMPARE(DroppedLocalPath(nullptr), QString());
  }
};

}  // namespace tessaro

QTEST_MAIN(tessaro::FileDropTest)
#include "file_drop_test.moc"
