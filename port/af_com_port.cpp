// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/af_com_port.h"

#include "port/af_com_port_impl.h"
#include "port/device_names.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

// The busy mouse pointer for as long as an open works, back however it ends.
class BusyPointer {
 public:
  BusyPointer() : m_shown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (m_shown) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
  ~BusyPointer() {
    if (m_shown) QGuiApplication::restoreOverrideCursor();
  }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  bool m_shown;
};

[[noreturn]] void OpenFailure(const char* format, int number) {
  throw EAfComPortCoreError(QString::asprintf(format, number).toStdString());
}

}  // namespace

TAfComPort::TAfComPort(const QString& name, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, name)) {}

TAfComPort::~TAfComPort() {
  // Closes as ClosePort does, but calls nobody: the owner is going away.
  d->eventsStopped = true;
  d->readable.setEnabled(false);
  d->writable.setEnabled(false);
  d->Shut();
}

void TAfComPort::OpenPort() {
  if (d->state != Impl::State::Closed) return;
  BusyPointer busy;
  const int number = d->comNumber;
  const QString device = DevicePathForPort(d->comNumber);
  if (device.isEmpty() || !QFileInfo::exists(device)) OpenFailure("Invalid port number (COM%d)", number);
  switch (d->line.Open(QFile::encodeName(device).constData())) {
    case SerialLine::Opened::Yes:
      break;
    case SerialLine::Opened::NoSuchPort:
      OpenFailure("Invalid port number (COM%d)", number);
    case SerialLine::Opened::Refused:
      OpenFailure("Can't open device COM%d", number);
  }
  if (!d->line.Configure(d->settings)) {
    d->line.Close();
    LineRefused();
  }
  // A device without these lines (a pseudo-terminal) still carries data.
  d->line.SetDtr(d->dtr);
  d->line.SetRts(d->rts);

  d->readable.setSocket(d->line.Descriptor());
  d->writable.setSocket(d->line.Descriptor());
  d->state = Impl::State::Open;
  d->Listen();
}

void TAfComPort::ClosePort() {
  if (d->state != Impl::State::Open) return;
  d->BeginClose();
  d->Shut();
}

QByteArray TAfComPort::ReadAvailable() {
  if (d->state == Impl::State::Closed) return {};
  // A line that has gone reports its end to the read notifier, which closes
  // the port; here it only gives what it still held.
  QByteArray bytes = d->TakeWaiting();
  if (d->state == Impl::State::Open && !d->inEvent) d->Listen();
  return bytes;
}

void TAfComPort::WriteByte(std::uint8_t value) {
  if (d->state != Impl::State::Open) d->WriteRefused(0);
  const qint64 room = d->outBufSize - d->unsent.size() - static_cast<qint64>(d->line.Unsent());
  if (room < 1) d->WriteRefused(room);
  d->unsent.append(static_cast<char>(value));
  // Behind bytes that wait for room, the write notifier sends it; otherwise
  // it goes to the system now, so that a refused write is this call's error.
  if (d->writable.isEnabled() || d->Send()) return;
  d->unsent.clear();  // only this byte: nothing waited before it
  if (!d->line.HungUp()) d->WriteRefused(room);
  const std::string text = d->LossText();
  d->BeginClose();
  d->Shut();
  throw EAfComPortError(text);
}

void TAfComPort::StopEvents() { d->eventsStopped = true; }

QString TAfComPort::Name() const { return d->name; }
bool TAfComPort::Active() const { return d->state == Impl::State::Open; }
