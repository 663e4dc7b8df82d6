// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QByteArray>

#include <map>
#include <string>

// The guest's end of the rig's control line (a virtio-serial port named
// "rig"): each request is one line to run_rig.py on the host, which plays the
// far ends of QEMU's serial devices (HostEnd), pulls and puts back the USB
// adapter, and tells what a line truly got. See run_rig.py for the requests.
class HostLink {
 public:
  // The one link of the process; fails the calling test when there is none
  // (the tests run only inside the rig's guest).
  static HostLink& Get();

  // One request, its answer without "ok "; throws on "error ...".
  std::string Ask(const std::string& request);

  // What a line ran last, as the host read it: speed, data, parity
  // (N, O, E, M, S), stop (1, 1.5, 2), dtr, rts and, where the host has
  // them, what the trace adds.
  std::map<std::string, std::string> Line(const std::string& line);

  void Send(const std::string& line, const QByteArray& bytes);
  // Everything the line's far end received since the last Got.
  QByteArray Got(const std::string& line);

  bool Available() const { return m_fd >= 0; }

 private:
  HostLink();
  int m_fd = -1;
  std::string m_pending;
};

// The bytes a host stream sends (run_rig.py's pattern).
QByteArray StreamPattern(int count, int seed);
