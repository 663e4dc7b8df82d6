// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstddef>
#include <cstdint>

// A pseudo-terminal pair standing in for a serial device, the one the tests
// and the benchmarks use. The program opens the slave side through a COM<n>
// link; the test plays the device on the master side and keeps its own slave
// descriptor to stop and restart the line.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  QString SlavePath() const { return m_slavePath; }
  int SlaveFd() const { return m_slave; }
  // The device's end (non-blocking), for a reader of its own.
  int DeviceFd() const { return m_master; }

  // The device sends these bytes to the program, waiting while the line
  // holds as much as it takes.
  void Send(const QByteArray& bytes);
  void Send(const char* data, std::size_t size);
  // What the program has sent so far and the device has not read yet.
  QByteArray Take();
  // Waits (serving the event loop) until `count` bytes came from the
  // program, and returns everything that came.
  QByteArray TakeAtLeast(qsizetype count, std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // Bytes from the program waiting on the device side, without taking them.
  int Pending() const;

  // Output of the program stops (as a device holding off the line would) and
  // resumes.
  void StopOutput();
  void ResumeOutput();

  // The device goes away, as a USB adapter pulled out.
  void Vanish();

 private:
  int m_master = -1;
  int m_slave = -1;
  QString m_slavePath;
};

// A temporary XDG_CONFIG_HOME whose quillon/ports folder gives numbers to
// devices. The previous value comes back when it ends.
class PortLinks {
 public:
  PortLinks();
  ~PortLinks();
  PortLinks(const PortLinks&) = delete;
  PortLinks& operator=(const PortLinks&) = delete;

  void Link(std::uint16_t number, const QString& device);
  void Unlink(std::uint16_t number);
  QString Folder() const;

 private:
  QTemporaryDir m_home;
  QByteArray m_previous;
  bool m_hadPrevious = false;
};
