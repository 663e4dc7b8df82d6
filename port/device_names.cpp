// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/device_names.h"

#include "line/network/network_target.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fixed ranges: 32 numbers each for on-board, USB and CDC-ACM ports.
QString FixedDevice(std::uint16_t number) {
  struct Range {
    int first;
    const char* prefix;
  };
  static constexpr Range kRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
  for (const Range& range : kRanges) {
    if (number >= range.first && number < range.first + 32)
      return QString::fromLatin1(range.prefix) + QString::number(number - range.first);
  }
  return {};
}

// The answers that mean "there is nothing under that name": the entry, the
// folder or a folder above it does not exist.
bool Absent(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

QString PortLinkFolder() {
  // A relative XDG_CONFIG_HOME is to be ignored, as if unset.
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/quillon/ports");
}

PortLinkLookup LookUpPortLink(const QString& linkFolder, std::uint16_t number) {
  const QString name = linkFolder + QStringLiteral("/COM") + QString::number(number);
  const QByteArray path = QFile::encodeName(name);
  struct stat entry {};
  if (::lstat(path.constData(), &entry) != 0) return {errno, false, {}};
  if (!S_ISLNK(entry.st_mode)) return {0, false, {}};
  char text[4096];
  const ssize_t size = ::readlink(path.constData(), text, sizeof text);
  if (size < 0) return {errno, true, {}};
  // A network port is named by the link's own text, which is no path.
  const std::string_view own(text, static_cast<std::size_t>(size));
  if (IsNetworkTarget(own))
    return {0, true, QString::fromUtf8(own.data(), static_cast<qsizetype>(own.size()))};
  // Followed to the end, so that every name of one device leads to the same
  // device; a link to nothing keeps its target, which then does not exist.
  const QFileInfo link(name);
  QString device = link.canonicalFilePath();
  if (device.isEmpty()) device = link.symLinkTarget();
  return {0, true, device};
}

QString DeviceForPort(std::uint16_t number, const PortLinkLookup& lookup) {
  if (number == 0) return {};
  if (lookup.error != 0) return Absent(lookup.error) ? FixedDevice(number) : QString();
  // An entry that is there decides the number, even when it names nothing.
  if (!lookup.isLink) return {};
  return lookup.target;
}

QString DevicePathForPort(const QString& linkFolder, std::uint16_t number) {
  if (number == 0) return {};
  return DeviceForPort(number, LookUpPortLink(linkFolder, number));
}

QString DevicePathForPort(std::uint16_t number) { return DevicePathForPort(PortLinkFolder(), number); }

bool PortLinksUnreadable(const QString& linkFolder) {
  const QByteArray path = QFile::encodeName(linkFolder);
  struct stat folder {};
  if (::stat(path.constData(), &folder) != 0) return !Absent(errno);
  if (!S_ISDIR(folder.st_mode)) return false;  // no folder: the fixed names hold
  return ::faccessat(AT_FDCWD, path.constData(), X_OK, AT_EACCESS) != 0;
}
