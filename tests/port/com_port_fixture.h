// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

// The serial component on a pseudo-terminal linked as COM7, with a record of
// its events, for the component's tests.
#include "common/errors.h"
#include "port/af_com_port.h"
#include "tests/support/error_recorder.h"
#include "tests/support/pty_link.h"

#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace com_port_test {

using namespace std::chrono_literals;

inline constexpr int kDeadlineMs = 5000;
// Long enough for the 200 ms check to have looked twice: what has not
// happened by then is not going to.
inline constexpr int kQuietMs = 500;

inline QByteArray AllByteValues() {
  QByteArray bytes;
  for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
  return bytes;
}

// What an operation raised: the class and the message.
struct Raised {
  enum Kind { Nothing, Core, Component, Other } kind = Nothing;
  std::string message;
};

template <class Operation>
Raised Catch(Operation&& operation) {
  try {
    operation();
  } catch (const EAfComPortCoreError& e) {
    return {Raised::Core, e.what()};
  } catch (const EAfComPortError& e) {
    return {Raised::Component, e.what()};
  } catch (const std::exception& e) {
    return {Raised::Other, e.what()};
  }
  return {};
}

class ComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorRecorder::Clear();
    links.Link(7, pty.SlavePath());
    MakePort();
  }
  void TearDown() override {
    port.reset();
    ErrorRecorder::Clear();
  }

  // The component on COM7, its lines made by `lines` (the usual ones when
  // empty), its events recorded.
  void MakePort(TAfComPort::LineFactory lines = {}) {
    port = std::make_unique<TAfComPort>(QStringLiteral("AfComPort1"), nullptr, std::move(lines));
    port->SetComNumber(7);
    port->OnDataRecived = [this](TAfComPort* sender, std::int32_t count) {
      EXPECT_EQ(sender, port.get());
      counts.push_back(count);
      if (readInHandler) received += sender->ReadAvailable();
    };
    port->OnDeviceLost = [this](TAfComPort* sender, const std::string& message) {
      EXPECT_EQ(sender, port.get());
      lost.push_back(message);
    };
  }

  // Opens the port and waits for an Open left under way to end (on a busy
  // machine the look for other holders may outlast the call).
  void OpenSettled() {
    port->OpenPort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port->Opening(); }, kDeadlineMs));
  }

  // Reads in the test until `count` bytes have come, the handler's included.
  QByteArray ReadUntil(qsizetype count) {
    (void)QTest::qWaitFor(
        [&] {
          received += port->ReadAvailable();
          return received.size() >= count;
        },
        kDeadlineMs);
    return received;
  }

  PortLinks links;
  Pty pty;
  std::unique_ptr<TAfComPort> port;
  std::vector<std::int32_t> counts;
  std::vector<std::string> lost;  // what OnDeviceLost reported
  QByteArray received;
  bool readInHandler = true;
};

}  // namespace com_port_test
