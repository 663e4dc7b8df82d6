// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/handover.h"

#include "tests/support/error_recorder.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(Handover, WorkRunsOnTheUiThreadAndTheWorkerWaitsForIt) {
  ui::Handover handover;
  const std::thread::id uiThread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      std::thread::id ranOn;
      ASSERT_TRUE(handover.RunOnUiThread([&] {
        ranOn = std::this_thread::get_id();
        order.push_back(i);
      }));
      // Returned only after the work ran: its effect is visible here.
      ASSERT_EQ(static_cast<int>(order.size()), i + 1);
      ASSERT_EQ(ranOn, uiThread);
    }
    returned = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 5000));
  worker.join();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(Handover, ServeUntilRunsHandedOverWorkWithoutTheEventLoop) {
  ui::Handover handover;
  std::atomic<bool> finished{false};
  int ran = 0;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) handover.RunOnUiThread([&] { ++ran; });
    finished = true;
    handover.Wake();
  });
  // The UI thread waits for the worker's end without returning to its event
  // loop; the worker's hand-overs are served meanwhile, so neither waits forever.
  handover.ServeUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(ran, 5);
}

TEST(Handover, CloseReleasesAWaitingWorkerWithoutRunningItsWork) {
  ui::Handover handover;
  std::atomic<int> result{-1};
  bool ran = false;
  std::thread worker([&] { result = handover.RunOnUiThread([&] { ran = true; }) ? 1 : 0; });
  // Close before the UI thread's event loop ever runs the work.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  handover.Close();
  worker.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(handover.RunOnUiThread([&] { ran = true; }));
  QCoreApplication::processEvents();  // the stale wake event finds nothing to run
  EXPECT_FALSE(ran);
}

TEST(Handover, AnErrorInHandedOverWorkIsReportedAndTheWorkerGoesOn) {
  ErrorRecorder::Clear();
  ui::Handover handover;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    EXPECT_TRUE(handover.RunOnUiThread([] { throw std::runtime_error("view update failed"); }));
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
  worker.join();
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{"view update failed."});
  ErrorRecorder::Clear();
}

}  // namespace
