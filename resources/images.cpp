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

namespace {

constexpr std::array kSides{16, 22, 24, 32, 48, 64, 128, 256};

// Each file is read and decoded as it is added.
QIcon IconUpTo(int largestSide) {
  QIcon icon;
  for (const int side : kSides) {
    if (side > largestSide) break;
    icon.addFile(QStringLiteral(":/quillon/icons/%1.png").arg(side), QSize(side, side));
  }
  return icon;
}

}  // namespace

QIcon AppIcon() { return IconUpTo(kSides.back()); }

QIcon WindowIcon() { return IconUpTo(64); }
