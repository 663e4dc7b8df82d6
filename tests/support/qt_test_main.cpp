// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Test main for everything that needs a QApplication: offscreen unless a
// display is chosen, with errors recorded instead of shown in a box.
#include "tests/support/error_recorder.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  ErrorRecorder::Install();
  return RUN_ALL_TESTS();
}
