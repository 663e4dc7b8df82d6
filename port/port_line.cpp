// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/port_line.h"

#include "line/network/network_line.h"
#include "line/network/network_target.h"
#include "line/serial/serial_line.h"

// Chooses a line by its device string, and lets AnyLine forward calls to the one it holds. Open
// replaces that line; the setters do nothing while there is none.
std::unique_ptr<PortLine> LineFor(const char* device) {
  if (IsNetworkTarget(std::string_view(device))) return std::make_unique<NetworkLine>();
  return std::make_unique<SerialLine>();
}

bool NamesNetworkPort(const QString& device) { return IsNetworkTarget(device.toStdString()); }

PortLine::Opened AnyLine::Open(const char* device) {
  // The old line goes first, so reopening the same device does not collide with its own exclusive
  // hold.
  Close();
  m_line = LineFor(device);
  return m_line->Open(device);
}

void AnyLine::SetDtr(bool raised) {
  if (m_line) m_line->SetDtr(raised);
}

void AnyLine::SetRts(bool raised) {
  if (m_line) m_line->SetRts(raised);
}

void AnyLine::Close() {
  if (!m_line) return;
  m_line->Close();
  m_line.reset();
}
