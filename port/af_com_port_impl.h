// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

// The state of a TAfComPort, shared by the two files that make the component
// up: af_com_port.cpp (open, close, read, write and the events: everything the
// component does) and af_com_port_settings.cpp (the settings). Nothing outside
// port/ includes it.

#include "common/errors.h"
#include "port/af_com_port.h"
#include "line/serial/holder_check.h"
#include "line/port_line.h"

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <string>

// The component owns its line alone and has no thread of its own: the event
// loop watches the descriptor. The line is a serial device or a network port,
// whichever the port number names (port_line.h).
//
// How its state combines:
// - `state` Closed: no descriptor; nothing is watched, every flag is false
//   but `eventsStopped`. Checking: the device is open and locked, and
//   `holderCheck` looks for a process that holds it without a lock (see
//   OpenPort); the line is not taken yet: nothing is configured, read,
//   written or watched, bytes written wait in `unsent`, and setters only
//   store. Open: the line is taken, configured and watched. Closing: only
//   while ClosePort (or a lost device) runs OnBeforeClose: the line still
//   reads, but nothing is watched and no event is raised; then Closed.
// - `told` (Open only): an event has told of bytes that nobody has read yet.
//   False: the read notifier is armed and waits for the next arrival or the
//   line's end. True: the read notifier would report the same bytes without
//   end, so it is off (unless reading ahead) and the 200 ms check looks at
//   them again.
// - `readingAhead` (Open only): the device sends faster than the system's
//   buffer holds: the last read found it nearly full, or an event was raised
//   with much waiting already (a burst). While `told` the read notifier then
//   stays armed and takes arrivals into `readAhead`, up to ReadAheadLimit
//   bytes. A small read turns it off.
// - `inEvent`: OnDataRecived runs now; no second event starts meanwhile, and
//   a read inside it leaves the re-arming to the event's end.
// - `eventsStopped`: set once for good (teardown); events are dropped from
//   then on, and the port still opens, reads, writes and closes.
// - The write notifier is armed exactly while `unsent` holds bytes that the
//   system has not taken yet.
struct TAfComPort::Impl {
  enum class State { Closed, Checking, Open, Closing };

  Impl(TAfComPort* owner, QString componentName);

  // Bytes received and not read by the program: read ahead, and the system's.
  std::size_t Waiting() const;
  std::int32_t Count() const;
  // Room left in the output buffer: OutBufSize less the bytes the component
  // and the system hold unsent.
  qint64 Room() const;

  // The event loop's three watchers.
  void Arrived();      // the read notifier: bytes, or the line's end
  void CheckUnread();  // the 200 ms check of bytes told and not read
  void Flush();        // the write notifier: the system has room again

  void ReadAhead();
  qsizetype ReadAheadLimit() const;  // InBufSize, or more
  QByteArray TakeWaiting();
  void RaiseDataEvent();
  void Listen();
  void Recheck();

  bool Send();
  bool WaitForSystem(std::chrono::steady_clock::time_point callEnd);
  void Queue(const char* data, qsizetype size);

  // The end of OpenPort once the holder check has given its verdict: the
  // device is let go with "Can't open device", or its line is taken and
  // configured (or let go with the configuration error).
  void TakeLine(bool held);
  // A verdict that came after OpenPort returned.
  void Checked(bool held);

  // The device has gone: closes the port and gives the text that says so.
  std::string CloseLostDevice();
  void Lost();
  void BeginClose();
  void Shut();

  [[noreturn]] void WriteRefused(qint64 room) const;
  [[noreturn]] void WriteFailed(qint64 room);
  [[noreturn]] void PortNotClosed() const;
  // The system would not take a line configuration.
  [[noreturn]] static void LineRefused();
  void ChangeLine(const LineSettings& changed);

  template <class T>
  void SetField(T LineSettings::*field, T value) {
    LineSettings changed = settings;
    changed.*field = value;
    ChangeLine(changed);
  }

  TAfComPort* q;
  QString name;

  std::uint16_t comNumber = 1;
  LineSettings settings;
  bool dtr = true;
  bool rts = true;
  std::int32_t inBufSize = kDefaultInBufSize;
  std::int32_t outBufSize = kDefaultOutBufSize;
  std::uint16_t xonLim = 0;
  std::uint16_t xoffLim = 0;
  TThreadPriority eventThreadPriority = TThreadPriority::tpNormal;
  TThreadPriority writeThreadPriority = TThreadPriority::tpHighest;

  State state = State::Closed;
  AnyLine line;
  QByteArray unsent;     // accepted by a write, not taken by the system yet
  QByteArray readAhead;  // received, told or not, taken from the system ahead of ReadAvailable
  bool readingAhead = false;
  bool told = false;
  QSocketNotifier readable;
  QSocketNotifier writable;
  QTimer check;
  HolderCheck holderCheck;
  bool eventsStopped = false;
  bool inEvent = false;
};
