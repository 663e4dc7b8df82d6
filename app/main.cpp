// Project1: the program's entry point.
#include "app/app_icon.h"
#include "app/close_on_signals.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "ui/error_road.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setWindowIcon(AppIcon());
  ui::SetErrorReporter(ShowErrorBox);
  {
    TfrmMain window;  // creates the controls, then runs FormCreate
    // SIGTERM, SIGINT and SIGHUP close the window as EXIT does.
    CloseOnSignals closeOnSignals(window);
    window.show();
    QApplication::exec();
  }  // teardown, in its order
  return 0;
}
