// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "receive/chunk_lines.h"

#include "common/text_bytes.h"

// Renders a received chunk as a hex line and a readable text line. HexLine covers the whole chunk,
// while TextLine stops at the first zero byte and then works on decoded characters, not raw bytes.
QString HexLine(const QByteArray& chunk) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  QString line(chunk.size() * 3, Qt::Uninitialized);
  QChar* out = line.data();
  for (const char c : chunk) {
    // Where char is signed, a byte such as 0xE9 would be negative and index outside kDigits.
    const auto byte = static_cast<unsigned char>(c);
    *out++ = QLatin1Char(kDigits[byte >> 4]);
    *out++ = QLatin1Char(kDigits[byte & 0x0F]);
    *out++ = QLatin1Char(' ');
  }
  return line;
}

QString TextLine(const QByteArray& chunk) {
  const qsizetype zero = chunk.indexOf('\0');
  const QByteArray shown = zero < 0 ? chunk : chunk.left(zero);
  const QString decoded = BytesToText(shown);

  QString line;
  line.reserve(decoded.size());
  for (qsizetype i = 0; i < decoded.size(); ++i) {
    const char16_t c = decoded[i].unicode();
    if (c == u'\r') {
      line += QLatin1Char('\n');
      if (i + 1 < decoded.size() && decoded[i + 1] == QLatin1Char('\n')) ++i;  // CR LF is one break
    } else if (c == u'\n' || c == u'\t') {
      line += QChar(c);
    } else if (c < 0x20) {
      // For example, ESC, 0x1B, becomes U+241B.
      line += QChar(char16_t(0x2400 + c));  // the control picture of the byte
    } else if (c == 0x7F) {
      // DEL does not follow the offset rule: 0x2400 + 0x7F would give U+247F.
      line += QChar(char16_t(0x2421));
    } else {
      line += QChar(c);
    }
  }
  return line;
}
