// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdint>

// A real ser2net (Debian's package, which scripts/bootstrap.sh installs)
// serving one serial device on 127.0.0.1 with Telnet and RFC 2217, from a
// configuration file the test writes:
//
//   connection: &port
//     accepter: telnet(rfc2217),tcp,127.0.0.1,PORT
//     connector: serialdev,DEVICE,9600n81,local
//
// The tests and the benchmarks link a COM<n> to Target().
class Ser2net {
 public:
  // Starts it on a free port and returns once it listens; throws when it
  // cannot be started.
  explicit Ser2net(const QString& device);
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  std::uint16_t Port() const { return m_port; }
  QString Target() const;  // rfc2217://127.0.0.1:PORT

  // Ends it at once (SIGKILL): its connections drop, as when the server's
  // machine goes away; and starts it again on the same port.
  void Kill();
  void Restart();
  bool Running();
  int ProcessId() const { return m_pid; }

 private:
  bool StartOn(std::uint16_t port);

  QString m_device;
  QTemporaryDir m_dir;
  int m_pid = -1;  // started with fork and exec, not QProcess, whose
                   // shared-memory spawn a thread sanitizer cannot follow
  std::uint16_t m_port = 0;
};

// A TCP port on 127.0.0.1 that nothing listens on now.
std::uint16_t FreeTcpPort();

// Whether something listens on 127.0.0.1:port.
bool Listening(std::uint16_t port);
