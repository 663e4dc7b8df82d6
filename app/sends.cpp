// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/main_window.h"
#include "common/text_bytes.h"
#include "port/af_com_port.h"
#include "send/hex_pairs.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

// The bytes of a send field as the user typed them. toPlainText() would turn
// a non-breaking space into a blank; the raw text keeps every character, and
// only its line breaks (between paragraphs, or Shift+Enter inside one) become
// the line break that TextToBytes sends as 13 10.
QByteArray FieldBytes(const QPlainTextEdit* memo) {
  QString text = memo->document()->toRawText();
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return TextToBytes(text);
}

}  // namespace

// Both sends hand the port their bytes as one block: in order, the first
// byte that does not fit raising the write error with the bytes before it
// queued, as byte after byte would, at the cost of a call.
void TfrmMain::SendAsciiText() {
  const QByteArray bytes = FieldBytes(Memo3);
  AfComPort1->WriteBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TfrmMain::SendHexText() {
  const QByteArray text = FieldBytes(Memo4);
  const HexPairs pairs =
      ParseHexPairs(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  // The bytes of the pairs before a bad one go out first; a port that
  // refuses them ends the send with its own error.
  AfComPort1->WriteBytes(pairs.bytes);
  if (pairs.failure) throw *pairs.failure;
}

void TfrmMain::Button7Click() { SendAsciiText(); }

void TfrmMain::Button9Click() { SendHexText(); }
