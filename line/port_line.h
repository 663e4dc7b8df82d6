// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/line_settings.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <sys/types.h>

// The line the serial component owns while its port is open: a serial
// device of this machine (SerialLine) or a serial port that a server serves
// over the network (NetworkLine). The component knows only this interface,
// so everything above port/ works the same on both.
//
// The component watches Descriptor() from the event loop: it is readable
// while received bytes wait or the line has ended, and every call returns at
// once, but for the network line's Open and Configure, which wait for the
// server (see network_line.h).
class PortLine {
 public:
  enum class Opened { Yes, NoSuchPort, Refused };

  virtual ~PortLine() = default;

  // NoSuchPort: the device is not there (or, for the network, the target is
  // not one). Refused: it is there but cannot be had now.
  virtual Opened Open(const char* device) = 0;
  virtual int Descriptor() const = 0;

  // Takes the opened line for this program alone and from now on puts it
  // back when it closes: a serial device's exclusive mode (SerialLine). A
  // network line's connection is the program's own already.
  virtual void HoldExclusively() {}

  // Puts the settings in force, discarding nothing. False when the line
  // cannot do them; the previous configuration then stays in force.
  virtual bool Configure(const LineSettings& settings) = 0;
  // A line without modem lines ignores these; it still carries data.
  virtual void SetDtr(bool raised) = 0;
  virtual void SetRts(bool raised) = 0;

  // Bytes received and not read yet; bytes handed over and not sent yet.
  virtual std::size_t Waiting() const = 0;
  virtual std::size_t Unsent() const = 0;

  // Every byte waiting now, in arrival order. A line that has ended gives
  // what it still held (see HungUp).
  virtual QByteArray ReadWaiting() = 0;

  // Hands bytes to the line: the number taken (0 when it takes none now),
  // or -1 when the write fails.
  virtual ssize_t Write(const char* data, std::size_t size) = 0;

  // The line has ended (the device unplugged, the connection gone).
  virtual bool HungUp() const = 0;

  // Discards unread and unsent bytes and lets the device go. Does nothing
  // when closed.
  virtual void Close() = 0;

 protected:
  PortLine() = default;
  PortLine(const PortLine&) = delete;
  PortLine& operator=(const PortLine&) = delete;
};

// The line for what a port number names (DevicePathForPort): a network line
// for a network target (network_target.h), a serial line for anything else.
std::unique_ptr<PortLine> LineFor(const char* device);

// Whether what a port number names is a network port (network_target.h).
bool NamesNetworkPort(const QString& device);

// The line the serial component owns: Open makes the kind of line the device
// names (LineFor) and opens it, and every other call goes to that line. With
// none open it holds nothing: no descriptor, nothing waiting, every write
// refused.
class AnyLine final : public PortLine {
 public:
  AnyLine() = default;
  ~AnyLine() override = default;

  Opened Open(const char* device) override;
  int Descriptor() const override { return m_line ? m_line->Descriptor() : -1; }
  void HoldExclusively() override {
    if (m_line) m_line->HoldExclusively();
  }
  bool Configure(const LineSettings& settings) override { return m_line && m_line->Configure(settings); }
  void SetDtr(bool raised) override;
  void SetRts(bool raised) override;
  std::size_t Waiting() const override { return m_line ? m_line->Waiting() : 0; }
  std::size_t Unsent() const override { return m_line ? m_line->Unsent() : 0; }
  QByteArray ReadWaiting() override { return m_line ? m_line->ReadWaiting() : QByteArray(); }
  ssize_t Write(const char* data, std::size_t size) override {
    return m_line ? m_line->Write(data, size) : -1;
  }
  bool HungUp() const override { return m_line && m_line->HungUp(); }
  // Closes the line and lets it go.
  void Close() override;

 private:
  std::unique_ptr<PortLine> m_line;
};
