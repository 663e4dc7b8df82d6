// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The settings of the serial component: stored while the port is closed,
// put in force at once while it is open, as each setter's comment says.
#include "port/af_com_port.h"
#include "port/af_com_port_impl.h"

std::uint16_t TAfComPort::ComNumber() const { return d->comNumber; }
void TAfComPort::SetComNumber(std::uint16_t value) {
  if (d->comNumber == value) return;
  if (!Active() && !Opening()) {
    d->comNumber = value;
    return;
  }
  ClosePort();
  d->comNumber = value;
  OpenPort();
}

TAfBaudrate TAfComPort::BaudRate() const { return d->settings.baudRate; }
void TAfComPort::SetBaudRate(TAfBaudrate value) {
  LineSettings changed = d->settings;
  changed.baudRate = value;
  if (value != TAfBaudrate::brUser) changed.userBaudRate = 0;
  if (value != d->settings.baudRate) d->ChangeLine(changed);
}

std::int32_t TAfComPort::UserBaudRate() const { return d->settings.userBaudRate; }
void TAfComPort::SetUserBaudRate(std::int32_t value) {
  LineSettings changed = d->settings;
  changed.userBaudRate = value;
  changed.baudRate = TAfBaudrate::brUser;
  if (value != d->settings.userBaudRate) d->ChangeLine(changed);
}

TAfDatabits TAfComPort::Databits() const { return d->settings.dataBits; }
void TAfComPort::SetDatabits(TAfDatabits value) { d->SetField(&LineSettings::dataBits, value); }

TAfStopbits TAfComPort::Stopbits() const { return d->settings.stopBits; }
void TAfComPort::SetStopbits(TAfStopbits value) { d->SetField(&LineSettings::stopBits, value); }

TAfParity TAfComPort::Parity() const { return d->settings.parity; }
void TAfComPort::SetParity(TAfParity value) { d->SetField(&LineSettings::parity, value); }

TAfFlowControl TAfComPort::FlowControl() const { return d->settings.flowControl; }
void TAfComPort::SetFlowControl(TAfFlowControl value) { d->SetField(&LineSettings::flowControl, value); }

std::uint8_t TAfComPort::XOnChar() const { return d->settings.xonChar; }
void TAfComPort::SetXOnChar(std::uint8_t value) { d->SetField(&LineSettings::xonChar, value); }

std::uint8_t TAfComPort::XOffChar() const { return d->settings.xoffChar; }
void TAfComPort::SetXOffChar(std::uint8_t value) { d->SetField(&LineSettings::xoffChar, value); }

bool TAfComPort::DTR() const { return d->dtr; }
void TAfComPort::SetDTR(bool value) {
  if (d->dtr == value) return;
  d->dtr = value;
  if (d->line) d->line->SetDtr(value);
}

bool TAfComPort::RTS() const { return d->rts; }
void TAfComPort::SetRTS(bool value) {
  if (d->rts == value) return;
  d->rts = value;
  if (d->line) d->line->SetRts(value);
}

std::int32_t TAfComPort::InBufSize() const { return d->inBufSize; }
void TAfComPort::SetInBufSize(std::int32_t value) {
  if (d->inBufSize == value) return;
  if (d->state != Impl::State::Closed) d->PortNotClosed();
  d->inBufSize = value;
}

std::int32_t TAfComPort::OutBufSize() const { return d->outBufSize; }
void TAfComPort::SetOutBufSize(std::int32_t value) {
  if (d->outBufSize == value) return;
  if (d->state != Impl::State::Closed) d->PortNotClosed();
  d->outBufSize = value;
}

// Only stored: the line has no use for them (no thresholds without a
// handshake that uses them, no threads of the component's own).
std::uint16_t TAfComPort::XOnLim() const { return d->xonLim; }
void TAfComPort::SetXOnLim(std::uint16_t value) { d->xonLim = value; }
std::uint16_t TAfComPort::XOffLim() const { return d->xoffLim; }
void TAfComPort::SetXOffLim(std::uint16_t value) { d->xoffLim = value; }
TThreadPriority TAfComPort::EventThreadPriority() const { return d->eventThreadPriority; }
void TAfComPort::SetEventThreadPriority(TThreadPriority value) { d->eventThreadPriority = value; }
TThreadPriority TAfComPort::WriteThreadPriority() const { return d->writeThreadPriority; }
void TAfComPort::SetWriteThreadPriority(TThreadPriority value) { d->writeThreadPriority = value; }

// --- Shared by the setters -------------------------------------------------------

[[noreturn]] void TAfComPort::Impl::PortNotClosed() const {
  throw EAfComPortError(ComponentErrorText("Port is not closed", name.toStdString()));
}

// Stores a changed line configuration and puts it in force on the line the
// port holds (open, or opening); refused, the previous one stays in force and
// reads as before. A network port's server may refuse it later (Refused).
void TAfComPort::Impl::ChangeLine(const LineSettings& changed) {
  if (changed == settings) return;
  if (line && line->Configure(changed) == PortLine::Configured::Refused) LineRefused();
  settings = changed;
}
