// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "common/text_bytes.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray TextToBytes(const QString& text) {
  QString withCrLf = text;
  withCrLf.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  withCrLf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  QStringEncoder encode(QStringConverter::System);
  return encode(withCrLf);
}

QString BytesToText(const QByteArray& bytes) {
  // Stateless: a chunk that ends inside a character shows its last bytes as
  // replacement marks instead of holding them back, never to be shown.
  QStringDecoder decode(QStringConverter::System, QStringConverter::Flag::Stateless);
  return decode(bytes);
}
