// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/port_tooltip.h"

#include <QStringList>

#include <algorithm>

// Turns the present ports into tooltip text, or into a single sentence when the folder cannot be
// searched or no port is found. The scanning overload gathers the ports and passes them to the
// formatting one, unless it has been stopped.
QString PortNumberToolTipText(const std::vector<PresentPort>& ports, const QString& linkFolder,
                              bool linksUnreadable) {
  if (linksUnreadable)
    return QStringLiteral("No port number names a device: the folder %1 cannot be searched.").arg(linkFolder);
  if (ports.empty())
    return QStringLiteral("No serial port found. A link named COM<n> in %1 gives number n to any device.")
        .arg(linkFolder);
  QStringList lines;
  const std::size_t listed = std::min<std::size_t>(ports.size(), kToolTipPorts);
  for (std::size_t i = 0; i < listed; ++i) {
    const PresentPort& port = ports[i];
    QString line = QStringLiteral("COM%1  %2").arg(port.number).arg(port.path);
    if (!port.description.isEmpty()) line += QStringLiteral("  ") + port.description;
    lines << line;
  }
  // With 40 ports, 32 are listed and the last line reads "and 8 more".
  if (ports.size() > listed) lines << QStringLiteral("and %1 more").arg(ports.size() - listed);
  return lines.join(QLatin1Char('\n'));
}

QString PortNumberToolTipText(const QString& linkFolder, const std::atomic<bool>& stop) {
  const bool unreadable = PortLinksUnreadable(linkFolder);
  const std::vector<PresentPort> ports =
      unreadable ? std::vector<PresentPort>{} : PresentPorts(linkFolder, stop);
  // A stopped scan comes back as an empty list, which would otherwise read as "No serial port
  // found".
  if (stop) return {};
  return PortNumberToolTipText(ports, linkFolder, unreadable);
}
