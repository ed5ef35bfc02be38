#include "window/qt/app_setup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

// The resources live in a static library; without this reference the linker
// would drop their initialiser from the program. Outside any namespace, as Qt
// requires.
static void InitIconResources() {
  Q_INIT_RESOURCE(tessaro);
}

namespace tessaro {

bool InstallQtTranslation(QCoreApplication& app, const QLocale& locale) {
  auto* translator = new QTranslator(&app);  // lives as long as the application
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QIcon ApplicationIcon() {
  InitIconResources();
  QIcon icon;
  for (const int size : {256, 128, 96, 72, 64, 48, 32, 24, 16}) {
    icon.addFile(QStringLiteral(":/icons/tessaro_%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace tessaro
