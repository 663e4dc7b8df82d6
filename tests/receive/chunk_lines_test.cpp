// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "receive/chunk_lines.h"

#include <gtest/gtest.h>

namespace {

// Compares the hex and the text rendering of a received chunk with expected strings. Chunks
// holding zero bytes are built here from numbers, because a QByteArray made from a plain string
// literal ends at its first zero.
QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (int v : values) bytes.append(static_cast<char>(v));
  return bytes;
}

TEST(HexLine, IsTwoUpperCaseDigitsAndABlankPerByte) {
  struct Case {
    QByteArray chunk;
    QString line;
  };
  const Case cases[] = {
      {QByteArray(), ""},
      {Bytes({65, 13, 10}), "41 0D 0A "},
      {Bytes({0}), "00 "},
      {Bytes({0x0f, 0x10, 0xab, 0xff}), "0F 10 AB FF "},
  };
  for (const Case& c : cases) EXPECT_EQ(HexLine(c.chunk), c.line);
}

TEST(HexLine, EveryByteValueRoundTrips) {
  QByteArray all;
  for (int v = 0; v < 256; ++v) all.append(static_cast<char>(v));
  const QString line = HexLine(all);
  // Byte v starts at character 3 * v, so 171 has its digits at 513 and 514 and its blank at 515;
  // the size must hold before these are indexed.
  ASSERT_EQ(line.size(), 3 * 256);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(line.mid(3 * v, 2).toInt(nullptr, 16), v);
    EXPECT_EQ(line[3 * v + 2], QLatin1Char(' '));
    // toInt reads lower-case digits as well, so only this comparison pins the case.
    EXPECT_EQ(line.mid(3 * v, 2), line.mid(3 * v, 2).toUpper());
  }
}

TEST(TextLine, ShowsEachByteAsOneMark) {
  struct Case {
    const char* name;
    QByteArray chunk;
    QString line;
  };
  // Order decides how breaks pair: 13 10 gives one, 10 13 gives two. Valid UTF-8 is decoded first,
  // so the six bytes of the "gr" case give four characters.
  const Case cases[] = {
      {"plain text", "Hello", "Hello"},
      {"CR LF is one break", Bytes({65, 13, 10}), "A\n"},
      {"lone CR and lone LF break too", "a\rb\nc", "a\nb\nc"},
      {"LF CR is two breaks", "a\n\rb", "a\n\nb"},
      {"tab stays", "a\tb", "a\tb"},
      {"control bytes show as pictures", Bytes({1, 27, 127}),
       QString(QChar(0x2401)) + QChar(0x241B) + QChar(0x2421)},
      {"only the bytes before a zero", Bytes({65, 66, 0, 67}), "AB"},
      {"a leading zero shows nothing", Bytes({0, 65}), ""},
      {"UTF-8 text reads as typed", "gr\xc3\xbc\xc3\x9f", QString::fromUtf8("gr\xc3\xbc\xc3\x9f")},
      {"a byte that forms no character is one mark", Bytes({65, 0xff, 66}),
       QString("A") + QChar(0xFFFD) + "B"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextLine(c.chunk), c.line) << c.name;
}

}  // namespace
