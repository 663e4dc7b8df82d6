// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The device goes away under load: while it streams into the open port, and
// while periodic hex sending runs. One report names the port, the port is
// closed, nothing more is shown, the process goes quiet, and the same number
// opens again once a device is linked under it.
#include "port/af_com_port.h"
#include "receive/recv_queue.h"
#include "tests/support/device_stream.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"
#include "ui/timer.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint16_t kPort = 43;
constexpr int kDeadlineMs = 10000;
// Long enough for a report that is still to come to show.
constexpr int kQuietMs = 500;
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
    ClickOpen();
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

TEST_F(DeviceLoss, WhilePeriodicHexSendingRunsGivesOneLossReportThenTheWriteError) {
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

  // Later ticks fail with the write error of the closed port: it is shown
  // (after the quiet spell that follows a box the timer's tick raised, when
  // the tick met the loss), not once per tick, and the mode keeps running.
  const int before = ticks;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return ErrorRecorder::Count() >= 2 && ticks >= before + 10; }, kDeadlineMs));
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

// The device goes while a block send is under way: a 4 MB text to a device
// that reads at full speed, whose far end ends once it has read 1 MB (the
// component holds 2 KB and the system some 64 KB: the press is still
// sending). The write that was waiting for the device to take its bytes
// finds the line's end: one box, the loss, and the port is closed, as when
// the device goes at any other time (not the buffer-full error, followed by
// the loss). Where the write meets the end differs from round to round.
TEST_F(DeviceLoss, DuringABlockSendGivesOneBoxTheLossAndClosesThePort) {
  constexpr int kRounds = 3;
  QString text;
  while (text.size() < (4 << 20)) text += QString(63, QLatin1Char('z')) + QLatin1Char('\n');
  window->Memo3->setPlainText(text);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) Open();  // the device of the round before came back
    lastAscii.clear();
    std::atomic<long long> read{0};
    std::thread reader([&] {
      std::vector<char> bytes(65536);
      while (read < (1 << 20)) {
        const ssize_t got = ::read(device->DeviceFd(), bytes.data(), bytes.size());
        if (got > 0)
          read += got;
        else
          std::this_thread::yield();
      }
      device->Vanish();
    });
    Click(window->Button7);
    reader.join();
    QTest::qWait(kQuietMs);
    EXPECT_EQ(ErrorRecorder::Messages(), QStringList{kLossText});
    EXPECT_FALSE(window->AfComPort1->Active());
    DeviceReturns();
  }
}

}  // namespace
