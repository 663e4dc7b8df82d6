// Project1: the program's entry point.
#include "app/error_box.h"
#include "app/main_window.h"
#include "resources/images.h"
#include "ui/error_road.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setWindowIcon(AppIcon());
  ui::SetErrorReporter(ShowErrorBox);
  {
    TfrmMain window;  // creates the controls, then runs FormCreate
    window.show();
    QApplication::exec();
  }  // teardown, in its order
  return 0;
}
