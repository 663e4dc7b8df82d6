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
// for it, on any device, on demand. The look's thread, which nobody waits
// for, keeps what it shares with this object alive.
class HeldBackLook {
 public:
  ~HeldBackLook() { Give(false); }

  // Serial lines whose look is this one.
  std::function<std::unique_ptr<PortLine>(const QString&)> Lines() {
    return [shared = m_shared](const QString&) {
      SerialLine::Hooks hooks;
      hooks.heldByAnother = [shared](const DeviceKey&, const std::atomic<bool>& stop) {
        std::unique_lock<std::mutex> locked(shared->lock);
        while (!shared->verdict && !stop) shared->given.wait_for(locked, std::chrono::milliseconds(10));
        return shared->verdict.value_or(false);
      };
      return std::make_unique<SerialLine>(std::move(hooks));
    };
  }

  // The verdict: another process holds the device, or none does.
  void Give(bool held) {
    const std::lock_guard<std::mutex> locked(m_shared->lock);
    m_shared->verdict = held;
    m_shared->given.notify_all();
  }

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable given;
    std::optional<bool> verdict;  // guarded by `lock`
  };
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
