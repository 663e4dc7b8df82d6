#include "port/af_com_port.h"

#include "common/errors.h"
#include "port/device_names.h"
#include "port/serial_line.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// Bytes a handler left unread are told again after this long.
constexpr std::chrono::milliseconds kUnreadCheck{200};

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

[[noreturn]] void LineRefused() { throw EAfComPortCoreError("Error setting parameters from DCB"); }

}  // namespace

// The component owns its line alone. Received bytes stay with the system
// until ReadAvailable takes them; the component keeps only the bytes the
// system has not taken yet for sending. The event loop watches the
// descriptor: a read notifier for arrivals and hang-ups, armed only while
// nothing waits unread (the system reports waiting bytes for as long as they
// wait), a 200 ms check while something does, and a write notifier while
// bytes wait to go out. An idle open port costs no wake-up.
struct TAfComPort::Impl {
  // Closing: ClosePort has begun (OnBeforeClose runs); the line is still
  // open for reading but no event is raised any more.
  enum class State { Closed, Open, Closing };

  Impl(TAfComPort* owner, QString componentName)
      : q(owner),
        name(std::move(componentName)),
        readable(QSocketNotifier::Read),
        writable(QSocketNotifier::Write) {
    check.setSingleShot(true);
    check.setInterval(kUnreadCheck);
    QObject::connect(&readable, &QSocketNotifier::activated, q, [this] { Arrived(); });
    QObject::connect(&writable, &QSocketNotifier::activated, q, [this] { Flush(); });
    QObject::connect(&check, &QTimer::timeout, q, [this] { CheckUnread(); });
  }

  std::int32_t Count() const {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(line.Waiting(), std::numeric_limits<std::int32_t>::max()));
  }

  // The read notifier reported bytes, or the line's end.
  void Arrived() {
    readable.setEnabled(false);
    if (line.Waiting() == 0 && line.HungUp()) return Lost();
    RaiseDataEvent();
  }

  void CheckUnread() {
    if (state != State::Open) return;
    if (line.Waiting() > 0 && !eventsStopped) return RaiseDataEvent();
    if (line.HungUp()) return Lost();
    Listen();
  }

  // One event at a time: a handler that keeps the loop running (an error box)
  // sees no other event start meanwhile; what it leaves unread is told again
  // by the check.
  void RaiseDataEvent() {
    if (state != State::Open || inEvent) return;
    if (!eventsStopped && q->OnDataRecived) {
      inEvent = true;
      q->OnDataRecived(q, Count());
      inEvent = false;
      if (state != State::Open) return;
    }
    if (line.Waiting() > 0)
      Recheck();
    else
      Listen();
  }

  // Waits for the next arrival (or the line's end). Bytes already waiting are
  // reported at once.
  void Listen() {
    check.stop();
    readable.setEnabled(true);
  }

  // Bytes that have been told wait unread: the read notifier would report
  // them without end, so the check looks at them again later.
  void Recheck() {
    readable.setEnabled(false);
    if (!check.isActive()) check.start();
  }

  // Hands what waits to go out to the system, as much as it takes now.
  // False when the system refuses the write.
  bool Send() {
    while (!unsent.isEmpty()) {
      const ssize_t taken = line.Write(unsent.constData(), static_cast<std::size_t>(unsent.size()));
      if (taken < 0) return false;
      if (taken == 0) break;
      unsent.remove(0, taken);
    }
    writable.setEnabled(!unsent.isEmpty());
    return true;
  }

  // The write notifier: the system has room again.
  void Flush() {
    if (state != State::Open) return;
    if (!Send()) Lost();
  }

  std::string LossText() const {
    return ComponentErrorText(QStringLiteral("Device COM%1 is no longer available").arg(comNumber).toStdString(),
                              name.toStdString());
  }

  // The device has gone: the port closes, and whoever listens is told once.
  void Lost() {
    const std::string text = LossText();
    BeginClose();
    Shut();
    if (!eventsStopped && q->OnDeviceLost) q->OnDeviceLost(q, text);
  }

  // No event from here on; the reader may still take what has arrived.
  void BeginClose() {
    state = State::Closing;
    check.stop();
    readable.setEnabled(false);
    writable.setEnabled(false);
    if (!eventsStopped && q->OnBeforeClose) q->OnBeforeClose();
  }

  // Unread and unsent bytes are discarded, not waited for.
  void Shut() {
    unsent.clear();
    line.Close();
    state = State::Closed;
  }

  [[noreturn]] void WriteRefused(qint64 room) const {
    const std::string text = QStringLiteral("Write data error [requested: 1, free: %1]")
                                 .arg(std::max<qint64>(room, 0))
                                 .toStdString();
    throw EAfComPortError(ComponentErrorText(text, name.toStdString()));
  }

  [[noreturn]] void PortNotClosed() const {
    throw EAfComPortError(ComponentErrorText("Port is not closed", name.toStdString()));
  }

  // Stores a changed line configuration and puts it in force on the open
  // port; refused, the previous one stays in force and reads as before.
  void ChangeLine(const LineSettings& changed) {
    if (changed == settings) return;
    if (state == State::Open && !line.Configure(changed)) LineRefused();
    settings = changed;
  }

  template <class T>
  void SetField(T LineSettings::*field, T value) {
    LineSettings changed = settings;
    changed.*field = value;
    ChangeLine(changed);
  }

  TAfComPort* q;
  QString name;

  std::uint16_t comNumber = 1;
  LineSettings settings;
  bool dtr = true;
  bool rts = true;
  std::int32_t inBufSize = kDefaultInBufSize;
  std::int32_t outBufSize = kDefaultOutBufSize;
  std::uint16_t xonLim = 0;
  std::uint16_t xoffLim = 0;
  TThreadPriority eventThreadPriority = TThreadPriority::tpNormal;
  TThreadPriority writeThreadPriority = TThreadPriority::tpHighest;

  State state = State::Closed;
  SerialLine line;
  QByteArray unsent;  // accepted by WriteByte, not taken by the system yet
  QSocketNotifier readable;
  QSocketNotifier writable;
  QTimer check;
  bool eventsStopped = false;
  bool inEvent = false;
};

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
  // A read that fails tells nothing here: a line that has gone reports its
  // end to the read notifier, which closes the port.
  bool failed = false;
  QByteArray bytes = d->line.ReadWaiting(failed);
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

std::uint16_t TAfComPort::ComNumber() const { return d->comNumber; }
void TAfComPort::SetComNumber(std::uint16_t value) {
  if (d->comNumber == value) return;
  if (d->state != Impl::State::Open) {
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
  if (d->state == Impl::State::Open) d->line.SetDtr(value);
}

bool TAfComPort::RTS() const { return d->rts; }
void TAfComPort::SetRTS(bool value) {
  if (d->rts == value) return;
  d->rts = value;
  if (d->state == Impl::State::Open) d->line.SetRts(value);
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

// Kept for the next open; the line has no use for them (no thresholds without
// a handshake that uses them, no threads of the component's own).
std::uint16_t TAfComPort::XOnLim() const { return d->xonLim; }
void TAfComPort::SetXOnLim(std::uint16_t value) { d->xonLim = value; }
std::uint16_t TAfComPort::XOffLim() const { return d->xoffLim; }
void TAfComPort::SetXOffLim(std::uint16_t value) { d->xoffLim = value; }
TThreadPriority TAfComPort::EventThreadPriority() const { return d->eventThreadPriority; }
void TAfComPort::SetEventThreadPriority(TThreadPriority value) { d->eventThreadPriority = value; }
TThreadPriority TAfComPort::WriteThreadPriority() const { return d->writeThreadPriority; }
void TAfComPort::SetWriteThreadPriority(TThreadPriority value) { d->writeThreadPriority = value; }
