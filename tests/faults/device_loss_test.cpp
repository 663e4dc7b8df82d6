// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The device goes away under load: while it streams into the open port, and
// while periodic hex sending runs. One report names the port, the port is
// closed, nothing more is shown, the process goes quiet, and the same number
// opens again once a device is linked under it.
#include "port/af_com_port.h"
#include "receive/recv_queue.h"
#include "tests/faults/device_stream.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"
#include "ui/timer.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

constexpr std::uint16_t kPort = 43;
constexpr int kDeadlineMs = 10000;
// A process that spins uses about 1000 ms of CPU in a second; a quiet one
// next to nothing. The bound only tells the two apart.
constexpr std::chrono::milliseconds kQuietCpuPerSecond{300};

const QString kLossText = QStringLiteral("Device COM%1 is no longer available - AfComPort1 ").arg(kPort);
const QString kWriteRefused = QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 ");

class DeviceLoss : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    links.Link(kPort, device->SlavePath());
    window->OnLinesShown = [this](const QString& asciiLine, const QString& hexLine) {
      ++linesShown;
      lastAscii = asciiLine;
      check.Shown(QByteArray::fromHex(hexLine.toLatin1()));
    };
    Open();
  }

  void Open() {
    window->Edit1->setText(QString::number(kPort));
    Click(window->Button1);
    ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    ASSERT_TRUE(window->AfComPort1->Active());
  }

  // Streams at the line rate of 256000 baud until the shown bytes pass
  // `shown`, then stops the writer and pulls the device at once: bytes are
  // still on their way when it goes.
  void StreamThenVanish(qsizetype shown, const std::function<void()>& whileStreaming = {}) {
    DeviceWriter writer(*device, stream, 256, std::chrono::milliseconds(10));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (whileStreaming) whileStreaming();
          return check.ShownBytes() >= shown;
        },
        kDeadlineMs))
        << check.ShownBytes() << " bytes shown";
    writer.Stop();
    device->Vanish();
  }

  int LossReports() const { return static_cast<int>(ErrorRecorder::Messages().count(kLossText)); }

  // CPU used by the whole process over one second of its event loop.
  static std::chrono::milliseconds CpuOverOneSecond() {
    const auto before = ProcessCpuTime();
    QTest::qWait(1000);
    return ProcessCpuTime() - before;
  }

  // Links a new device under the same number and opens it again.
  void DeviceReturns() {
    auto returned = std::make_unique<Pty>();
    links.Link(kPort, returned->SlavePath());
    ErrorRecorder::Clear();
    Open();
    returned->Send("back again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastAscii == "back again"; }, kDeadlineMs));
    EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    Click(window->Button2);
    EXPECT_FALSE(window->AfComPort1->Active());
    device = std::move(returned);
  }

  PortLinks links;
  std::unique_ptr<Pty> device = std::make_unique<Pty>();
  const QByteArray stream = CountingStream(4 << 20);
  StreamCheck check{stream};
  int linesShown = 0;
  QString lastAscii;  // the text line shown last
};

TEST_F(DeviceLoss, WhileDataStreamsInGivesOneReportClosesThePortAndGoesQuiet) {
  StreamThenVanish(20000);

  ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorRecorder::Count() > 0; }, kDeadlineMs));
  EXPECT_FALSE(window->AfComPort1->Active());
  // What was taken before the loss still goes through the views, in order.
  ASSERT_TRUE(QTest::qWaitFor([&] { return TfrmMainProbe::RecvQueue(*window)->Count() == 0; }, kDeadlineMs));
  QTest::qWait(100);
  const int linesAtLoss = linesShown;

  const auto cpu = CpuOverOneSecond();
  EXPECT_LT(cpu, kQuietCpuPerSecond) << "the process keeps working after the loss";
  EXPECT_EQ(linesShown, linesAtLoss) << "nothing is shown after the loss";
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{kLossText}) << "one report, naming the port";
  EXPECT_EQ(check.Misplaced(), 0);
  EXPECT_EQ(check.Gaps(), 0) << "nothing was lost while the device was there";
  std::printf("[ figures  ] %lld bytes shown before the loss; %lld ms CPU in the second after it\n",
              static_cast<long long>(check.ShownBytes()), static_cast<long long>(cpu.count()));

  DeviceReturns();
}

TEST_F(DeviceLoss, WhilePeriodicHexSendingRunsGivesOneLossReportThenTheWriteErrorOnce) {
  int ticks = 0;
  window->Timer3->OnTimer = [handler = window->Timer3->OnTimer, &ticks] {
    ++ticks;
    handler();
  };
  window->Memo4->setPlainText(QStringLiteral("48656C6C6F0D0A"));
  window->Edit3->setText(QStringLiteral("20"));
  window->Edit4->setText(QStringLiteral("0"));
  Click(window->Button12);
  ASSERT_EQ(TfrmMainProbe::HexTimerOn(*window), 1);

  // The first box (the loss) stays open for 25 periods of the timer. Reports
  // made meanwhile would wait for it; those shown before the event loop runs
  // again are the ones that piled up behind it.
  bool firstOpen = false;
  bool loopResumed = false;
  int piledUp = 0;
  ErrorRecorder::WhileShowing([&](const QString&) {
    if (!firstOpen) {
      firstOpen = true;
      QTest::qWait(500);
      QTimer::singleShot(0, [&] { loopResumed = true; });
      return;
    }
    if (!loopResumed) ++piledUp;
  });

  QByteArray sent;
  StreamThenVanish(20000, [&] { sent += device->Take(); });
  EXPECT_TRUE(sent.startsWith("Hello\r\n")) << "periodic sending ran while data streamed in";

  ASSERT_TRUE(QTest::qWaitFor([&] { return loopResumed; }, kDeadlineMs));
  EXPECT_FALSE(window->AfComPort1->Active());
  EXPECT_EQ(LossReports(), 1);
  EXPECT_EQ(ErrorRecorder::Messages().value(0), kLossText) << "the loss is reported first";
  EXPECT_EQ(piledUp, 0) << "ticks due while a box is open are dropped, so no reports wait behind it";

  // Later ticks fail with the write error: it is shown once, not once per
  // tick, and the mode keeps running.
  const int before = ticks;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 10; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Messages(), (QStringList{kLossText, kWriteRefused}));
  EXPECT_EQ(TfrmMainProbe::HexTimerOn(*window), 1) << "a failing tick leaves the mode running";

  // The user stops the mode; then everything goes quiet.
  Click(window->Button12);
  EXPECT_EQ(TfrmMainProbe::HexTimerOn(*window), 0);
  EXPECT_TRUE(window->Button2->isEnabled());
  QTest::qWait(100);
  const int stopped = ErrorRecorder::Count();
  const auto cpu = CpuOverOneSecond();
  EXPECT_LT(cpu, kQuietCpuPerSecond);
  EXPECT_EQ(ErrorRecorder::Count(), stopped) << "no report after the stop";
  std::printf("[ figures  ] %lld ms CPU in the second after the stop\n", static_cast<long long>(cpu.count()));

  DeviceReturns();
}

}  // namespace
