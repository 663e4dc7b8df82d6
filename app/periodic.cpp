// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/main_window.h"
#include "common/convert.h"
#include "common/text_bytes.h"
#include "ui/timer.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

std::int32_t NumberIn(const QLineEdit* edit) { return StrToInt(TextToBytes(edit->text()).toStdString()); }

// A period is the typed number taken as an unsigned 32-bit count of
// milliseconds, so -1 is 4294967295 ms.
std::uint32_t PeriodIn(const QLineEdit* edit) { return static_cast<std::uint32_t>(NumberIn(edit)); }

}  // namespace

void TfrmMain::Button11Click() {
  if (AsciiTimerOn == 0) {
    Timer2->SetEnabled(true);
    AsciiTimerOn = 1;
    Button7->setEnabled(false);
    Button9->setEnabled(false);
    Button12->setEnabled(false);
    Button11->setText(QStringLiteral("Timer Stop"));
    Button2->setEnabled(false);
    // Read last: a period that does not convert leaves the mode running at
    // the period the timer already had.
    Timer2->SetInterval(PeriodIn(Edit2));
  } else {
    Timer2->SetEnabled(false);
    AsciiTimerOn = 0;
    Button7->setEnabled(true);
    Button9->setEnabled(true);
    Button12->setEnabled(true);
    Button2->setEnabled(true);
    Button11->setText(QStringLiteral("Timer Run"));
  }
}

void TfrmMain::Timer2Timer() { SendAsciiText(); }

void TfrmMain::Button12Click() {
  // Every press reads the try limit first; a text that does not convert ends
  // the press with nothing started or stopped.
  HexTryLimit = NumberIn(Edit4);
  if (HexTimerOn == 0) {
    Timer3->SetEnabled(true);
    HexTimerOn = 1;
    Button7->setEnabled(false);
    Button9->setEnabled(false);
    Button11->setEnabled(false);
    Button12->setText(QStringLiteral("Timer Stop"));
    Button2->setEnabled(false);
    Timer3->SetInterval(PeriodIn(Edit3));
  } else {
    StopHexSending();
  }
}

void TfrmMain::StopHexSending() {
  Timer3->SetEnabled(false);
  HexTimerOn = 0;
  Button7->setEnabled(true);
  Button9->setEnabled(true);
  Button11->setEnabled(true);
  Button2->setEnabled(true);
  Button12->setText(QStringLiteral("Timer Run"));
  HexTryCount = 0;
}

void TfrmMain::Timer3Timer() {
  SendHexText();  // a send that fails ends the tick here, uncounted
  if (HexTryLimit > 0) {
    ++HexTryCount;
    if (HexTryCount >= HexTryLimit) StopHexSending();
  }
}
