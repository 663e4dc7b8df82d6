// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/serial/device_holders.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Looks for another holder of a device (HeldByAnotherProcess) on a thread of
// its own. The look costs about 1.5 us for every descriptor of every process
// (0.15 s with 100,000 in the system), more than the window's
// thread may spend on one click; the opener waits for the verdict only a
// short while, and takes a later one through OnVerdict.
//
// The verdict is handed to the UI thread as a value, through a queued call to
// this object; the thread touches nothing else of the program.
class HolderCheck : public QObject {
 public:
  // Create on the UI thread: OnVerdict runs on the thread that owns this object.
  explicit HolderCheck(QObject* parent = nullptr);
  // Drops a check under way and lets its thread go without waiting for it;
  // the thread keeps only what it shares with this object alive.
  ~HolderCheck() override;
  HolderCheck(const HolderCheck&) = delete;
  HolderCheck& operator=(const HolderCheck&) = delete;

  // Starts a check of the device; a check under way is dropped.
  void Start(const DeviceKey& key);

  // Waits, serving nothing, until the verdict of the check started last or
  // until `limit`: true when another holds the device, false when none does,
  // none when the check goes on (OnVerdict then brings its verdict).
  std::optional<bool> WaitFor(std::chrono::milliseconds limit);

  // Drops the check under way: its thread stops at the next process it
  // would look at, and its verdict is never delivered.
  void Drop();

  // The verdict of a check that WaitFor gave up on.
  std::function<void(bool held)> OnVerdict;

 private:
  struct Shared;
  void Delivered(std::uint64_t check, bool held);

  std::shared_ptr<Shared> m_shared;
  std::shared_ptr<std::atomic<bool>> m_stop;  // the running check's
  std::uint64_t m_check = 0;                  // the check started last (UI thread only)
  bool m_awaited = false;                     // its verdict is still to be delivered (UI thread only)
};
