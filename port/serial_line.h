// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "port/line_config.h"
#include "port/line_hardware.h"
#include "port/line_settings.h"
#include "port/port_line.h"

#include <QByteArray>

#include <cstddef>
#include <sys/types.h>

// One open serial device, owned whole: the descriptor, the hold on it, and
// the line configuration it had before, which comes back when it closes.
// Nothing else reads, writes or configures the descriptor. Every call returns
// at once; the serial component watches the descriptor from the event loop.
class SerialLine final : public PortLine {
 public:
  SerialLine() = default;
  ~SerialLine() override { Close(); }

  // Opens the device without waiting and holds it exclusively: an advisory
  // lock (flock) that any other holder of the device, root included, meets,
  // and the terminal's own exclusive mode for other programs. NoSuchPort:
  // nothing there, or no port behind the device node.
  // Refused: held by another (locked, or open in a process we can see, see
  // HeldByAnotherProcess), no permission, or a device that is no terminal.
  Opened Open(const char* path) override;
  int Descriptor() const override { return m_fd; }

  // Puts the settings in force at once, discarding nothing. False when the
  // system cannot do them, or the hardware would run them otherwise (see
  // line_hardware.h); the previous configuration then stays in force.
  bool Configure(const LineSettings& settings) override;
  void SetDtr(bool raised) override;
  void SetRts(bool raised) override;

  // Bytes received and not read yet; bytes handed over and not sent yet
  // (the driver's queue, and a UART's transmit FIFO while it sends).
  std::size_t Waiting() const override;
  std::size_t Unsent() const override;

  // Every byte waiting now, in arrival order. A line that has gone gives
  // what it still held (see HungUp).
  QByteArray ReadWaiting() override;

  // Hands bytes to the system: the number taken (0 when it takes none now),
  // or -1 when the write fails.
  ssize_t Write(const char* data, std::size_t size) override;

  // The device has gone (hung up, unplugged).
  bool HungUp() const override;

  // Discards unread and unsent bytes, puts the configuration the line had
  // before Open back, and lets the device go. Does nothing when closed.
  void Close() override;

  // How bytes reach the system; tests put a failing one in its place.
  static ssize_t (*SystemWrite)(int fd, const void* data, std::size_t size);

 private:
  int m_fd = -1;
  bool m_pseudoTerminal = false;
  LineHardware m_hardware;  // what is known of the hardware behind the line
  int m_transmitFifo = 0;   // bytes in a UART's transmit FIFO; 0 where there is none
  termios2 m_before{};      // the configuration the line had before Open
  bool m_hasBefore = false;
};
