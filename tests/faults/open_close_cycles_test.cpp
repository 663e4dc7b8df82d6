// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Open and Close a thousand times while the device streams without pause:
// every cycle completes, memory and descriptors stay where they were, and
// whatever is shown comes in the order the device wrote it.
#include "port/af_com_port.h"
#include "receive/recv_queue.h"
#include "tests/support/device_stream.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr std::uint16_t kPort = 45;

constexpr int kCycles = 1000;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory in quarantine, so resident memory says
// nothing about leaks there; LeakSanitizer checks them at exit instead.
constexpr bool kMemoryMeaningful = false;
#else
constexpr bool kMemoryMeaningful = true;
#endif
constexpr int kSettleCycles = 50;  // memory is compared with what it is after these
constexpr long kMemoryGrowthKb = 4096;
// A cycle that has not finished after this long hangs.
constexpr auto kHangBound = std::chrono::seconds(5);

class OpenCloseCycles : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    links.Link(kPort, device.SlavePath());
    window->Edit1->setText(QString::number(kPort));
    window->OnLinesShown = [this](const QString&, const QString& hexLine) {
      check.Shown(QByteArray::fromHex(hexLine.toLatin1()));
    };
  }

  PortLinks links;
  Pty device;
  // Enough for the run at 25,600 bytes a second, made before any measuring.
  const QByteArray stream = CountingStream(25600 * 400);
  StreamCheck check{stream};
};

TEST_F(OpenCloseCycles, WithDataFlowingNeitherHangNorLeakAndShowInOrder) {
  const QStringList descriptorsBefore = OpenDescriptors();
  DeviceWriter writer(device, stream, 256, std::chrono::milliseconds(10));
  long residentAfterSettling = 0;
  int cyclesWithData = 0;
  auto longest = std::chrono::steady_clock::duration::zero();
  const auto start = std::chrono::steady_clock::now();

  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const auto cycleStart = std::chrono::steady_clock::now();
    const qsizetype shownBefore = check.ShownBytes();
    ClickOpen();
    ASSERT_TRUE(window->AfComPort1->Active())
        << "cycle " << cycle << ": " << ErrorRecorder::Last().toStdString();
    // Open for 5 to 35 ms: some closes come during a gather, some after it.
    QTest::qWait(5 + 10 * (cycle % 4));
    Click(window->Button2);
    ASSERT_FALSE(window->AfComPort1->Active()) << "cycle " << cycle;
    // Let the worker show what the close took before the next cycle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return TfrmMainProbe::RecvQueue(*window)->Count() == 0; }, 5000));
    if (check.ShownBytes() > shownBefore) ++cyclesWithData;
    longest = std::max(longest, std::chrono::steady_clock::now() - cycleStart);
    ASSERT_LT(std::chrono::steady_clock::now() - cycleStart, kHangBound) << "cycle " << cycle << " hangs";
    if (cycle + 1 == kSettleCycles) residentAfterSettling = ResidentKb();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  writer.Stop();
  QTest::qWait(100);
  const long residentAtEnd = ResidentKb();

  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  // Nothing is open that was not open before. (Qt's own threads may have
  // ended meanwhile, taking their descriptors with them: its thread pool
  // lets an idle thread go after 30 s.)
  QStringList leftOpen = OpenDescriptors();
  for (const QString& before : descriptorsBefore) leftOpen.removeOne(before);
  EXPECT_TRUE(leftOpen.isEmpty()) << "left open: " << leftOpen.join(QStringLiteral(", ")).toStdString();
  if (kMemoryMeaningful) {
    EXPECT_LT(residentAtEnd - residentAfterSettling, kMemoryGrowthKb)
        << residentAfterSettling << " kB after " << kSettleCycles << " cycles, " << residentAtEnd
        << " kB at the end";
  }
  EXPECT_EQ(check.Misplaced(), 0) << "a shown chunk is not a piece of the stream after the one before it";
  EXPECT_GT(cyclesWithData, kCycles / 2) << "data was flowing";
  EXPECT_GT(check.ShownBytes(), writer.Written() / 2);

  std::printf(
      "[ figures  ] %d cycles in %.1f s (longest %.0f ms), %d with data shown; %lld of %lld bytes shown, "
      "%d gaps at closes; resident %ld kB after %d cycles, %ld kB at the end; %d descriptors\n",
      kCycles, std::chrono::duration<double>(elapsed).count(),
      std::chrono::duration<double, std::milli>(longest).count(), cyclesWithData,
      static_cast<long long>(check.ShownBytes()), static_cast<long long>(writer.Written()), check.Gaps(),
      residentAfterSettling, kSettleCycles, residentAtEnd, static_cast<int>(descriptorsBefore.size()));
}

}  // namespace
