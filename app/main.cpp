// Project1: the program's entry point.
#include "app/app_icon.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "ui/cursor_blink.h"
#include "ui/error_road.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setWindowIcon(AppIcon());
  ui::SetErrorReporter(ShowErrorBox);
  const ui::CursorBlinkLimit blinkLimit;
  {
    TfrmMain window;  // creates the controls, then runs FormCreate
    window.show();
    QApplication::exec();
  }  // teardown, in its order
  return 0;
}
