// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// What the serial component does: open and close, what happens when bytes
// arrive (the read notifier, reading ahead, the data event and the 200 ms
// check), how queued bytes go out, and a device that goes away. The states
// these steps move between are written down in af_com_port_impl.h.
#include "port/af_com_port.h"

#include "port/af_com_port_impl.h"
#include "port/device_names.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <poll.h>
#include <thread>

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

// A device that reads (a pseudo-terminal's far end, a USB adapter) takes a
// block in bites, as fast as its reader is scheduled, and the system refuses
// the rest meanwhile. A write waits for such a device while it keeps up:
// while it takes all that the component holds (OutBufSize bytes at most)
// within kStall, which is 100 KB/s. A slower device, or one that takes
// nothing, costs a send kStall, and no write waits longer than
// kWriteWaitLimit in all. A UART, whose system buffer counts in the room
// (Room), is never waited for.
constexpr std::chrono::milliseconds kStall{20};
constexpr std::chrono::milliseconds kWriteWaitLimit{500};
// A line that says it has room yet takes nothing (its output held off) is
// looked at again after this long, rather than in a busy loop.
constexpr std::chrono::milliseconds kHeldOff{1};

// OpenPort waits this long for the look for other holders of the device
// (HeldByAnotherProcess): long enough for a usual system (a few thousand
// descriptors, some milliseconds), so that the click itself opens the port
// or fails; short enough that the window is never held a tenth of a second.
// A later verdict comes through Checked.
constexpr std::chrono::milliseconds kVerdictWait{50};

[[noreturn]] void OpenFailure(const char* format, int number) {
  throw EAfComPortCoreError(QString::asprintf(format, number).toStdString());
}

}  // namespace

TAfComPort::Impl::Impl(TAfComPort* owner, QString componentName)
    : q(owner),
      name(std::move(componentName)),
      readable(QSocketNotifier::Read),
      writable(QSocketNotifier::Write) {
  check.setSingleShot(true);
  check.setInterval(kUnreadCheck);
  QObject::connect(&readable, &QSocketNotifier::activated, q, [this] { Arrived(); });
  QObject::connect(&writable, &QSocketNotifier::activated, q, [this] { Flush(); });
  QObject::connect(&check, &QTimer::timeout, q, [this] { CheckUnread(); });
  holderCheck.OnVerdict = [this](bool held) { Checked(held); };
}

std::size_t TAfComPort::Impl::Waiting() const {
  return static_cast<std::size_t>(readAhead.size()) + line.Waiting();
}

std::int32_t TAfComPort::Impl::Count() const {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(Waiting(), std::numeric_limits<std::int32_t>::max()));
}

qint64 TAfComPort::Impl::Room() const {
  return outBufSize - unsent.size() - static_cast<qint64>(line.Unsent());
}

// --- Arrivals ------------------------------------------------------------------

void TAfComPort::Impl::Arrived() {
  if (told) return ReadAhead();
  readable.setEnabled(false);
  if (Waiting() == 0 && line.HungUp()) return Lost();
  RaiseDataEvent();
}

// Bytes already told wait for the program to read them while more stream in
// faster than the system's buffer holds: take them into the component, up to
// ReadAheadLimit bytes, so that the device is neither held back (a
// pseudo-terminal, a USB port) nor overrun (a UART). At the line rates the
// lists offer this never happens: their bytes wait with the system.
void TAfComPort::Impl::ReadAhead() {
  const QByteArray got = line.ReadWaiting();
  if (got.isEmpty() && line.HungUp()) return Lost();
  readAhead += got;
  if (readAhead.size() >= ReadAheadLimit()) readable.setEnabled(false);  // the rest waits with the system
}

qsizetype TAfComPort::Impl::ReadAheadLimit() const { return std::max<qsizetype>(inBufSize, kReadAheadLeast); }

// What ReadAvailable takes: what was read ahead, then what the system holds.
QByteArray TAfComPort::Impl::TakeWaiting() {
  QByteArray bytes = std::move(readAhead);
  readAhead.clear();
  const QByteArray fromSystem = line.ReadWaiting();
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
  if (line.HungUp()) return Lost();
  Listen();
}

// One event at a time: a handler that keeps the loop running (an error box)
// sees no other event start meanwhile; what it leaves unread is told again by
// the check.
void TAfComPort::Impl::RaiseDataEvent() {
  if (state != State::Open || inEvent) return;
  // A burst: what follows it is read ahead from the start of the gather.
  if (line.Waiting() >= kBurstSeen) readingAhead = true;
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
  readable.setEnabled(true);
}

// Bytes that have been told wait unread: the read notifier would report them
// without end, so the check looks at them again later. Meanwhile the notifier
// only reads ahead, when that is on.
void TAfComPort::Impl::Recheck() {
  told = true;
  readable.setEnabled(readingAhead && readAhead.size() < ReadAheadLimit());
  if (!check.isActive()) check.start();
}

// --- Sending -------------------------------------------------------------------

// Hands what waits to go out to the system, as much as it takes now. False
// when the system refuses the write.
bool TAfComPort::Impl::Send() {
  while (!unsent.isEmpty()) {
    const ssize_t taken = line.Write(unsent.constData(), static_cast<std::size_t>(unsent.size()));
    if (taken < 0) return false;
    if (taken == 0) break;
    unsent.remove(0, taken);
  }
  writable.setEnabled(!unsent.isEmpty());
  return true;
}

void TAfComPort::Impl::Flush() {
  if (state != State::Open) return;
  if (!Send()) Lost();
}

// Bytes the system refused wait in `unsent`: gives the device the time to
// take them (see kStall). True once it has taken them all, false when it did
// not within kStall or the write has waited until `callEnd`.
bool TAfComPort::Impl::WaitForSystem(Clock::time_point callEnd) {
  const Clock::time_point stallEnd = std::min(Clock::now() + kStall, callEnd);
  for (Clock::time_point now = Clock::now(); now < stallEnd; now = Clock::now()) {
    pollfd watched{line.Descriptor(), POLLOUT, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(stallEnd - now);
    if (::poll(&watched, 1, static_cast<int>(left.count())) < 0) continue;  // a signal: look again
    if ((watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    const qsizetype before = unsent.size();
    if (!Send()) return false;
    if (unsent.isEmpty()) return true;
    if ((watched.revents & POLLOUT) != 0 && unsent.size() == before) std::this_thread::sleep_for(kHeldOff);
  }
  return false;
}

// Takes bytes into the output buffer behind those already there; what the
// system takes at once goes to it now.
void TAfComPort::Impl::Queue(const char* data, qsizetype size) {
  const bool behind = !unsent.isEmpty();  // earlier bytes wait for the system: these go after them
  unsent.append(data, size);
  // While the device is checked for other holders, bytes wait for the line
  // to be taken.
  if (behind || state == State::Checking || Send()) return;
  // Only these bytes waited, and the system refused the first it did not
  // take: it and the rest are not sent. The room was what the system holds
  // leaves of the buffer.
  unsent.clear();
  const qint64 room = Room();
  writable.setEnabled(false);
  WriteFailed(room);
}

[[noreturn]] void TAfComPort::Impl::WriteRefused(qint64 room) const {
  const std::string text = QStringLiteral("Write data error [requested: 1, free: %1]")
                               .arg(std::max<qint64>(room, 0))
                               .toStdString();
  throw EAfComPortError(ComponentErrorText(text, name.toStdString()));
}

// A write that the system refused, or that found no room: the device has
// gone (the port closes and the error says so, as the only report of the
// loss), or the line refused or could not take this byte.
[[noreturn]] void TAfComPort::Impl::WriteFailed(qint64 room) {
  if (!line.HungUp()) WriteRefused(room);
  throw EAfComPortError(CloseLostDevice());
}

[[noreturn]] void TAfComPort::Impl::LineRefused() {
  throw EAfComPortCoreError("Error setting parameters from DCB");
}

// --- The line's end and closing ------------------------------------------------

std::string TAfComPort::Impl::CloseLostDevice() {
  const std::string text = ComponentErrorText(
      QStringLiteral("Device COM%1 is no longer available").arg(comNumber).toStdString(), name.toStdString());
  BeginClose();
  Shut();
  return text;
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
  readable.setEnabled(false);
  writable.setEnabled(false);
  if (!eventsStopped && q->OnBeforeClose) q->OnBeforeClose();
}

// Unread and unsent bytes are discarded, not waited for.
void TAfComPort::Impl::Shut() {
  holderCheck.Drop();
  unsent.clear();
  readAhead.clear();
  readingAhead = false;
  told = false;
  line.Close();
  state = State::Closed;
}

// --- The component's operations -----------------------------------------------

TAfComPort::TAfComPort(const QString& name, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, name)) {}

TAfComPort::~TAfComPort() {
  // Closes as ClosePort does, but calls nobody: the owner is going away.
  d->eventsStopped = true;
  d->readable.setEnabled(false);
  d->writable.setEnabled(false);
  d->Shut();
}

// Opened and locked, the device is checked for a process that holds it
// without a lock before its line is taken; OpenPort waits kVerdictWait for
// the verdict. A later one takes the line (or lets the device go) then, and
// a failure at that point is told through OnOpenFailed.
void TAfComPort::OpenPort() {
  if (d->state != Impl::State::Closed) return;
  const int number = d->comNumber;
  const QString device = DevicePathForPort(d->comNumber);
  if (device.isEmpty() || (!NamesNetworkPort(device) && !QFileInfo::exists(device)))
    OpenFailure("Invalid port number (COM%d)", number);
  switch (d->line.Open(QFile::encodeName(device).constData())) {
    case PortLine::Opened::Yes:
      break;
    case PortLine::Opened::NoSuchPort:
      OpenFailure("Invalid port number (COM%d)", number);
    case PortLine::Opened::Refused:
      OpenFailure("Can't open device COM%d", number);
  }
  const std::optional<DeviceKey> key = KeyOf(d->line.Descriptor());
  d->state = Impl::State::Checking;
  if (!key) return d->TakeLine(false);  // no character device: nobody to look for
  d->holderCheck.Start(*key);
  if (const std::optional<bool> held = d->holderCheck.WaitFor(kVerdictWait)) d->TakeLine(*held);
}

void TAfComPort::Impl::TakeLine(bool held) {
  if (held) {
    Shut();
    OpenFailure("Can't open device COM%d", comNumber);
  }
  line.HoldExclusively();
  if (!line.Configure(settings)) {
    Shut();
    LineRefused();
  }
  // A device without these lines (a pseudo-terminal) still carries data.
  line.SetDtr(dtr);
  line.SetRts(rts);

  readable.setSocket(line.Descriptor());
  writable.setSocket(line.Descriptor());
  state = State::Open;
  Listen();
  writable.setEnabled(!unsent.isEmpty());  // bytes written while it was checked go out now
}

void TAfComPort::Impl::Checked(bool held) {
  if (state != State::Checking) return;
  try {
    TakeLine(held);
  } catch (const Exception& e) {
    if (!eventsStopped && q->OnOpenFailed) q->OnOpenFailed(q, e.Message());
  }
}

void TAfComPort::ClosePort() {
  if (d->state == Impl::State::Checking) return d->Shut();  // nothing was read yet
  if (d->state != Impl::State::Open) return;
  d->BeginClose();
  d->Shut();
}

QByteArray TAfComPort::ReadAvailable() {
  if (d->state == Impl::State::Closed || d->state == Impl::State::Checking) return {};
  // A line that has gone reports its end to the read notifier, which closes
  // the port; here it only gives what it still held.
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
    // The buffer is full of bytes the system refused: a device that is
    // reading makes room as it takes them.
    while (room < 1 && d->state == Impl::State::Open && !d->unsent.isEmpty() && d->WaitForSystem(callEnd))
      room = d->Room();
    // No room: the line is full, or the wait ended because the device went.
    if (room < 1) d->WriteFailed(room);
    const auto take = static_cast<qsizetype>(std::min<qint64>(room, static_cast<qint64>(bytes.size())));
    d->Queue(bytes.data(), take);
    bytes.remove_prefix(static_cast<std::size_t>(take));
  }
}

void TAfComPort::StopEvents() { d->eventsStopped = true; }

bool TAfComPort::Active() const { return d->state == Impl::State::Open || d->state == Impl::State::Checking; }
