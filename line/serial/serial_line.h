// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/serial/line_config.h"
#include "line/line_hardware.h"
#include "line/line_settings.h"
#include "line/port_line.h"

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

  // Opens the device without waiting and locks it: an advisory lock (flock)
  // that any other opener that locks, root included, meets. Nothing else of
  // the line changes yet. NoSuchPort: nothing there, or no port behind the
  // device node. Refused: locked by another, no permission, or a device that
  // is no terminal. A holder that did not lock it is looked for by the
  // serial component (HeldByAnotherProcess) before it takes the line.
  Opened Open(const char* path) override;
  int Descriptor() const override { return m_fd; }

  // Takes the line: the terminal's own exclusive mode, so that from now on
  // other programs cannot open the device (root can), and from now on Close
  // (or the end of the process, see PutBackEveryLine) puts the line back.
  void HoldExclusively() override;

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

  // Lets the device go. A line that was taken first has its unread and
  // unsent bytes discarded and the configuration it had before Open put
  // back; one that was only opened (another process turned out to hold it)
  // is left as it is, since nothing of it changed. Does nothing when closed.
  void Close() override;

  // How bytes reach the system; tests put a failing one in its place.
  static ssize_t (*SystemWrite)(int fd, const void* data, std::size_t size);

  // Puts back, as Close would, every line that is still open: for a process
  // that ends without closing them (exit(), or a fatal signal). Uses only
  // system calls and atomic operations, so a signal handler may call it on
  // any thread at any moment; each line is put back once.
  static void PutBackEveryLine();

 private:
  int m_fd = -1;
  bool m_taken = false;  // HoldExclusively was called
  bool m_pseudoTerminal = false;
  LineHardware m_hardware;  // what is known of the hardware behind the line
  int m_transmitFifo = 0;   // bytes in a UART's transmit FIFO; 0 where there is none
  termios2 m_before{};      // the configuration the line had before Open
};
