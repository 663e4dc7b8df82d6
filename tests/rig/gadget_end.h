// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "tests/rig/far_end.h"
#include "tests/rig/usb_mon.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The CDC ACM device's far end, played inside the guest: the gadget serial
// driver's /dev/ttyGS0, opened raw, read on a thread of its own while not
// held, and written by Send and Stream. What the device was told comes from
// usbmon on the virtual bus. Unplugging powers the virtual hub's port off
// (its sysfs "disable"), as pulling the cable would; the gadget side hangs
// up its tty then, and the end opens it again.
class GadgetEnd : public FarEnd {
 public:
  // The one far end of the process, made on the first call; nullptr where
  // the guest has no gadget (/dev/ttyGS0).
  static GadgetEnd* Get();
  ~GadgetEnd() override;

  std::map<std::string, std::string> Line() override;
  void Mark() override {}
  void Send(const QByteArray& bytes) override;
  QByteArray Got() override;
  void Stream(int count, int rate, int seed) override;
  bool StreamWait(int seconds) override;
  void StreamStop() override;
  void Hold() override;
  void Release() override;
  // Bytes that crossed the bus to the device (usbmon).
  long long Delivered() override { return m_monitor->BytesToDevice(); }
  void Unplug() override;
  void Replug() override;

  UsbMon& Monitor() { return *m_monitor; }

 private:
  GadgetEnd();
  void Open();
  void Read();
  bool WriteAll(const char* data, qsizetype size, const std::atomic<bool>* stop);
  void PortPower(bool on);

  std::unique_ptr<UsbMon> m_monitor;
  std::mutex m_lock;  // guards m_fd's changes and m_got
  std::condition_variable m_released;
  int m_fd = -1;
  QByteArray m_got;
  bool m_held = false;
  std::atomic<bool> m_stop{false};
  std::thread m_reader;
  std::atomic<bool> m_stopStream{false};
  std::atomic<bool> m_streaming{false};  // set from Stream until its thread's last write
  std::thread m_stream;
};
