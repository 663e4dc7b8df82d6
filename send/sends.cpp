/*
 * Sends a memo's text to the port when its button is pressed: the handlers hold no logic and read
 * the memo afresh each time.
 */
#include <QPlainTextEdit>

#include "app/main_window.h"
#include "common/text_bytes.h"
#include "port/af_com_port.h"
#include "send/hex_pairs.h"

void TfrmMain::SendAsciiText() {
  const QByteArray bytes = TextToBytes(Memo3->toPlainText());
  // Where char is signed, 0xE9 is -23 here; the cast gives 233.
  for (const char byte : bytes) AfComPort1->WriteByte(static_cast<std::uint8_t>(byte));
}

void TfrmMain::SendHexText() {
  const QByteArray text = TextToBytes(Memo4->toPlainText());
  ParseHexPairs(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                [this](std::uint8_t byte) { AfComPort1->WriteByte(byte); });
}

void TfrmMain::Button7Click() { SendAsciiText(); }

void TfrmMain::Button9Click() { SendHexText(); }
