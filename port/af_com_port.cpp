// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// What the serial component does: open and close, what happens when bytes
// arrive (reading ahead, the data event and the 200 ms check), how queued
// bytes go out, and a device that goes away. The states these steps move
// between are written down in af_com_port_impl.h.
#include "port/af_com_port.h"

#include "port/af_com_port_impl.h"
#include "port/device_names.h"
#include "port/line_for.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes a handler left unread raise the event again after this long.
constexpr std::chrono::milliseconds kUnreadCheck{200};

// The system's receive buffer holds 4 KB on Linux. A read that finds it this
// full means the device sends faster than the buffer holds between two reads,
// and a read this small that it has calmed down (see ReadAhead).
constexpr qsizetype kSystemNearlyFull = 3072;
constexpr qsizetype kCalm = 2048;
// Bytes already waiting this many when an event is raised came all at once:
// a line at the fastest rate the lists offer (25,600 bytes a second) brings
// them in 40 ms, and its event comes within a millisecond of the first.
constexpr std::size_t kBurstSeen = 1024;
// The least the component holds for the program beyond the system's buffer:
// what the fastest USB devices (up to 35 MB/s) send in one 30 ms gather, and
// a burst of a megabyte whole.
constexpr qsizetype kReadAheadLeast = qsizetype{1} << 20;

// A press that finds no room waits for the line while it keeps up: while it
// sends all that the component counts unsent (OutBufSize bytes at most)
// within kStall, which is 100 KB/s. A device that reads in bites (a
// pseudo-terminal's far end, a USB device, a server) is so waited for; a
// slower line, or one that takes nothing, costs a press kStall, and no press
// waits longer than kWriteWaitLimit in all. The same on every line.
constexpr std::chrono::milliseconds kStall{20};
constexpr std::chrono::milliseconds kWriteWaitLimit{500};

[[noreturn]] void OpenFailure(const char* format, int number) {
  throw EAfComPortCoreError(QString::asprintf(format, number).toStdString());
}

std::string OpenFailureText(const char* format, int number) {
  return QString::asprintf(format, number).toStdString();
}

constexpr const char* kCantOpen = "Can't open device COM%d";
constexpr const char* kDcb = "Error setting parameters from DCB";

}  // namespace

TAfComPort::Impl::Impl(TAfComPort* owner, QString componentName, LineFactory lineFactory)
    : q(owner), name(std::move(componentName)), lines(std::move(lineFactory)) {
  if (!lines) lines = LineFor;
  check.setSingleShot(true);
  check.setInterval(kUnreadCheck);
  QObject::connect(&check, &QTimer::timeout, q, [this] { CheckUnread(); });
}

std::size_t TAfComPort::Impl::Waiting() const {
  return static_cast<std::size_t>(readAhead.size()) + (line ? line->Waiting() : 0);
}

std::int32_t TAfComPort::Impl::Count() const {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(Waiting(), std::numeric_limits<std::int32_t>::max()));
}

qint64 TAfComPort::Impl::Room() const {
  return outBufSize - unsent.size() - static_cast<qint64>(line ? line->Unsent() : 0);
}

// --- Arrivals ------------------------------------------------------------------

void TAfComPort::Impl::Arrived() {
  if (state != State::Open) return;
  if (told) return ReadAhead();
  line->Listen(false);
  RaiseDataEvent();
}

// Bytes already told wait for the program to read them while more stream in
// faster than the system's buffer holds: take them into the component, up to
// ReadAheadLimit bytes, so that the device is neither held back (a
// pseudo-terminal, a USB port) nor overrun (a UART). At the line rates the
// lists offer this never happens: their bytes wait with the system.
void TAfComPort::Impl::ReadAhead() {
  readAhead += line->ReadWaiting();
  if (readAhead.size() >= ReadAheadLimit()) line->Listen(false);  // the rest waits with the system
}

qsizetype TAfComPort::Impl::ReadAheadLimit() const { return std::max<qsizetype>(inBufSize, kReadAheadLeast); }

// What ReadAvailable takes: what was read ahead, then what the line holds.
QByteArray TAfComPort::Impl::TakeWaiting() {
  QByteArray bytes = std::move(readAhead);
  readAhead.clear();
  const QByteArray fromSystem = line->ReadWaiting();
  if (fromSystem.size() >= kSystemNearlyFull)
    readingAhead = true;
  else if (bytes.size() + fromSystem.size() < kCalm)
    readingAhead = false;
  bytes += fromSystem;
  return bytes;
}

void TAfComPort::Impl::CheckUnread() {
  if (state != State::Open) return;
  if (Waiting() > 0 && !eventsStopped) return RaiseDataEvent();
  if (line->Ended()) return Lost();
  Listen();
}

// One event at a time: a handler that keeps the loop running (an error box)
// sees no other event start meanwhile; what it leaves unread is told again by
// the check.
void TAfComPort::Impl::RaiseDataEvent() {
  if (state != State::Open || inEvent) return;
  // A burst: what follows it is read ahead from the start of the gather.
  if (line->Waiting() >= kBurstSeen) readingAhead = true;
  if (!eventsStopped && q->OnDataRecived) {
    inEvent = true;
    q->OnDataRecived(q, Count());
    inEvent = false;
    if (state != State::Open) return;
  }
  if (Waiting() > 0)
    Recheck();
  else
    Listen();
}

// Waits for the next arrival (or the line's end). Bytes already waiting are
// reported at once.
void TAfComPort::Impl::Listen() {
  told = false;
  check.stop();
  line->Listen(true);
}

// Bytes that have been told wait unread: the line would report them without
// end, so the check looks at them again later. Meanwhile arrivals are only
// read ahead, when that is on.
void TAfComPort::Impl::Recheck() {
  told = true;
  line->Listen(readingAhead && readAhead.size() < ReadAheadLimit());
  if (!check.isActive()) check.start();
}

// --- Sending -------------------------------------------------------------------

// Hands what waits to go out to the line, as much as it takes now. False
// when the line refuses the write.
bool TAfComPort::Impl::Send() {
  while (!unsent.isEmpty()) {
    const ssize_t taken = line->Write(unsent.constData(), static_cast<std::size_t>(unsent.size()));
    if (taken < 0) return false;
    if (taken == 0) break;
    unsent.remove(0, taken);
  }
  line->WatchRoom(!unsent.isEmpty());
  return true;
}

void TAfComPort::Impl::Flush() {
  if (state != State::Open) return;
  if (!Send()) Lost();
}

// The room has run out: gives the line the time to send what it holds (see
// kStall). True once the component and the line hold nothing unsent, false
// when the line did not send it all within kStall, the call has waited until
// `callEnd`, or the line failed.
bool TAfComPort::Impl::WaitForRoom(Clock::time_point callEnd) {
  const Clock::time_point stallEnd = std::min(Clock::now() + kStall, callEnd);
  for (Clock::time_point now = Clock::now(); now < stallEnd; now = Clock::now()) {
    if (!Send() || line->Ended()) return false;
    if (unsent.isEmpty() && line->Unsent() == 0) return true;
    line->AwaitRoom(std::chrono::ceil<std::chrono::milliseconds>(stallEnd - now));
  }
  return Send() && unsent.isEmpty() && line->Unsent() == 0;
}

// Takes bytes into the output buffer behind those already there; what the
// line takes at once goes to it now.
void TAfComPort::Impl::Queue(const char* data, qsizetype size) {
  const bool behind = !unsent.isEmpty();  // earlier bytes wait for the line: these go after them
  unsent.append(data, size);
  if (behind || Send()) return;
  // Only these bytes waited, and the line refused the first it did not
  // take: it and the rest are not sent. The room was what the line holds
  // leaves of the buffer.
  unsent.clear();
  const qint64 room = Room();
  line->WatchRoom(false);
  WriteFailed(room);
}

[[noreturn]] void TAfComPort::Impl::WriteRefused(qint64 room) const {
  const std::string text = QStringLiteral("Write data error [requested: 1, free: %1]")
                               .arg(std::max<qint64>(room, 0))
                               .toStdString();
  throw EAfComPortError(ComponentErrorText(text, name.toStdString()));
}

// A write that the line refused, or that found no room: the device has gone
// (the port closes and the error says so, as the only report of the loss),
// or the line refused or could not take this byte.
[[noreturn]] void TAfComPort::Impl::WriteFailed(qint64 room) {
  if (!line->Ended()) WriteRefused(room);
  throw EAfComPortError(CloseLostDevice());
}

[[noreturn]] void TAfComPort::Impl::LineRefused() { throw EAfComPortCoreError(kDcb); }

// --- Opening --------------------------------------------------------------------

void TAfComPort::Impl::BecomeOpen() {
  state = State::Open;
  Listen();
}

// The end of an Open that OpenPort left under way.
void TAfComPort::Impl::Opened(PortLine::Opened result) {
  if (state != State::Opening) return;
  switch (result) {
    case PortLine::Opened::Yes:
      BecomeOpen();
      if (!eventsStopped && q->OnOpenEnded) q->OnOpenEnded(q);
      return;
    case PortLine::Opened::Refused:
      return OpenFailedLater(kDcb);
    case PortLine::Opened::Pending:
    case PortLine::Opened::NoSuchPort:
    case PortLine::Opened::CantOpen:
      return OpenFailedLater(OpenFailureText(kCantOpen, comNumber));
  }
}

void TAfComPort::Impl::OpenFailedLater(const std::string& message) {
  Shut();
  if (eventsStopped) return;
  if (q->OnOpenEnded) q->OnOpenEnded(q);
  if (q->OnLateFailure) q->OnLateFailure(q, message);
}

// A network port's server refused a setting it had been asked for.
void TAfComPort::Impl::Refused(const LineSettings& inForce) {
  settings = inForce;
  if (state == State::Opening) return;  // the Open's end says so
  if (!eventsStopped && q->OnLateFailure) q->OnLateFailure(q, kDcb);
}

// --- The line's end and closing ------------------------------------------------

std::string TAfComPort::Impl::CloseLostDevice() {
  const std::string text = ComponentErrorText(
      QStringLiteral("Device COM%1 is no longer available").arg(comNumber).toStdString(), name.toStdString());
  BeginClose();
  Shut();
  return text;
}

void TAfComPort::Impl::Ended() {
  if (state == State::Open) Lost();
}

// The device has gone, seen by the event loop: the port closes, and whoever
// listens is told once.
void TAfComPort::Impl::Lost() {
  const std::string text = CloseLostDevice();
  if (!eventsStopped && q->OnDeviceLost) q->OnDeviceLost(q, text);
}

// No event from here on; the reader may still take what has arrived.
void TAfComPort::Impl::BeginClose() {
  state = State::Closing;
  check.stop();
  line->Listen(false);
  line->WatchRoom(false);
  if (!eventsStopped && q->OnBeforeClose) q->OnBeforeClose();
}

// Unread and unsent bytes are discarded, not waited for.
void TAfComPort::Impl::Shut() {
  check.stop();
  unsent.clear();
  readAhead.clear();
  readingAhead = false;
  told = false;
  state = State::Closed;
  if (!line) return;
  line->Close();
  // A line may have told what closed it: it goes once its event is over.
  QTimer::singleShot(0, q, [closed = std::shared_ptr<PortLine>(std::move(line))] {});
}

// --- The component's operations -----------------------------------------------

TAfComPort::TAfComPort(const QString& name, QObject* parent, LineFactory lines)
    : QObject(parent), d(std::make_unique<Impl>(this, name, std::move(lines))) {}

TAfComPort::~TAfComPort() {
  // Closes as ClosePort does, but calls nobody: the owner is going away.
  d->eventsStopped = true;
  if (d->line) d->line->Close();
  d->line.reset();
  d->Shut();
}

void TAfComPort::OpenPort() {
  if (d->state != Impl::State::Closed) return;
  const int number = d->comNumber;
  const QString device = DevicePathForPort(d->comNumber);
  if (device.isEmpty() || (!NamesNetworkPort(device) && !QFileInfo::exists(device)))
    OpenFailure("Invalid port number (COM%d)", number);
  d->line = d->lines(device);
  d->line->SetEvents({
      .opened = [this](PortLine::Opened result) { d->Opened(result); },
      .arrived = [this] { d->Arrived(); },
      .room = [this] { d->Flush(); },
      .ended = [this] { d->Ended(); },
      .refused = [this](const LineSettings& inForce) { d->Refused(inForce); },
  });
  d->state = Impl::State::Opening;
  const PortLine::Opened opened =
      d->line->Open(QFile::encodeName(device).toStdString(), d->settings, d->dtr, d->rts);
  switch (opened) {
    case PortLine::Opened::Yes:
      return d->BecomeOpen();
    case PortLine::Opened::Pending:
      return;
    case PortLine::Opened::NoSuchPort:
      d->Shut();
      OpenFailure("Invalid port number (COM%d)", number);
    case PortLine::Opened::CantOpen:
      d->Shut();
      OpenFailure(kCantOpen, number);
    case PortLine::Opened::Refused:
      d->Shut();
      Impl::LineRefused();
  }
}

void TAfComPort::ClosePort() {
  if (d->state == Impl::State::Opening) return d->Shut();  // nothing was read yet
  if (d->state != Impl::State::Open) return;
  d->BeginClose();
  d->Shut();
}

QByteArray TAfComPort::ReadAvailable() {
  if (d->state != Impl::State::Open && d->state != Impl::State::Closing) return {};
  // A line that has gone reports its end, which closes the port; here it
  // only gives what it still held.
  QByteArray bytes = d->TakeWaiting();
  if (d->state == Impl::State::Open && !d->inEvent) d->Listen();
  return bytes;
}

void TAfComPort::WriteByte(std::uint8_t value) {
  const char byte = static_cast<char>(value);
  WriteBytes(std::string_view(&byte, 1));
}

void TAfComPort::WriteBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!Active()) d->WriteRefused(0);
  const Clock::time_point callEnd = Clock::now() + kWriteWaitLimit;
  while (!bytes.empty()) {
    qint64 room = d->Room();
    // The buffer is full: a line that sends fast makes room as it goes.
    while (room < 1 && d->state == Impl::State::Open && d->WaitForRoom(callEnd)) room = d->Room();
    // No room: the line is full, or the wait ended because the device went.
    if (room < 1) d->WriteFailed(room);
    const auto take = static_cast<qsizetype>(std::min<qint64>(room, static_cast<qint64>(bytes.size())));
    d->Queue(bytes.data(), take);
    bytes.remove_prefix(static_cast<std::size_t>(take));
  }
}

void TAfComPort::StopEvents() { d->eventsStopped = true; }

bool TAfComPort::Active() const { return d->state == Impl::State::Open; }

bool TAfComPort::Opening() const { return d->state == Impl::State::Opening; }
