// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// A device as fast as USB on the whole receive road: every byte it sends
// reaches the views, in order, and no chunk grows without bound.
#include "port/af_com_port.h"
#include "tests/support/pty_link.h"
#include "tests/support/run_until.h"
#include "tests/support/window_fixture.h"

#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kPort = 44;

// The byte the device sends at `position` of its stream: no short period, so
// a block lost, doubled or put out of place shows.
char StreamByte(std::uint64_t position) {
  std::uint64_t x = (position >> 2) * 0x9E3779B97F4A7C15ULL;
  x ^= x >> 29;
  return static_cast<char>((x >> 40) + position);
}

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  return u <= '9' ? u - '0' : u - 'A' + 10;
}

class FastDevice : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    links.Link(kPort, device.SlavePath());
    // Each shown hex line is checked against the stream as it comes, so that
    // nothing of a hundred megabytes is kept.
    window->OnLinesShown = [this](const QString&, const QString& hexLine) {
      const qsizetype bytes = hexLine.size() / 3;
      largestChunk = std::max(largestChunk, bytes);
      for (qsizetype i = 0; i < bytes; ++i) {
        const int value = HexDigit(hexLine[3 * i]) * 16 + HexDigit(hexLine[3 * i + 1]);
        if (static_cast<char>(value) != StreamByte(static_cast<std::uint64_t>(shown + i)) && wrongAt < 0)
          wrongAt = shown + i;
      }
      shown += bytes;
    };
    window->Edit1->setText(QString::number(kPort));
    ClickOpen();
    ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    ASSERT_TRUE(window->AfComPort1->Active());
  }

  PortLinks links;
  Pty device;
  qsizetype shown = 0;         // bytes shown so far, the stream's first
  qsizetype wrongAt = -1;      // the first position shown with another byte
  qsizetype largestChunk = 0;  // bytes
};

TEST_F(FastDevice, TenMegabytesASecondForTenSecondsReachTheViewsWholeAndInOrder) {
  // 100 KB every 10 ms on a fixed schedule. Each write waits while the line
  // is full, so a program that falls behind holds the device back and loses
  // nothing; the check is that every byte arrives, not how soon.
  constexpr qsizetype kBlock = 100'000;
  constexpr int kBlocks = 1000;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::vector<char> block(kBlock);
    auto next = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; ++b) {
      for (qsizetype i = 0; i < kBlock; ++i)
        block[static_cast<std::size_t>(i)] = StreamByte(static_cast<std::uint64_t>(b * kBlock + i));
      device.Send(block.data(), block.size());
      std::this_thread::sleep_until(next += 10ms);
    }
    written = true;
  });
  const bool all = RunUntil([&] { return written && shown >= kBlock * kBlocks; }, 300'000);
  writer.join();

  ASSERT_TRUE(all) << shown << " of " << kBlock * kBlocks << " bytes shown";
  EXPECT_EQ(shown, kBlock * kBlocks);
  EXPECT_EQ(wrongAt, -1) << "bytes lost or reordered from position " << wrongAt;
  EXPECT_LE(largestChunk, (1 << 20) + 8 * 1024) << "a chunk holds what waits, up to the queue's size";
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
}

}  // namespace
