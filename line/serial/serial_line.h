// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "common/detached_work.h"
#include "line/line_hardware.h"
#include "line/port_line.h"
#include "line/serial/device_holders.h"
#include "line/serial/line_config.h"

#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <sys/types.h>

// One serial device of this machine, owned whole: the descriptor, the hold
// on it, the line configuration it had before, which comes back when it
// closes, and the watch on it from the event loop. Nothing else reads,
// writes or configures the descriptor.
//
// Open takes the device at once: it locks it (an advisory lock, flock, that
// any other opener that locks meets, root included), holds it in the
// terminal's exclusive mode, and puts the settings in force, so that from
// that moment the line is raw and runs only what was asked. Then it looks
// for a process that holds the device without a lock (HeldByAnotherProcess),
// on a thread of its own: that look costs about 1.5 us for every descriptor
// of every process, seconds with a million in the system. Open waits for it
// kVerdictWait at most; a later verdict comes through Events::opened, and
// until then the line is neither read nor written. Held by another, the line
// gets back what it had and the device is let go.
class SerialLine final : public PortLine {
 public:
  // How the line reaches the system, for tests to put their own in place:
  // the look for another holder and the write to the descriptor.
  struct Hooks {
    std::function<bool(const DeviceKey& key, const std::atomic<bool>& stop)> heldByAnother =
        HeldByAnotherProcess;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;  // ::write when empty
  };

  // Open waits this long for the look for other holders: long enough for a
  // usual system (a few thousand descriptors, some milliseconds), so that
  // the click itself opens the port or fails, and short enough that the
  // window answers within 50 ms.
  static constexpr std::chrono::milliseconds kVerdictWait{30};

  SerialLine();
  explicit SerialLine(Hooks hooks);
  ~SerialLine() override;

  // NoSuchPort: nothing there, or no port behind the device node. CantOpen:
  // locked by another, no permission, a device that is no terminal, or held
  // by another process (at once or through `opened`). Refused: the system or
  // the hardware would not run the settings (line_hardware.h); nothing of
  // the line changed.
  Opened Open(const std::string& device, const LineSettings& settings, bool dtr, bool rts) override;
  Configured Configure(const LineSettings& settings) override;
  void SetDtr(bool raised) override;
  void SetRts(bool raised) override;

  std::size_t Waiting() const override;
  QByteArray ReadWaiting() override;
  void Listen(bool on) override;

  // The driver's queue, and a UART's transmit FIFO while it sends; on a
  // driver that counts whole write buffers (cdc_acm), the bytes of the
  // buffers this line's writes filled that are still in use.
  std::size_t Unsent() const override;
  ssize_t Write(const char* data, std::size_t size) override;
  void WatchRoom(bool on) override;
  void AwaitRoom(std::chrono::milliseconds limit) override;

  bool Ended() const override;
  // Puts the line back and lets the device go at once. What the driver
  // still holds unsent is dropped where the driver lets its queue be
  // emptied, and otherwise (cdc_acm's and ftdi_sio's transfers under way) by
  // hanging the line up, which the system allows its administrator only;
  // the descriptor's last close, which a driver may make wait for bytes it
  // still holds (30 s), runs on a thread of its own.
  void Close() override;

  // Puts back, as Close would, every line that is still open: for a process
  // that ends without closing them (exit(), or a fatal signal). Uses only
  // system calls and atomic operations, so a signal handler may call it on
  // any thread at any moment; each line is put back once.
  static void PutBackEveryLine();

 private:
  bool Take(const LineSettings& settings, bool dtr, bool rts);
  void Verdict(bool held);
  void Readable();
  void LetGo(bool discard);

  Hooks m_hooks;
  int m_fd = -1;
  bool m_taken = false;        // the line has been changed, and is put back at Close
  bool m_checking = false;     // the look for other holders goes on
  bool m_openWaiting = false;  // Open waits for the look's verdict
  bool m_endTold = false;
  bool m_pseudoTerminal = false;
  LineHardware m_hardware;  // what is known of the hardware behind the line
  int m_transmitFifo = 0;   // bytes in a UART's transmit FIFO; 0 where there is none
  termios2 m_before{};      // the configuration the line had before Open
  // The bytes of the write buffers this line's writes filled, oldest first,
  // where the driver counts buffers (LineHardware::unsentUnit).
  mutable std::deque<std::size_t> m_buffers;
  QSocketNotifier m_readable{QSocketNotifier::Read};
  QSocketNotifier m_writable{QSocketNotifier::Write};
  DetachedWork<bool> m_holderLook;
};
