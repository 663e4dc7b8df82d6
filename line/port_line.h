// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/line_settings.h"

#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

// The line a serial component owns while its port is open: a serial device
// of this machine (line/serial/) or a serial port that a server serves over
// the network (line/network/). The component knows only this interface, so
// everything above it works the same on every kind of line.
//
// A line keeps one contract, whatever is behind it:
// - From Open on, the line is held for this program and runs no setting the
//   program did not choose: raw bytes, no echo, no handshake but the one
//   asked for, the settings given to Open as soon as the line can take them.
// - Open ends at once, or says Pending and tells its end through `opened`;
//   until then nothing is read from or written to the line for the program.
// - A setting the hardware behind the line would run otherwise is refused
//   as one it cannot run (line_hardware.h), by the same rules on every line.
// - Every call returns at once but AwaitRoom, which waits as long as asked.
//
// The line speaks in events, each raised from the event loop of the thread
// that made the line, never from inside one of its calls.
class PortLine {
 public:
  enum class Opened {
    Yes,         // open and taken, the settings in force
    Pending,     // the end comes through Events::opened
    NoSuchPort,  // nothing there (or a network target that is none)
    CantOpen,    // there, but not to be had now
    Refused,     // the line cannot run the settings; nothing of it changed
  };
  enum class Configured {
    Yes,      // in force
    Pending,  // asked for; a refusal comes through Events::refused
    Refused,  // the line cannot run them; the previous ones stay in force
  };

  struct Events {
    // A pending Open has ended: Yes, CantOpen or Refused. The line is to be
    // let go (Close) unless Yes.
    std::function<void(Opened)> opened;
    // While listening: bytes are waiting. Raised again from the event loop
    // while they wait, as a level, until they are read or Listen(false).
    std::function<void()> arrived;
    // While watching for room: the line takes bytes again.
    std::function<void()> room;
    // The line has ended (the device gone, the connection lost), once, and
    // only when nothing waits to be read any more.
    std::function<void()> ended;
    // A pending configuration was refused; `inForce` is in force again.
    std::function<void(const LineSettings& inForce)> refused;
  };

  virtual ~PortLine() = default;

  void SetEvents(Events events) { m_events = std::move(events); }

  // Opens what `device` names and takes it with `settings` in force and the
  // modem lines DTR and RTS as given.
  virtual Opened Open(const std::string& device, const LineSettings& settings, bool dtr, bool rts) = 0;

  // Puts other settings in force, discarding nothing.
  virtual Configured Configure(const LineSettings& settings) = 0;
  // A line without modem lines ignores these; it still carries data.
  virtual void SetDtr(bool raised) = 0;
  virtual void SetRts(bool raised) = 0;

  // Bytes received and not read yet.
  virtual std::size_t Waiting() const = 0;
  // Every byte waiting now, in arrival order. A line that has ended gives
  // what it still held.
  virtual QByteArray ReadWaiting() = 0;
  // Whether `arrived` is raised.
  virtual void Listen(bool on) = 0;

  // Bytes handed over whose transmission has not finished: those the system
  // holds for the line, however it counts them.
  virtual std::size_t Unsent() const = 0;
  // Hands bytes to the line: the number taken (0 when it takes none now),
  // or -1 when the write fails.
  virtual ssize_t Write(const char* data, std::size_t size) = 0;
  // Whether `room` is raised.
  virtual void WatchRoom(bool on) = 0;
  // Waits at most `limit`, serving nothing, for the line to send some of
  // what it holds; it may return early.
  virtual void AwaitRoom(std::chrono::milliseconds limit) = 0;

  // The line has ended (the device unplugged, the connection gone).
  virtual bool Ended() const = 0;

  // Discards unread and unsent bytes and lets the line go, with what the
  // line was before Open put back; nothing of it waits for the device.
  // Does nothing when closed.
  virtual void Close() = 0;

 protected:
  PortLine() = default;
  PortLine(const PortLine&) = delete;
  PortLine& operator=(const PortLine&) = delete;

  const Events& Tell() const { return m_events; }

 private:
  Events m_events;
};
