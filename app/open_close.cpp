// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The "Open" and "Close" handlers of the main window: every click on "Open"
// reads all five port controls again and writes every setting into the
// component before it opens the port.
#include "app/main_window.h"
#include "common/convert.h"
#include "common/errors.h"
#include "common/text_bytes.h"
#include "port/af_com_port.h"

#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScopeGuard>

#include <array>

namespace {

// The selected entry of a list whose text the user may also type: the entry
// the text names (compared as the list compares when completing, ignoring
// case), or -1 when the text names none, which leaves the setting as it was.
int SelectedIndex(const QComboBox* combo) {
  const QString text = combo->currentText();
  const int current = combo->currentIndex();
  if (current >= 0 && combo->itemText(current) == text) return current;
  return combo->findText(text, Qt::MatchFixedString);
}

// The busy mouse pointer while the port is (re)opened, back however it ends.
class BusyPointer {
 public:
  BusyPointer() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

// Applies the value of the selected entry, if there is one.
template <class Value, std::size_t N, class Setter>
void FromList(const QComboBox* combo, const std::array<ListEntry<Value>, N>& table, Setter set) {
  const int index = SelectedIndex(combo);
  if (index >= 0 && static_cast<std::size_t>(index) < N) set(table[static_cast<std::size_t>(index)].value);
}

}  // namespace

void TfrmMain::Button1Click() {
  const QByteArray text = TextToBytes(Edit1->text());
  PortNo = StrToInt(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  TAfComPort& port = *AfComPort1;
  // However the click ends, an Open it leaves under way keeps a busy pointer
  // of its own, the window answering meanwhile.
  const auto showOpening = qScopeGuard([this] { ShowOpening(); });
  // A new number reopens an open port at once; Open looks the device up and
  // opens it last.
  const BusyPointer busy;
  port.SetComNumber(static_cast<std::uint16_t>(PortNo & 0xFFFF));
  FromList(ComboBox1, kBaudRates, [&](TAfBaudrate value) { port.SetBaudRate(value); });
  FromList(ComboBox2, kDataBits, [&](TAfDatabits value) { port.SetDatabits(value); });
  FromList(ComboBox3, kStopBits, [&](TAfStopbits value) { port.SetStopbits(value); });
  FromList(ComboBox4, kParities, [&](TAfParity value) { port.SetParity(value); });
  // The fixed settings, in their order: the line's defaults (no handshake,
  // DC1 and DC3 as XON and XOFF) and the window's buffer sizes.
  const LineSettings line;
  port.SetDTR(true);
  port.SetEventThreadPriority(TThreadPriority::tpNormal);
  port.SetFlowControl(line.flowControl);
  port.SetInBufSize(kInBufSize);
  port.SetOutBufSize(TAfComPort::kDefaultOutBufSize);
  port.SetRTS(true);
  port.SetUserBaudRate(0);
  port.SetWriteThreadPriority(TThreadPriority::tpHighest);
  port.SetXOffChar(line.xoffChar);
  port.SetXOffLim(0);
  port.SetXOnChar(line.xonChar);
  port.SetXOnLim(0);
  port.OpenPort();
}

void TfrmMain::Button2Click() {
  AfComPort1->ClosePort();
  ShowOpening();
}

// An Open that ended after its click (the look for other holders of the
// device, or a network port's server, took longer than the click waits)
// and failed; or a setting that a network port's server refused after its
// click.
void TfrmMain::AfComPort1LateFailure(TAfComPort* /*Sender*/, const std::string& Message) {
  throw EAfComPortCoreError(Message);
}

// While an Open is under way the port reads as closed and the window goes
// on answering; the pointer says the port is still being opened.
void TfrmMain::ShowOpening() {
  const bool opening = AfComPort1 && AfComPort1->Opening();
  if (opening == m_opening) return;
  m_opening = opening;
  if (opening)
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  else
    QGuiApplication::restoreOverrideCursor();
}
