#include "port/device_names.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace {

#ifndef Q_OS_WIN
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
#endif

}  // namespace

QString PortLinkFolder() {
  // A relative XDG_CONFIG_HOME is to be ignored, as if unset.
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/quillon/ports");
}

QString DevicePathForPort(std::uint16_t number) {
  if (number == 0) return {};
#ifdef Q_OS_WIN
  return QStringLiteral("COM") + QString::number(number);
#else
  const QFileInfo link(PortLinkFolder() + QStringLiteral("/COM") + QString::number(number));
  if (link.isSymLink()) {
    // Followed to the end, so that every name of one device leads to the same
    // lock; a link to nothing keeps its target, which then does not exist.
    const QString device = link.canonicalFilePath();
    return device.isEmpty() ? link.symLinkTarget() : device;
  }
  return FixedDevice(number);
#endif
}
