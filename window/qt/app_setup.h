#pragma once

#include <QIcon>
#include <QLocale>

class QCoreApplication;

namespace tessaro {

// Installs Qt's own translation for `locale` (qtbase_<name>.qm from Qt's
// translations folder), so the dialogs' buttons speak the user's language:
// "Abbrechen" on a German desktop. Returns false, and installs nothing, when
// Qt has no translation for that locale (English then stays).
bool InstallQtTranslation(QCoreApplication& app, const QLocale& locale);

// The application icon: one 32-bit image in each of 256, 128, 96, 72, 64, 48,
// 32, 24 and 16 pixels, from the program's resources.
QIcon ApplicationIcon();

}  // namespace tessaro
