// Whole conversions through ConvertButton: the options taken from the
// controls, the output file, the line count, the messages, and the position
// state carried from one run to the next. Runs on Qt's offscreen platform.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "window/qt/control_ops.h"
#include "window/qt/main_window.h"
#include "modal_driver.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

using testing::ModalDriver;

// Caps the size of any file this process writes, so that a write past the cap
// fails (EFBIG) as on a full disk; restores the old cap when it goes.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    rlimit cap = old_;
    cap.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &cap);
  }
  ~FileSizeCap() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit old_{};
};

QByteArray ManyLines(int count) {
  QByteArray text;
  for (int i = 0; i < count; ++i) text += "G1 X" + QByteArray::number(i) + " Y0\n";
  return text;
}

}  // namespace

class RunConversionTest : public QObject {
  Q_OBJECT

 private:
  struct Message {
    QString title;
    QString text;
    bool button_enabled_meanwhile = true;
  };

  template <typename T = QWidget>
  T* Control(MainWindow& window, const QString& name) {
    auto* control = window.findChild<T*>(name);
    if (control == nullptr) qFatal("no control %s", qPrintable(name));
    return control;
  }
  QWidget* Control(const QString& name) { return Control(*window_, name); }

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      qFatal("cannot write %s", qPrintable(path));
    }
    return path;
  }
  static std::optional<QByteArray> Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
  }

  // Clicks ConvertButton as the user would and closes the message box the run
  // may show; returns that message.
  std::optional<Message> Convert(MainWindow& window) {
    auto* button = Control(window, "ConvertButton");
    std::optional<Message> message;
    ModalDriver driver([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      message = Message{modal->windowTitle(), box ? box->text() : "not a message box",
                        button->isEnabled()};
      QTest::keyClick(modal, Qt::Key_Return);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    if (!button->isEnabled()) qWarning("ConvertButton stayed disabled after the run");
    return message;
  }
  std::optional<Message> Convert() { return Convert(*window_); }

  // Sets the window up for a run of `input` into `output_folder`.
  void Prepare(MainWindow& window, const QString& input, const QString& output_folder,
               const QStringList& boxes_to_click) {
    SetControlText(Control(window, "InputPathField"), input);
    SetControlText(Control(window, "OutputFolderField"), output_folder);
    for (const QString& box : boxes_to_click) {
      QTest::mouseClick(Control(window, box), Qt::LeftButton);
    }
  }

  std::unique_ptr<QTemporaryDir> dir_;
  PositionState state_;
  std::unique_ptr<MainWindow> window_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    state_ = PositionState{};
    window_ = std::make_unique<MainWindow>(state_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    window_.reset();
    dir_.reset();
  }

  // What the options ticked in the window make of one input.
  void ConvertsWithTheOptionsTicked_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("minDistance");
    QTest::addColumn<QByteArray>("expected");
    const QStringList both{"RemoveArcsCheckBox", "RemoveShortMovesCheckBox"};
    QTest::newRow("no option") << QStringList() << "0.1"
                               << QByteArray("G1 X10 Y10\r\nG1 X10.05 Y10\r\nG3 X12 Y10 I1 J0\r\n");
    QTest::newRow("both options") << both << "0.1"
                                  << QByteArray("G1 X10 Y10\r\n(G1 X10.05 Y10)\r\nG1 X12 Y10\r\n");
    QTest::newRow("threshold typed into the field")
        << both << "0.01" << QByteArray("G1 X10 Y10\r\nG1 X10.05 Y10\r\nG1 X12 Y10\r\n");
    // Read as 0 before, which removed nothing.
    QTest::newRow("threshold with a decimal comma")
        << both << "0,1" << QByteArray("G1 X10 Y10\r\n(G1 X10.05 Y10)\r\nG1 X12 Y10\r\n");
    QTest::newRow("small threshold with a decimal comma")
        << both << "0,01" << QByteArray("G1 X10 Y10\r\nG1 X10.05 Y10\r\nG1 X12 Y10\r\n");
    QTest::newRow("two commas read as before")
        << both << "0,1,5" << QByteArray("G1 X10 Y10\r\nG1 X10.05 Y10\r\nG1 X12 Y10\r\n");
  }
  void ConvertsWithTheOptionsTicked() {
    QFETCH(QStringList, boxes);
    QFETCH(QString, minDistance);
    QFETCH(QByteArray, expected);
    // The last line has no terminator; the output still ends every line in CR LF.
    const QString input = Write("in.gcode", "G1 X10 Y10\nG1 X10.05 Y10\nG3 X12 Y10 I1 J0");
    Prepare(*window_, input, dir_->path() + "/", boxes);
    auto* min_distance = Control<QLineEdit>(*window_, "MinDistanceField");
    if (min_distance->isEnabled()) {
      min_distance->selectAll();
      QTest::keyClicks(min_distance, minDistance);
    }
    QCOMPARE(Convert().has_value(), false);
    QCOMPARE(Read(dir_->filePath("tessarot.gcode")), std::optional(expected));
    QCOMPARE(GetControlText(Control("LineCountField")), QString("3"));
    if (min_distance->isEnabled()) QCOMPARE(GetControlText(min_distance), minDistance);  // as typed
    QVERIFY(Control("ConvertButton")->isEnabled());
  }

  // Each way a run can end: its message, the line count left in the field
  // (it held "7" from an earlier run), and the output file left behind.
  void EndsWithItsMessage_data() {
    QTest::addColumn<QByteArray>("input");  // a null array: no input file
    QTest::addColumn<QString>("outputFolder");
    QTest::addColumn<rlim_t>("fileSizeCap");  // 0: none
    QTest::addColumn<QString>("message");     // empty: none shown
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("outputMade");
    QTest::newRow("input missing")
        << QByteArray() << "" << rlim_t{0} << "Konnte Datei nicht öffnen!"
        << "7" << false;
    QTest::newRow("output folder missing")
        << QByteArray("M5\n") << "missing/" << rlim_t{0} << "Konnte Ausgabedatei nicht erstellen!"
        << "7" << false;
    QTest::newRow("write fails") << ManyLines(20000) << "" << rlim_t{4096}
                                 << "Fehler beim Schreiben der Ausgabedatei!"
                                 << "20000" << true;
    QTest::newRow("empty input") << QByteArray("") << "" << rlim_t{0} << ""
                                 << "7" << true;
  }
  void EndsWithItsMessage() {
    QFETCH(QByteArray, input);
    QFETCH(QString, outputFolder);
    QFETCH(rlim_t, fileSizeCap);
    QFETCH(QString, message);
    QFETCH(QString, count);
    QFETCH(bool, outputMade);
    const QString input_path =
        input.isNull() ? dir_->filePath("missing.gcode") : Write("in.gcode", input);
    SetControlText(Control("LineCountField"), "7");
    Prepare(*window_, input_path, dir_->path() + "/" + outputFolder, {});
    std::optional<Message> shown;
    {
      std::optional<FileSizeCap> cap;
      if (fileSizeCap != 0) cap.emplace(fileSizeCap);
      shown = Convert();
    }
    if (message.isEmpty()) {
      QVERIFY2(!shown.has_value(), qPrintable(shown ? shown->text : ""));
    } else {
      QVERIFY(shown.has_value());
      QCOMPARE(shown->title, QString("Information"));
      QCOMPARE(shown->text, message);
      QVERIFY(!shown->button_enabled_meanwhile);  // the run was still going
    }
    QCOMPARE(GetControlText(Control("LineCountField")), count);
    QCOMPARE(QFile::exists(dir_->path() + "/" + outputFolder + "tessarot.gcode"), outputMade);
    QVERIFY(Control("ConvertButton")->isEnabled());
  }

  // Files a run cannot use: the message says which side failed, nothing is
  // read or written, the count keeps its text and the position is untouched.
  // "<dir>" stands for the test's folder.
  void RefusesFilesItCannotUse_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("outputFolder");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sameFolder");  // "im gleichen Verzeichnis speichern" ticked
    const QString open_failed = "Konnte Datei nicht öffnen!";
    const QString create_failed = "Konnte Ausgabedatei nicht erstellen!";
    QTest::newRow("empty path") << ""
                                << "<dir>/" << open_failed << false;
    QTest::newRow("folder") << "<dir>/sub"
                            << "<dir>/" << open_failed << false;
    QTest::newRow("FIFO") << "<dir>/fifo"
                          << "<dir>/" << open_failed << false;
    QTest::newRow("device") << "/dev/zero"
                            << "<dir>/" << open_failed << false;
    QTest::newRow("being written by another run") << "<dir>/held.gcode"
                                                  << "<dir>/" << open_failed << false;
    QTest::newRow("output is the input") << "<dir>/same/tessarot.gcode"
                                         << "<dir>/same" << create_failed << false;
    QTest::newRow("output is a symlink to the input") << "<dir>/in.gcode"
                                                      << "<dir>/symlinked/" << create_failed << false;
    QTest::newRow("output is a hard link to the input") << "<dir>/in.gcode"
                                                        << "<dir>/hardlinked/" << create_failed << false;
    QTest::newRow("output beside the input is the input")
        << "<dir>/same/tessarot.gcode" << "<dir>/" << create_failed << true;
  }
  void RefusesFilesItCannotUse() {
    QFETCH(QString, input);
    QFETCH(QString, outputFolder);
    QFETCH(QString, message);
    QFETCH(bool, sameFolder);
    const QString dir = dir_->path();
    const QByteArray content = "G1 X0.05 Y0\nM5\n";
    const std::string in = Write("in.gcode", content).toStdString();
    QVERIFY(QDir(dir).mkpath("sub") && QDir(dir).mkpath("same") && QDir(dir).mkpath("symlinked") &&
            QDir(dir).mkpath("hardlinked"));
    Write("same/tessarot.gcode", content);
    Write("held.gcode", content);
    QCOMPARE(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
    QCOMPARE(::symlink(in.c_str(), QFile::encodeName(dir + "/symlinked/tessarot.gcode")), 0);
    QCOMPARE(::link(in.c_str(), QFile::encodeName(dir + "/hardlinked/tessarot.gcode")), 0);
    LineWriter holder;  // writes the file as another run of this system would
    QVERIFY(holder.Create(QFile::encodeName(dir + "/held.gcode").toStdString()));

    SetControlText(Control("LineCountField"), "7");
    QStringList boxes{"RemoveShortMovesCheckBox"};
    if (sameFolder) boxes << "SameFolderCheckBox";
    Prepare(*window_, QString(input).replace("<dir>", dir),
            QString(outputFolder).replace("<dir>", dir), boxes);
    const auto shown = Convert();
    QVERIFY(shown.has_value());
    QCOMPARE(shown->title, QString("Information"));
    QCOMPARE(shown->text, message);
    QCOMPARE(GetControlText(Control("LineCountField")), QString("7"));
    QCOMPARE(state_.LastKept, (XYPoint{0.0f, 0.0f}));
    QCOMPARE(Read(dir + "/in.gcode"), std::optional(content));
    QCOMPARE(Read(dir + "/same/tessarot.gcode"), std::optional(content));
    QVERIFY(!QFile::exists(dir + "/tessarot.gcode"));
  }

  // Two runs may read one file at once: another run reading the input does
  // not stop the window.
  void ConvertsAnInputAnotherRunIsReading() {
    const QString input = Write("in.gcode", "M3\n");
    LineReader other_run;
    QVERIFY(other_run.Open(QFile::encodeName(input).toStdString()));
    Prepare(*window_, input, dir_->path() + "/", {});
    const auto message = Convert();
    QVERIFY2(!message.has_value(), message ? qPrintable(message->text) : "");
    QCOMPARE(Read(dir_->filePath("tessarot.gcode")), std::optional(QByteArray("M3\r\n")));
  }

  // Regression: with "im gleichen Verzeichnis speichern" ticked the output
  // went into the folder the window was started in (the home folder from a
  // desktop menu), not beside the input. The folder field, disabled then, is
  // ignored.
  void SameFolderWroteIntoTheStartFolder() {
    const QDir dir(dir_->path());
    QVERIFY(dir.mkdir("start") && dir.mkdir("data") && dir.mkdir("elsewhere"));
    const QString input = Write("data/in.gcode", "M3\n");
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.filePath("start")));
    Prepare(*window_, input, dir.filePath("elsewhere/"), {"SameFolderCheckBox"});
    const auto message = Convert();
    QDir::setCurrent(cwd);
    QVERIFY2(!message.has_value(), message ? qPrintable(message->text) : "");
    QCOMPARE(Read(dir.filePath("data/tessarot.gcode")), std::optional(QByteArray("M3\r\n")));
    QVERIFY(!QFile::exists(dir.filePath("start/tessarot.gcode")));
    QVERIFY(!QFile::exists(dir.filePath("elsewhere/tessarot.gcode")));
  }

  // A bare input name is read from the working directory; the output goes
  // beside it there.
  void SameFolderWithABareNameWritesIntoTheWorkingDirectory() {
    Write("in.gcode", "M3\n");
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    Prepare(*window_, "in.gcode", "", {"SameFolderCheckBox"});
    const auto message = Convert();
    QDir::setCurrent(cwd);
    QVERIFY2(!message.has_value(), message ? qPrintable(message->text) : "");
    QCOMPARE(Read(dir_->filePath("tessarot.gcode")), std::optional(QByteArray("M3\r\n")));
  }

  // The last kept point carries from one run to the next: after a run that
  // ended on a line that is no move, there is no point to measure
  // G1 X0.05 Y0 from, and it is kept; a fresh window measures it from (0, 0)
  // and wraps it.
  void PositionStateCarriesToTheNextRun() {
    const QString first = Write("first.gcode", "G1 X0.05 Y0\nM5\n");
    const QString second = Write("second.gcode", "G1 X0.05 Y0\n");
    const QString out = dir_->filePath("tessarot.gcode");
    Prepare(*window_, first, dir_->path() + "/", {"RemoveShortMovesCheckBox"});
    QVERIFY(!Convert().has_value());
    QCOMPARE(Read(out), std::optional(QByteArray("(G1 X0.05 Y0)\r\nM5\r\n")));

    SetControlText(Control("InputPathField"), second);
    QVERIFY(!Convert().has_value());
    QCOMPARE(Read(out), std::optional(QByteArray("G1 X0.05 Y0\r\n")));

    PositionState fresh_state;
    MainWindow fresh(fresh_state);
    Prepare(fresh, second, dir_->path() + "/", {"RemoveShortMovesCheckBox"});
    QVERIFY(!Convert(fresh).has_value());
    QCOMPARE(Read(out), std::optional(QByteArray("(G1 X0.05 Y0)\r\n")));
  }

  // The distance mode carries over too: a program split after its G91 goes on
  // in increments, none of which is a short move.
  void IncrementalModeCarriesToTheNextRun() {
    const QString first = Write("first.gcode", "G1 X0 Y0\nG91\n");
    const QString second = Write("second.gcode", "G1 X1 Y0\nG1 X1.05 Y0\n");
    const QString out = dir_->filePath("tessarot.gcode");
    Prepare(*window_, first, dir_->path() + "/", {"RemoveShortMovesCheckBox"});
    QVERIFY(!Convert().has_value());
    SetControlText(Control("InputPathField"), second);
    QVERIFY(!Convert().has_value());
    QCOMPARE(Read(out), std::optional(QByteArray("G1 X1 Y0\r\nG1 X1.05 Y0\r\n")));
    // Read as absolute points, the second move would be 0.05 mm long.
    PositionState fresh_state;
    MainWindow fresh(fresh_state);
    Prepare(fresh, second, dir_->path() + "/", {"RemoveShortMovesCheckBox"});
    QVERIFY(!Convert(fresh).has_value());
    QCOMPARE(Read(out), std::optional(QByteArray("G1 X1 Y0\r\n(G1 X1.05 Y0)\r\n")));
  }
};

}  // namespace tessaro

QTEST_MAIN(tessaro::RunConversionTest)
#include "run_conversion_test.moc"
