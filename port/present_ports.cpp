// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/network/network_target.h"
#include "port/device_names.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <map>

namespace {

// The system's name for each serial device it knows, by device path.
std::map<QString, QString> KnownDevices() {
  std::map<QString, QString> known;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    QString description = info.description();
    if (description.isEmpty()) description = info.manufacturer();
    known[info.systemLocation()] = description;
    const QString canonical = QFileInfo(info.systemLocation()).canonicalFilePath();
    if (!canonical.isEmpty()) known[canonical] = description;
  }
  return known;
}

}  // namespace

std::vector<PresentPort> PresentPorts(const QString& linkFolder, const std::atomic<bool>& stop) {
  const std::map<QString, QString> known = KnownDevices();
  std::map<std::uint16_t, PresentPort> present;

  // Numbers the user gave: links whose device exists, and well-formed
  // network targets.
  const QDir links(linkFolder);
  for (const QString& entry : links.entryList({QStringLiteral("COM*")}, QDir::System | QDir::AllEntries)) {
    if (stop) return {};
    bool ok = false;
    const uint number = entry.mid(3).toUInt(&ok);
    if (!ok || number == 0 || number > 0xFFFF || entry != QStringLiteral("COM") + QString::number(number))
      continue;
    const QString path = DevicePathForPort(linkFolder, static_cast<std::uint16_t>(number));
    // A network port is listed by its target, not looked for on the network.
    const bool network = ParseNetworkTarget(path.toStdString()).has_value();
    if (path.isEmpty() || (!network && !QFileInfo::exists(path))) continue;
    const auto it = known.find(path);
    present[static_cast<std::uint16_t>(number)] = {static_cast<std::uint16_t>(number), path,
                                                   it == known.end() ? QString() : it->second};
  }
  // The fixed numbers: only devices the system lists, since /dev/ttyS* exist
  // whether or not a port is behind them.
  for (std::uint16_t number = 1; number <= 96; ++number) {
    if (stop) return {};
    if (present.count(number)) continue;
    const QString path = DevicePathForPort(linkFolder, number);
    const auto it = known.find(path);
    if (it != known.end()) present[number] = {number, path, it->second};
  }

  std::vector<PresentPort> result;
  result.reserve(present.size());
  for (const auto& [number, port] : present) result.push_back(port);
  return result;
}
