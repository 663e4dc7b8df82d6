// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The floor of start-up: the least a Qt Widgets program does to put a window
// on the screen, one label in it, built with the program's own compiler
// flags. measure_startup.py --floor times it beside the program.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Minimal Qt window"));
  label.setWindowTitle(QStringLiteral("Minimal Qt window"));
  label.show();
  return application.exec();
}
