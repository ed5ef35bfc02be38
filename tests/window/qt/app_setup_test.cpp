// What start-up gives the program besides the window: the icon in every size
// and Qt's own German texts for the dialogs' buttons.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "window/qt/app_setup.h"
#include "window/qt/dialogs.h"
#include "modal_driver.h"

namespace tessaro {

class AppSetupTest : public QObject {
  Q_OBJECT

 private slots:
  void IconHasEverySizeIn32BitColour() {
    const QIcon icon = ApplicationIcon();
    QList<QSize> sizes = icon.availableSizes();
    QCOMPARE(sizes.size(), 9);
    for (const int side : {256, 128, 96, 72, 64, 48, 32, 24, 16}) {
      QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
      const QImage image = icon.pixmap(QSize(side, side)).toImage();
      QCOMPARE(image.size(), QSize(side, side));
      QVERIFY(image.hasAlphaChannel());
      QCOMPARE(image.depth(), 32);
      // Drawn, not blank: the middle of the tile is opaque.
      QCOMPARE(qAlpha(image.pixel(side / 2, side / 2)), 255);
    }
  }

  void UnknownLocaleInstallsNothing() {
    QVERIFY(!InstallQtTranslation(*QCoreApplication::instance(), QLocale(QLocale::Zulu)));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
  }

  // Runs last: the German translation stays installed for the process.
  void GermanDesktopGetsGermanButtons() {
    QVERIFY(InstallQtTranslation(*QCoreApplication::instance(), QLocale(QLocale::German)));
    QString cancel_text;
    testing::ModalDriver driver([&](QWidget* modal) {
      auto* buttons = modal->findChild<QDialogButtonBox*>();
      QVERIFY(buttons != nullptr);
      cancel_text = buttons->button(QDialogButtonBox::Cancel)->text();
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    PickFile("Datei laden...", "*.gcode", "*");
    QCOMPARE(cancel_text, QString("Abbrechen"));
  }
};

}  // namespace tessaro

QTEST_MAIN(tessaro::AppSetupTest)
#include "app_setup_test.moc"
