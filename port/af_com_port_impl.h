// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

// The state of a TAfComPort, shared by the files that make the component up
// (af_com_port.cpp: open, close, read, write, events; af_com_port_settings.cpp:
// the settings). Nothing outside port/ includes it.

#include "common/errors.h"
#include "port/af_com_port.h"
#include "port/serial_line.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

// Bytes a handler left unread are told again after this long.
inline constexpr std::chrono::milliseconds kUnreadCheck{200};

// The system's receive buffer holds 4 KB on Linux. A read that finds it this
// full means the device sends faster than the buffer holds between two reads,
// and a read this small that it has calmed down (see ReadAhead).
inline constexpr qsizetype kSystemNearlyFull = 3072;
inline constexpr qsizetype kCalm = 2048;

[[noreturn]] inline void LineRefused() { throw EAfComPortCoreError("Error setting parameters from DCB"); }

// The component owns its line alone. Received bytes stay with the system
// until ReadAvailable takes them, unless the device sends faster than the
// system's buffer holds (then the component reads ahead, up to InBufSize
// bytes); the component keeps the bytes the system has not taken yet for
// sending. The event loop watches the descriptor: a read notifier for
// arrivals and hang-ups, armed while nothing waits unread (the system reports
// waiting bytes for as long as they wait) or while reading ahead, a 200 ms
// check while something waits unread, and a write notifier while bytes wait
// to go out. An idle open port costs no wake-up.
struct TAfComPort::Impl {
  // Closing: ClosePort has begun (OnBeforeClose runs); the line is still
  // open for reading but no event is raised any more.
  enum class State { Closed, Open, Closing };

  Impl(TAfComPort* owner, QString componentName)
      : q(owner),
        name(std::move(componentName)),
        readable(QSocketNotifier::Read),
        writable(QSocketNotifier::Write) {
    check.setSingleShot(true);
    check.setInterval(kUnreadCheck);
    QObject::connect(&readable, &QSocketNotifier::activated, q, [this] { Arrived(); });
    QObject::connect(&writable, &QSocketNotifier::activated, q, [this] { Flush(); });
    QObject::connect(&check, &QTimer::timeout, q, [this] { CheckUnread(); });
  }

  // Bytes received and not read by the program: read ahead, and the system's.
  std::size_t Waiting() const { return static_cast<std::size_t>(readAhead.size()) + line.Waiting(); }

  std::int32_t Count() const {
    return static_cast<std::int32_t>(std::min<std::size_t>(Waiting(), std::numeric_limits<std::int32_t>::max()));
  }

  // The read notifier reported bytes, or the line's end.
  void Arrived() {
    if (told) return ReadAhead();
    readable.setEnabled(false);
    if (Waiting() == 0 && line.HungUp()) return Lost();
    RaiseDataEvent();
  }

  // Bytes already told wait for the program to read them while more stream
  // in faster than the system's buffer holds: take them into the component,
  // up to InBufSize bytes, so that the device is neither held back (a
  // pseudo-terminal, a USB port) nor overrun (a UART). At the line rates the
  // lists offer this never happens: their bytes wait with the system.
  void ReadAhead() {
    const QByteArray got = line.ReadWaiting();
    if (got.isEmpty() && line.HungUp()) return Lost();
    readAhead += got;
    if (readAhead.size() >= inBufSize) readable.setEnabled(false);  // the rest waits with the system
  }

  // What ReadAvailable takes: what was read ahead, then what the system holds.
  QByteArray TakeWaiting() {
    QByteArray bytes = std::move(readAhead);
    readAhead.clear();
    const QByteArray fromSystem = line.ReadWaiting();
    if (fromSystem.size() >= kSystemNearlyFull)
      readingAhead = true;
    else if (bytes.size() + fromSystem.size() < kCalm)
      readingAhead = false;
    bytes += fromSystem;
    return bytes;
  }

  void CheckUnread() {
    if (state != State::Open) return;
    if (Waiting() > 0 && !eventsStopped) return RaiseDataEvent();
    if (line.HungUp()) return Lost();
    Listen();
  }

  // One event at a time: a handler that keeps the loop running (an error box)
  // sees no other event start meanwhile; what it leaves unread is told again
  // by the check.
  void RaiseDataEvent() {
    if (state != State::Open || inEvent) return;
    if (!eventsStopped && q->OnDataRecived) {
      inEvent = true;
      q->OnDataRecived(q, Count());
      inEvent = false;
      if (state != State::Open) return;
    }
    if (Waiting() > 0)
      Recheck();
    else
      Listen();
  }

  // Waits for the next arrival (or the line's end). Bytes already waiting are
  // reported at once.
  void Listen() {
    told = false;
    check.stop();
    readable.setEnabled(true);
  }

  // Bytes that have been told wait unread: the read notifier would report
  // them without end, so the check looks at them again later. Meanwhile the
  // notifier only reads ahead, when that is on.
  void Recheck() {
    told = true;
    readable.setEnabled(readingAhead && readAhead.size() < inBufSize);
    if (!check.isActive()) check.start();
  }

  // Hands what waits to go out to the system, as much as it takes now.
  // False when the system refuses the write.
  bool Send() {
    while (!unsent.isEmpty()) {
      const ssize_t taken = line.Write(unsent.constData(), static_cast<std::size_t>(unsent.size()));
      if (taken < 0) return false;
      if (taken == 0) break;
      unsent.remove(0, taken);
    }
    writable.setEnabled(!unsent.isEmpty());
    return true;
  }

  // The write notifier: the system has room again.
  void Flush() {
    if (state != State::Open) return;
    if (!Send()) Lost();
  }

  std::string LossText() const {
    return ComponentErrorText(QStringLiteral("Device COM%1 is no longer available").arg(comNumber).toStdString(),
                              name.toStdString());
  }

  // The device has gone: the port closes, and whoever listens is told once.
  void Lost() {
    const std::string text = LossText();
    BeginClose();
    Shut();
    if (!eventsStopped && q->OnDeviceLost) q->OnDeviceLost(q, text);
  }

  // No event from here on; the reader may still take what has arrived.
  void BeginClose() {
    state = State::Closing;
    check.stop();
    readable.setEnabled(false);
    writable.setEnabled(false);
    if (!eventsStopped && q->OnBeforeClose) q->OnBeforeClose();
  }

  // Unread and unsent bytes are discarded, not waited for.
  void Shut() {
    unsent.clear();
    readAhead.clear();
    readingAhead = false;
    told = false;
    line.Close();
    state = State::Closed;
  }

  [[noreturn]] void WriteRefused(qint64 room) const {
    const std::string text = QStringLiteral("Write data error [requested: 1, free: %1]")
                                 .arg(std::max<qint64>(room, 0))
                                 .toStdString();
    throw EAfComPortError(ComponentErrorText(text, name.toStdString()));
  }

  [[noreturn]] void PortNotClosed() const {
    throw EAfComPortError(ComponentErrorText("Port is not closed", name.toStdString()));
  }

  // Stores a changed line configuration and puts it in force on the open
  // port; refused, the previous one stays in force and reads as before.
  void ChangeLine(const LineSettings& changed) {
    if (changed == settings) return;
    if (state == State::Open && !line.Configure(changed)) LineRefused();
    settings = changed;
  }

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
  SerialLine line;
  QByteArray unsent;     // accepted by WriteByte, not taken by the system yet
  QByteArray readAhead;  // received, told or not, taken from the system ahead of ReadAvailable
  bool readingAhead = false;
  bool told = false;  // an event has told of bytes that are still unread
  QSocketNotifier readable;
  QSocketNotifier writable;
  QTimer check;
  bool eventsStopped = false;
  bool inEvent = false;
};
