// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// What a CDC ACM device was told by its host, read from usbmon's binary
// interface for one bus (/dev/usbmon<bus>): the class requests
// SET_LINE_CODING (0x21 0x20, seven bytes: dwDTERate LE32, bCharFormat
// 0/1/2 for 1/1.5/2 stop bits, bParityType 0 to 4 for none/odd/even/mark/
// space, bDataBits) and SET_CONTROL_LINE_STATE (0x21 0x22, wValue bit 0 DTR,
// bit 1 RTS), and the bytes that crossed the bus towards the device.
//
// usbmon shows only what happens while its file is open, and keeps events in
// a ring (300 KB) until they are read: a thread reads it from construction
// on. (Its text interface, /sys/kernel/debug/usb/usbmon/<bus>u, keeps a few
// dozen events and drops the rest, too few for a device opening under TCG.)
class UsbMon {
 public:
  struct LineCoding {
    std::uint32_t rate = 0;
    int charFormat = 0;
    int parityType = 0;
    int dataBits = 0;
  };

  explicit UsbMon(int bus);
  ~UsbMon();
  UsbMon(const UsbMon&) = delete;
  UsbMon& operator=(const UsbMon&) = delete;

  bool Available() const { return m_fd >= 0; }

  // Stops reading the bus for a while: a stream of megabytes costs its
  // reader a copy of every byte, more than a guest under TCG can spare. What
  // crosses the bus meanwhile is not counted.
  void Pause();
  void Resume();

  // Each waits until the events the kernel holds at the call have been read.
  std::optional<LineCoding> LastLineCoding();
  std::optional<int> LastControlLines();  // wValue: bit 0 DTR, bit 1 RTS
  // Bytes of bulk OUT transfers completed so far, whole or cut short.
  long long BytesToDevice();
  // Events the kernel dropped because its ring was full (MON_IOCG_STATS).
  long long Dropped();

 private:
  void Run();
  void Take(const unsigned char* event, std::size_t size);
  void CatchUp();

  int m_bus = -1;
  int m_fd = -1;
  std::mutex m_lock;  // guards the fields below it
  std::optional<LineCoding> m_lineCoding;
  std::optional<int> m_controlLines;
  long long m_bytesToDevice = 0;
  std::atomic<long long> m_emptyReads{0};  // each time the reader found nothing waiting
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The bus number of the virtual host controller (dummy_hcd.0); -1 without one.
int VirtualUsbBus();
