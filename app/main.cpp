// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The program's entry point: the command line, the application, the main
// window, its message loop and its teardown.
#include "app/close_on_signals.h"
#include "app/command_line.h"
#include "app/error_box.h"
#include "app/fatal_signals.h"
#include "app/main_window.h"
#include "app/when_destroyed.h"
#include "resources/images.h"
#include "ui/cursor_blink.h"
#include "ui/error_road.h"

#include <QApplication>

#include <optional>

int main(int argc, char** argv) {
  // Before the application object, which needs a display: --help, --version
  // and a command line we refuse are answered without one, and no window.
  if (const std::optional<int> status = AnswerCommandLine(argc, argv)) {
    return *status;
  }
  // A dead stderr costs a warning, and a fatal signal puts the lines back
  // before it ends the program.
  PutLinesBackOnFatalSignals();
  QApplication application(argc, argv);  // takes Qt's own options (-platform, ...)
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setDesktopFileName(QStringLiteral(QUILLON_APP_ID));
  ui::SetErrorReporter(ShowErrorBox);
  const ui::CursorBlinkLimit blinkLimit;
  {
    TfrmMain window;  // creates the controls, then runs FormCreate
    // SIGTERM, SIGINT and SIGHUP close the window as EXIT does.
    CloseOnSignals closeOnSignals(window);
    // A window destroyed from outside, likewise.
    const WhenDestroyed closeWhenDestroyed(window,
                                           [&window] { ui::Guarded([&window] { window.Button3Click(); }); });
    window.show();
    // The icon is no part of what the window shows: it follows once the
    // window is up (the window frame and the task bar take it as it comes),
    // and every window shown later has it from the start.
    QApplication::setWindowIcon(WindowIcon());
    QApplication::exec();
  }  // teardown, in its order
  return 0;
}
