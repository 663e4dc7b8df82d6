// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "app/main_window.h"
#include "port/af_com_port.h"
#include "tests/support/error_recorder.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

// Reads the window's private state.
struct TfrmMainProbe {
  static std::int32_t PortNo(const TfrmMain& w) { return w.PortNo; }
  static std::int32_t AsciiTimerOn(const TfrmMain& w) { return w.AsciiTimerOn; }
  static std::int32_t HexTimerOn(const TfrmMain& w) { return w.HexTimerOn; }
  static std::int32_t HexTryLimit(const TfrmMain& w) { return w.HexTryLimit; }
  static std::int32_t HexTryCount(const TfrmMain& w) { return w.HexTryCount; }
  static TRecvQueue* RecvQueue(const TfrmMain& w) { return w.RecvQueue.get(); }
  static TDataThread* DataThread(const TfrmMain& w) { return w.DataThread.get(); }
};

// A fresh, shown main window for each test, with errors recorded.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorRecorder::Clear();
    window = std::make_unique<TfrmMain>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();  // teardown, in its order
    ErrorRecorder::Clear();
  }

  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Clicks "Open" and waits, as the user waits for the busy pointer to go,
  // for an Open the click left under way (the look for other holders of the
  // device outlasting the click on a busy machine, a server's answers) to end.
  void ClickOpen() {
    Click(window->Button1);
    (void)QTest::qWaitFor([&] { return !window->AfComPort1->Opening(); }, kOpenSettles);
  }
  static constexpr int kOpenSettles = 10000;

  std::unique_ptr<TfrmMain> window;
};
