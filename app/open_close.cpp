// The "Open" and "Close" handlers of the main window: every click on "Open"
// reads all five port controls again and writes every setting into the
// component before it opens the port.
#include "app/main_window.h"
#include "common/convert.h"
#include "common/text_bytes.h"
#include "port/af_com_port.h"

#include <QComboBox>
#include <QLineEdit>

#include <array>

namespace {

constexpr std::array kBaudRates = {TAfBaudrate::br110,    TAfBaudrate::br300,    TAfBaudrate::br600,
                                   TAfBaudrate::br1200,   TAfBaudrate::br2400,   TAfBaudrate::br4800,
                                   TAfBaudrate::br9600,   TAfBaudrate::br14400,  TAfBaudrate::br19200,
                                   TAfBaudrate::br38400,  TAfBaudrate::br56000,  TAfBaudrate::br57600,
                                   TAfBaudrate::br115200, TAfBaudrate::br128000, TAfBaudrate::br256000};
constexpr std::array kDatabits = {TAfDatabits::db4, TAfDatabits::db5, TAfDatabits::db6, TAfDatabits::db7,
                                  TAfDatabits::db8};
constexpr std::array kStopbits = {TAfStopbits::sbOne, TAfStopbits::sbOneAndHalf, TAfStopbits::sbTwo};
constexpr std::array kParities = {TAfParity::paNone, TAfParity::paOdd, TAfParity::paEven, TAfParity::paMark,
                                  TAfParity::paSpace};

// The selected entry of a list whose text the user may also type: the entry
// the text names (compared as the list compares when completing, ignoring
// case), or -1 when the text names none, which leaves the setting as it was.
int SelectedIndex(const QComboBox* combo) {
  const QString text = combo->currentText();
  const int current = combo->currentIndex();
  if (current >= 0 && combo->itemText(current) == text) return current;
  return combo->findText(text, Qt::MatchFixedString);
}

// Applies the table entry of the selected index, if there is one.
template <class Table, class Setter>
void FromList(const QComboBox* combo, const Table& table, Setter set) {
  const int index = SelectedIndex(combo);
  if (index >= 0 && static_cast<std::size_t>(index) < table.size())
    set(table[static_cast<std::size_t>(index)]);
}

}  // namespace

void TfrmMain::Button1Click() {
  const QByteArray text = TextToBytes(Edit1->text());
  PortNo = StrToInt(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  TAfComPort& port = *AfComPort1;
  port.SetComNumber(static_cast<std::uint16_t>(PortNo & 0xFFFF));
  FromList(ComboBox1, kBaudRates, [&](TAfBaudrate value) { port.SetBaudRate(value); });
  FromList(ComboBox2, kDatabits, [&](TAfDatabits value) { port.SetDatabits(value); });
  FromList(ComboBox3, kStopbits, [&](TAfStopbits value) { port.SetStopbits(value); });
  FromList(ComboBox4, kParities, [&](TAfParity value) { port.SetParity(value); });
  port.SetDTR(true);
  port.SetEventThreadPriority(TThreadPriority::tpNormal);
  port.SetFlowControl(TAfFlowControl::fwNone);
  port.SetInBufSize(102400);
  port.SetOutBufSize(2048);
  port.SetRTS(true);
  port.SetUserBaudRate(0);
  port.SetWriteThreadPriority(TThreadPriority::tpHighest);
  port.SetXOffChar(19);  // DC3
  port.SetXOffLim(0);
  port.SetXOnChar(17);  // DC1
  port.SetXOnLim(0);
  port.OpenPort();
}

void TfrmMain::Button2Click() { AfComPort1->ClosePort(); }
