// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/serial/serial_line.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// A look for other holders of a device that gives its verdict when the test
// says so, for serial lines of the test's own: an Open that waits seconds
// for it, on any device, on demand.
class HeldBackLook {
 public:
  ~HeldBackLook() { Give(false); }

  // Serial lines whose look is this one.
  std::function<std::unique_ptr<PortLine>(const QString&)> Lines() {
    return [this](const QString&) {
      SerialLine::Hooks hooks;
      hooks.heldByAnother = [this](const DeviceKey&, const std::atomic<bool>& stop) {
        std::unique_lock<std::mutex> locked(m_lock);
        while (!m_verdict && !stop) m_given.wait_for(locked, std::chrono::milliseconds(10));
        return m_verdict.value_or(false);
      };
      return std::make_unique<SerialLine>(std::move(hooks));
    };
  }

  // The verdict: another process holds the device, or none does.
  void Give(bool held) {
    const std::lock_guard<std::mutex> locked(m_lock);
    m_verdict = held;
    m_given.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_given;
  std::optional<bool> m_verdict;
};
