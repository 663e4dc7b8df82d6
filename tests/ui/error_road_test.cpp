// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/error_road.h"

#include "common/errors.h"
#include "tests/support/error_recorder.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Runs failing code through ui::Guarded and calls ui::ReportError directly, then reads what was
// reported back from ErrorRecorder. The first two tests follow a thrown value to its report text;
// the last makes reports while another is still showing. The recorder's messages outlive a test,
// so the fixture clears them before and after each one.
class ErrorRoad : public ::testing::Test {
 protected:
  void SetUp() override { ErrorRecorder::Clear(); }
  void TearDown() override { ErrorRecorder::Clear(); }
};

TEST_F(ErrorRoad, AHandlerStopsAtTheFailingStepAndTheErrorIsReportedWithItsPeriod) {
  int stepsDone = 0;
  ui::Guarded([&] {
    ++stepsDone;
    throw EConvertError("'' is not a valid integer value");
    ++stepsDone;  // never reached
  });
  EXPECT_EQ(stepsDone, 1);
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{"'' is not a valid integer value."});
}

TEST_F(ErrorRoad, EveryKindOfErrorIsCaughtAtTheBoundary) {
  ui::Guarded([] { throw EAfComPortError("Write data error [requested: 1, free: 0] - AfComPort1 "); });
  ui::Guarded([] { throw std::bad_alloc(); });
  // An int carries no message of its own, so a fixed text is expected for it.
  ui::Guarded([] { throw 42; });
  ASSERT_EQ(ErrorRecorder::Count(), 3);
  // This text ends in a space and comes back unchanged, while the bad_alloc text gains a period.
  EXPECT_EQ(ErrorRecorder::Messages()[0], "Write data error [requested: 1, free: 0] - AfComPort1 ");
  EXPECT_EQ(ErrorRecorder::Messages()[1], "std::bad_alloc.");
  EXPECT_EQ(ErrorRecorder::Messages()[2], "Unknown error.");
}

TEST_F(ErrorRoad, ReportsMadeWhileABoxIsOpenWaitAndDoNotPileUp) {
  // The first report "shows" a box whose modal loop runs other failing code.
  bool firstShown = false;
  int laterShows = 0;
  ErrorRecorder::WhileShowing([&](const QString&) {
    EXPECT_TRUE(ui::ReportShowing());
    // Waiting reports come through this same callback; without the early return each would make a
    // hundred more.
    if (firstShown) {
      ++laterShows;
      return;
    }
    firstShown = true;
    for (int i = 0; i < 50; ++i) ui::ReportError("again");
    for (int i = 0; i < 50; ++i) ui::ReportError("other " + std::to_string(i));
  });
  ui::ReportError("first");
  EXPECT_FALSE(ui::ReportShowing());
  EXPECT_EQ(laterShows, ui::kMaxWaitingReports);
  const QStringList shown = ErrorRecorder::Messages();
  ASSERT_EQ(shown.size(), 1 + ui::kMaxWaitingReports);
  EXPECT_EQ(shown[0], "first.");
  EXPECT_EQ(shown[1], "again.");  // fifty identical reports wait as one
  EXPECT_EQ(shown[2], "other 0.");
}

}  // namespace
