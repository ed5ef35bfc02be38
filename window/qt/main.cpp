// GCODE Tessaro: one window that converts a G-code file into "tessarot.gcode".

#include <QApplication>
#include <QLocale>
#include <csignal>

#include "rules/line_transform.h"
#include "window/qt/app_setup.h"
#include "window/qt/main_window.h"

int main(int argc, char* argv[]) {
  // A file-size limit reached while writing must end in the window's message,
  // not in SIGXFSZ killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  tessaro::InstallQtTranslation(app, QLocale::system());
  QApplication::setWindowIcon(tessaro::ApplicationIcon());

  // The one position state of the process: carried from run to run until exit.
  tessaro::PositionState state;
  tessaro::MainWindow window(state);
  window.show();
  app.exec();
  return 0;  // however the loop ended: closing the window is the only way out
}
