// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "common/text_bytes.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <string>

// Qt 6 takes the system encoding on Linux to be UTF-8, so the bytes of a
// character outside ASCII are its UTF-8 bytes.

QT_BEGIN_NAMESPACE
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '"' << bytes.toHex(' ').toStdString() << '"';
}
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toUtf8().toHex(' ').toStdString() << "\" (UTF-8)";
}
QT_END_NAMESPACE

namespace {

QByteArray Bytes(std::initializer_list<unsigned char> values) {
  QByteArray bytes;
  for (unsigned char v : values) bytes.append(static_cast<char>(v));
  return bytes;
}

// ---------------------------------------------------------------------------
// Text to the bytes a send puts on the line.

struct EncodeCase {
  const char* name;
  QString text;
  QByteArray bytes;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class TextToBytesCases : public testing::TestWithParam<EncodeCase> {};

TEST_P(TextToBytesCases, GivesTheBytesOnTheLine) {
  EXPECT_EQ(TextToBytes(GetParam().text), GetParam().bytes);
}

const EncodeCase kEncodeCases[] = {
    {"AnEmptyTextGivesNoBytes", QString(), QByteArray()},
    {"PlainAsciiIsUnchanged", QStringLiteral("Hello"), QByteArrayLiteral("Hello")},
    {"ALineBreakBetweenLinesIsCarriageReturnLineFeed", QStringLiteral("AB\nC"),
     Bytes({0x41, 0x42, 0x0D, 0x0A, 0x43})},
    {"ALineBreakAloneIsTwoBytes", QStringLiteral("\n"), Bytes({0x0D, 0x0A})},
    {"EveryLineBreakIsConverted", QStringLiteral("\n\nA\n"),
     Bytes({0x0D, 0x0A, 0x0D, 0x0A, 0x41, 0x0D, 0x0A})},
    {"AParagraphSeparatorIsALineBreak",
     QStringLiteral("A") + QChar(QChar::ParagraphSeparator) + QStringLiteral("B"),
     Bytes({0x41, 0x0D, 0x0A, 0x42})},
    {"ALoneCarriageReturnIsKept", QStringLiteral("A\rB"), Bytes({0x41, 0x0D, 0x42})},
    {"TabsAndBlanksAreKept", QStringLiteral(" \t x \t"), QByteArrayLiteral(" \t x \t")},
    {"ANulCharacterIsOneZeroByte", QStringLiteral("A") + QChar(0) + QStringLiteral("B"),
     Bytes({0x41, 0x00, 0x42})},
    {"ALatinLetterIsItsTwoLocaleBytes", QString(QChar(0xE9)), Bytes({0xC3, 0xA9})},
    {"TheEuroSignIsItsThreeLocaleBytes", QString(QChar(0x20AC)), Bytes({0xE2, 0x82, 0xAC})},
    {"ACharacterBeyondTheBasicPlaneIsFourBytes", QString::fromUcs4(U"\U0001F600", 1),
     Bytes({0xF0, 0x9F, 0x98, 0x80})},
    {"NonAsciiNextToALineBreak", QString(QChar(0xFC)) + QStringLiteral("\n1"),
     Bytes({0xC3, 0xBC, 0x0D, 0x0A, 0x31})},
};

INSTANTIATE_TEST_SUITE_P(Table, TextToBytesCases, testing::ValuesIn(kEncodeCases),
                         [](const testing::TestParamInfo<EncodeCase>& test) {
                           return std::string(test.param.name);
                         });

// ---------------------------------------------------------------------------
// Received bytes to the text a view shows.

struct DecodeCase {
  const char* name;
  QByteArray bytes;
  QString text;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class BytesToTextCases : public testing::TestWithParam<DecodeCase> {};

TEST_P(BytesToTextCases, ShowsTheText) { EXPECT_EQ(BytesToText(GetParam().bytes), GetParam().text); }

const QChar kMark(QChar::ReplacementCharacter);

const DecodeCase kDecodeCases[] = {
    {"NoBytesShowNothing", QByteArray(), QString()},
    {"PlainAsciiIsUnchanged", QByteArrayLiteral("Hello"), QStringLiteral("Hello")},
    {"ALineBreakIsNotTranslated", Bytes({0x41, 0x0D, 0x0A, 0x42}), QStringLiteral("A\r\nB")},
    {"AZeroByteIsACharacterAndDoesNotEndTheText", Bytes({0x41, 0x00, 0x42}),
     QStringLiteral("A") + QChar(0) + QStringLiteral("B")},
    {"LocaleBytesOfALatinLetter", Bytes({0xC3, 0xA9}), QString(QChar(0xE9))},
    {"LocaleBytesOfTheEuroSign", Bytes({0xE2, 0x82, 0xAC}), QString(QChar(0x20AC))},
    {"AByteThatStartsNoCharacterIsOneMark", Bytes({0xFF}), QString(kMark)},
    {"AStrayContinuationByteIsOneMark", Bytes({0x80}), QString(kMark)},
    {"ABadByteBetweenLettersIsOneMark", Bytes({0x41, 0xFF, 0x42}),
     QStringLiteral("A") + kMark + QStringLiteral("B")},
    {"ACutSequenceBeforeALetterIsOneMark", Bytes({0xC3, 0x41}), QString(kMark) + QStringLiteral("A")},
    {"ACutSequenceAtTheEndIsOneMarkNotNothing", Bytes({0x41, 0xC3}), QStringLiteral("A") + kMark},
    {"EachByteOfACutSequenceBeforeALetterIsOneMark", Bytes({0xE2, 0x82, 0x41}),
     QString(kMark) + kMark + QStringLiteral("A")},
    {"EachByteOfACutSequenceAtTheEndIsOneMarkToo", Bytes({0x41, 0xE2, 0x82}),
     QStringLiteral("A") + kMark + kMark},
    {"ALoneLeadByteIsOneMark", Bytes({0xC3}), QString(kMark)},
};

INSTANTIATE_TEST_SUITE_P(Table, BytesToTextCases, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& test) {
                           return std::string(test.param.name);
                         });

// Each call stands alone: a cut sequence at the end of one chunk must not
// swallow the start of the next.
TEST(BytesToTextCalls, DoNotCarryACutSequenceIntoTheNextCall) {
  EXPECT_EQ(BytesToText(Bytes({0xE2, 0x82})), QString(kMark) + kMark);
  EXPECT_EQ(BytesToText(Bytes({0xAC})), QString(kMark));
}

// Every byte value from 0 to 255 alone shows as one character: itself below
// 128, one mark above it.
TEST(BytesToTextCalls, ShowEverySingleByteAsOneCharacter) {
  for (int value = 0; value < 256; ++value) {
    const QString text = BytesToText(QByteArray(1, static_cast<char>(value)));
    ASSERT_EQ(text.size(), 1) << "byte " << value;
    EXPECT_EQ(text.at(0).unicode(), value < 128 ? value : QChar::ReplacementCharacter) << "byte " << value;
  }
}

// Text that a send puts out and a device echoes back reads as typed, apart
// from the line break coming back as the two bytes.
TEST(BytesToTextCalls, ReadBackWhatTextToBytesSent) {
  const QString typed = QString(QChar(0xE9)) + QStringLiteral("t") + QString(QChar(0x20AC)) +
                        QString::fromUcs4(U"\U0001F600", 1) + QStringLiteral("\nx");
  EXPECT_EQ(BytesToText(TextToBytes(typed)),
            QString(typed).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

}  // namespace
