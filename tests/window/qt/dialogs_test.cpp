// The three modal dialogs: what each returns for what the user does in it.
// Runs on Qt's offscreen platform; each dialog is driven from a timer while
// it blocks the test inside its exec().

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "window/qt/dialogs.h"
#include "modal_driver.h"

namespace tessaro {

using testing::ModalDriver;
using testing::TypeAndConfirm;

class DialogsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QFile existing(dir_.filePath("existing.gcode"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
  }

  // A typed name is returned as an absolute path when its folder exists,
  // whether or not the file does.
  void PickFileReturnsTypedName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const QString folder = dir_.path();
    QTest::newRow("existing file") << folder + "/existing.gcode" << folder + "/existing.gcode";
    QTest::newRow("missing file in existing folder")
        << folder + "/not-yet.gcode" << folder + "/not-yet.gcode";
    QTest::newRow("other extension") << folder + "/notes.txt" << folder + "/notes.txt";
  }
  void PickFileReturnsTypedName() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QString title;
    ModalDriver driver([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog != nullptr);
      title = dialog->windowTitle();
      TypeAndConfirm(dialog, typed);
    });
    QCOMPARE(PickFile("Datei laden...", "*.gcode", "*"), expected);
    QCOMPARE(title, QString("Datei laden..."));
  }

  // Regression: the one filter, shown as "*.gcode", listed only *.gcode files
  // and hid the other G-code a folder holds. It still shows exactly its label
  // (Qt would show "*.gcode (*)") and lists every file.
  void PickFileHidOtherGcodeFiles() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QStringList names{"a.gcode", "b.nc", "c.ngc", "d.gco", "e.tap", "f.txt", "noextension"};
    for (const QString& name : names) {
      QFile file(folder.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList shown_filters, listed;
    ModalDriver driver([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      auto* combo = modal->findChild<QComboBox*>("fileTypeCombo");
      auto* view = modal->findChild<QListView*>("listView");
      if (dialog != nullptr && combo != nullptr && view != nullptr) {
        for (int i = 0; i < combo->count(); ++i) shown_filters << combo->itemText(i);
        dialog->setDirectory(folder.path());  // as if the user went there
        // The folder is read in the background; wait until it is all listed
        // (a shorter list is what the comparison below then reports).
        static_cast<void>(QTest::qWaitFor(
            [&] { return view->model()->rowCount(view->rootIndex()) >= names.size(); }, 5000));
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
          listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        }
      }
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    QCOMPARE(PickFile("Datei laden...", "*.gcode", "*"), QString());
    QCOMPARE(shown_filters, QStringList{"*.gcode"});
    listed.sort();
    QCOMPARE(listed, names);
  }

  // Regression: Qt's AnyFile dialog accepts a name in a folder that does not
  // exist. The dialog must say so and stay open.
  void PickFileRefusesNameInMissingFolder() {
    const QString typed = dir_.path() + "/no-such-folder/in.gcode";
    QString warning;
    bool stayed_open = false;
    ModalDriver driver([&](QWidget* file_dialog) {
      ModalDriver warning_driver(
          [&](QWidget* box) {
            warning = qobject_cast<QMessageBox*>(box) ? qobject_cast<QMessageBox*>(box)->text()
                                                      : QString("not a message box");
            QTest::keyClick(box, Qt::Key_Return);
          },
          file_dialog);
      TypeAndConfirm(file_dialog, typed);
      stayed_open = file_dialog->isVisible();
      QTest::keyClick(file_dialog, Qt::Key_Escape);
    });
    QCOMPARE(PickFile("Datei laden...", "*.gcode", "*"), QString());
    QVERIFY(stayed_open);
    QVERIFY2(warning.contains("no-such-folder"), qPrintable(warning));
  }

  void PickFileCancelledGivesEmptyText() {
    ModalDriver driver([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QCOMPARE(PickFile("Datei laden...", "*.gcode", "*"), QString());
    QVERIFY(driver.acted());
  }

  // The chosen folder ends in exactly one "/".
  void PickFolderEndsInOneSeparator_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << dir_.path() << dir_.path() + "/";
    QTest::newRow("root") << "/"
                          << "/";
  }
  void PickFolderEndsInOneSeparator() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QString title;
    ModalDriver driver([&](QWidget* modal) {
      title = modal->windowTitle();
      TypeAndConfirm(modal, typed);
    });
    QCOMPARE(PickFolder("Verzeichnis wählen..."), expected);
    QCOMPARE(title, QString("Verzeichnis wählen..."));
  }

  void PickFolderCancelledGivesEmptyText() {
    ModalDriver driver([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QCOMPARE(PickFolder("Verzeichnis wählen..."), QString());
    QVERIFY(driver.acted());
  }

  // The message box shows title and text, no icon and one OK button, and
  // returns however the user closes it.
  void ShowInformationClosesAnyWay_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("OK button") << 0;
    QTest::newRow("Enter") << 1;
    QTest::newRow("Escape") << 2;
    QTest::newRow("close box") << 3;
  }
  void ShowInformationClosesAnyWay() {
    QFETCH(int, how);
    QMessageBox* seen = nullptr;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Critical;
    qsizetype buttons = 0;
    ModalDriver driver([&](QWidget* modal) {
      seen = qobject_cast<QMessageBox*>(modal);
      QVERIFY(seen != nullptr);
      title = seen->windowTitle();
      text = seen->text();
      icon = seen->icon();
      buttons = seen->buttons().size();
      switch (how) {
        case 0:
          QTest::mouseClick(seen->button(QMessageBox::Ok), Qt::LeftButton);
          break;
        case 1:
          QTest::keyClick(seen, Qt::Key_Return);
          break;
        case 2:
          QTest::keyClick(seen, Qt::Key_Escape);
          break;
        default:
          seen->close();
      }
    });
    ShowInformation("Information", "Konnte Datei nicht öffnen!");
    QVERIFY(driver.acted());
    QCOMPARE(title, QString("Information"));
    QCOMPARE(text, QString("Konnte Datei nicht öffnen!"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, qsizetype{1});
  }
};

}  // namespace tessaro

QTEST_MAIN(tessaro::DialogsTest)
#include "dialogs_test.moc"
