// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/port_tooltip_scan.h"

#include "port/port_tooltip.h"

// Runs the tooltip scan through DetachedWork; the work captures linkFolder by value, so it needs
// neither the caller's string nor this object.
void PortToolTipScan::Start(const QString& linkFolder) {
  if (m_scan.Running()) return;
  m_scan.Start(
      [linkFolder](const std::atomic<bool>& stop) { return PortNumberToolTipText(linkFolder, stop); },
      [this](const QString& text) {
        if (OnDone) OnDone(text);
      });
}
