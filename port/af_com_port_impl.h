// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

// The state of a TAfComPort, shared by the two files that make the component
// up: af_com_port.cpp (open, close, read, write and the events: everything the
// component does) and af_com_port_settings.cpp (the settings). Nothing outside
// port/ includes it.

#include "common/errors.h"
#include "line/port_line.h"
#include "port/af_com_port.h"

#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

// The component owns its line alone and has no thread of its own: the line
// tells it, from the event loop, that bytes are waiting, that it takes bytes
// again, that it has ended, and how an Open it left under way ended. The line
// is a serial device or a network port, whichever the port number names.
//
// How its state combines:
// - `state` Closed: no line; every flag is false but `eventsStopped`.
//   Opening: the line is held and runs the settings, but its Open has not
//   ended (the look for other holders, a server's answers): the port reads
//   as closed, nothing is read or written, and setters go to the line.
//   Open: the line is the program's. Closing: only while ClosePort (or a
//   lost device) runs OnBeforeClose: the line still reads, but nothing is
//   watched and no event is raised; then Closed.
// - `told` (Open only): an event has told of bytes that nobody has read yet.
//   False: the line reports arrivals (Listen) and waits for the next one.
//   True: it would report the same bytes without end, so it does not
//   (unless reading ahead), and the 200 ms check looks at them again.
// - `readingAhead` (Open only): the device sends faster than the system's
//   buffer holds: the last read found it nearly full, or an event was raised
//   with much waiting already (a burst). While `told` the line then still
//   reports arrivals, which are taken into `readAhead`, up to ReadAheadLimit
//   bytes. A small read turns it off.
// - `inEvent`: OnDataRecived runs now; no second event starts meanwhile, and
//   a read inside it leaves the re-arming to the event's end.
// - `eventsStopped`: set once for good (teardown); events are dropped from
//   then on, and the port still opens, reads, writes and closes.
// - The line is watched for room exactly while `unsent` holds bytes that it
//   has not taken yet.
struct TAfComPort::Impl {
  enum class State { Closed, Opening, Open, Closing };

  Impl(TAfComPort* owner, QString componentName, LineFactory lineFactory);

  // Bytes received and not read by the program: read ahead, and the line's.
  std::size_t Waiting() const;
  std::int32_t Count() const;
  // Room left in the output buffer: OutBufSize less the bytes the component
  // and the line hold unsent.
  qint64 Room() const;

  // What the line tells.
  void Arrived();
  void Ended();
  void Opened(PortLine::Opened result);
  void Refused(const LineSettings& inForce);
  void Flush();        // the line takes bytes again
  void CheckUnread();  // the 200 ms check of bytes told and not read

  void ReadAhead();
  qsizetype ReadAheadLimit() const;  // InBufSize, or more
  QByteArray TakeWaiting();
  void RaiseDataEvent();
  void Listen();
  void Recheck();

  bool Send();
  bool WaitForRoom(std::chrono::steady_clock::time_point callEnd);
  void Queue(const char* data, qsizetype size);

  void BecomeOpen();
  // An Open left under way failed: closes and tells why.
  void OpenFailedLater(const std::string& message);

  // The device has gone: closes the port and gives the text that says so.
  std::string CloseLostDevice();
  void Lost();
  void BeginClose();
  void Shut();

  [[noreturn]] void WriteRefused(qint64 room) const;
  [[noreturn]] void WriteFailed(qint64 room);
  [[noreturn]] void PortNotClosed() const;
  // The line would not run a line configuration.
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
  LineFactory lines;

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
  std::unique_ptr<PortLine> line;
  QByteArray unsent;     // accepted by a write, not taken by the line yet
  QByteArray readAhead;  // received, told or not, taken from the line ahead of ReadAvailable
  bool readingAhead = false;
  bool told = false;
  QTimer check;
  bool eventsStopped = false;
  bool inEvent = false;
};
