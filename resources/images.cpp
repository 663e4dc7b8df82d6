// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "resources/images.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>

std::vector<unsigned char> LogoJpeg() {
  QFile file(QStringLiteral(":/quillon/logo.jpg"));
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

QIcon AppIcon() {
  constexpr std::array kSides{16, 22, 24, 32, 48, 64, 128, 256};
  QIcon icon;
  for (const int side : kSides) {
    icon.addFile(QStringLiteral(":/quillon/icons/%1.png").arg(side), QSize(side, side));
  }
  return icon;
}
