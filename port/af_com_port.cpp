#include "port/af_com_port.h"

#include "common/errors.h"
#include "port/device_names.h"
#include "port/line_config.h"
#include "port/system_queues.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// While the port is open and no line event came for this long, the component
// looks for bytes nobody has been told about.
constexpr std::chrono::milliseconds kWaitingCheck{200};

constexpr std::int32_t kStandardSpeeds[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                            19200, 38400, 56000, 57600, 115200, 128000, 256000};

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

std::int32_t ClampCount(qint64 count) {
  return static_cast<std::int32_t>(std::clamp<qint64>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t BaudRateValue(TAfBaudrate rate) {
  const auto index = static_cast<std::size_t>(rate);
  return index < std::size(kStandardSpeeds) ? kStandardSpeeds[index] : 0;
}

struct TAfComPort::Impl {
  // The settings that make up the line configuration; a refused change puts
  // the previous ones back.
  struct Line {
    TAfBaudrate baudRate = TAfBaudrate::br115200;
    std::int32_t userBaudRate = 0;
    TAfDatabits databits = TAfDatabits::db8;
    TAfStopbits stopbits = TAfStopbits::sbOne;
    TAfParity parity = TAfParity::paNone;
    TAfFlowControl flowControl = TAfFlowControl::fwNone;
    std::uint8_t xonChar = 17;
    std::uint8_t xoffChar = 19;
  };

  // Closing: ClosePort has begun (its OnBeforeClose runs); the port is still
  // open for reading but no event is raised any more.
  enum class State { Closed, Open, Closing };

  Impl(TAfComPort* owner, QString componentName) : q(owner), name(std::move(componentName)) {
    check.setInterval(kWaitingCheck);
    QObject::connect(&port, &QSerialPort::readyRead, q, [this] { LineEvent(); });
    QObject::connect(&port, &QSerialPort::errorOccurred, q, [this](QSerialPort::SerialPortError error) {
      if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
          error == QSerialPort::WriteError || error == QSerialPort::UnknownError)
        Trouble();
    });
    QObject::connect(&check, &QTimer::timeout, q, [this] { CheckWaiting(); });
  }

  LineSettings Settings() const {
    LineSettings settings;
    settings.speed = line.baudRate == TAfBaudrate::brUser ? line.userBaudRate : BaudRateValue(line.baudRate);
    settings.dataBits = line.databits;
    settings.stopBits = line.stopbits;
    settings.parity = line.parity;
    settings.flow = line.flowControl;
    settings.xonChar = line.xonChar;
    settings.xoffChar = line.xoffChar;
    return settings;
  }

  // Puts a changed line configuration in force on the open port; refused, the
  // previous one stays in force and the settings read as before.
  void Reapply(const Line& before) {
    if (state != State::Open) return;
    if (ApplyLineSettings(port, Settings())) return;
    line = before;
    LineRefused();
  }

  // Stores one field of the line configuration and puts it in force.
  template <class T>
  void SetLineField(T Line::*field, T value) {
    if (line.*field == value) return;
    const Line before = line;
    line.*field = value;
    Reapply(before);
  }

  qint64 Waiting() const { return port.bytesAvailable() + SystemBytesWaiting(port.handle()); }

  void LineEvent() {
    if (state != State::Open) return;
    check.start();               // 200 ms from the last line event
    if (deliveryPosted) return;  // several arrivals before the event: one event
    deliveryPosted = true;
    // Raised from a queued call rather than inside QSerialPort's notification,
    // so a handler may close the port or open a box without pulling the port
    // out from under the code that called it.
    QMetaObject::invokeMethod(
        q, [this] { Deliver(true); }, Qt::QueuedConnection);
  }

  void CheckWaiting() {
    if (state != State::Open) return;
    if (DeviceGone(port.handle())) {
      Trouble();
      return;
    }
    Deliver(false);
  }

  // One data event. A line event raises it whatever the count (a handler may
  // already have read the bytes); the check only when bytes wait.
  void Deliver(bool lineEvent) {
    if (lineEvent) deliveryPosted = false;
    if (state != State::Open || eventsStopped || lossNoticed) return;
    if (inEvent) {
      // A handler is still running (a box of its own keeps the loop going):
      // events are one at a time, this one comes after it.
      eventMissed = true;
      return;
    }
    const qint64 waiting = Waiting();
    if (!lineEvent && waiting <= 0) return;
    inEvent = true;
    if (q->OnDataRecived) q->OnDataRecived(q, ClampCount(waiting));
    inEvent = false;
    if (eventMissed) {
      eventMissed = false;
      QMetaObject::invokeMethod(
          q, [this] { Deliver(false); }, Qt::QueuedConnection);
    }
  }

  // QSerialPort reports a failure of the line. Either the device has gone, or
  // it is the system's "try again" on a read that found nothing, which
  // QSerialPort also calls a resource error.
  void Trouble() {
    if (state != State::Open || lossNoticed) return;
    if (!DeviceGone(port.handle())) {
      port.clearError();
      char unused;
      port.peek(&unused, 1);  // with nothing buffered this turns reading back on
      return;
    }
    // QSerialPort repeats its report until the port is closed: close at the
    // first, outside the notification that reported it, and tell the user once.
    lossNoticed = true;
    check.stop();
    QMetaObject::invokeMethod(
        q, [this] { CloseLostDevice(); }, Qt::QueuedConnection);
  }

  void CloseLostDevice() {
    if (state != State::Open || !lossNoticed) return;
    const int number = comNumber;
    BeginClose();
    Shut();
    if (eventsStopped || !q->OnDeviceLost) return;  // the window is going away: nobody to tell
    q->OnDeviceLost(q, ComponentErrorText(
                           QStringLiteral("Device COM%1 is no longer available").arg(number).toStdString(),
                           name.toStdString()));
  }

  // No event from here on; the reader may still take what has arrived.
  void BeginClose() {
    state = State::Closing;
    check.stop();
    if (!eventsStopped && q->OnBeforeClose) q->OnBeforeClose();
  }

  // Unread and unsent bytes are discarded, not waited for.
  void Shut() {
    port.clear(QSerialPort::AllDirections);
    port.close();
    state = State::Closed;
    lossNoticed = false;
    eventMissed = false;
  }

  [[noreturn]] void WriteRefused(qint64 room) const {
    const std::string text = QStringLiteral("Write data error [requested: 1, free: %1]")
                                 .arg(std::max<qint64>(room, 0))
                                 .toStdString();
    throw EAfComPortError(ComponentErrorText(text, name.toStdString()));
  }

  TAfComPort* q;
  QString name;

  std::uint16_t comNumber = 1;
  Line line;
  bool dtr = true;
  bool rts = true;
  std::int32_t inBufSize = 4096;
  std::int32_t outBufSize = 2048;
  std::uint16_t xonLim = 0;
  std::uint16_t xoffLim = 0;
  TThreadPriority eventThreadPriority = TThreadPriority::tpNormal;
  TThreadPriority writeThreadPriority = TThreadPriority::tpHighest;

  State state = State::Closed;
  QSerialPort port;
  QTimer check;
  bool eventsStopped = false;
  bool deliveryPosted = false;
  bool inEvent = false;
  bool eventMissed = false;
  bool lossNoticed = false;
};

TAfComPort::TAfComPort(const QString& name, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, name)) {}

TAfComPort::~TAfComPort() {
  // Closes as ClosePort does, but calls nobody: the owner is going away.
  d->eventsStopped = true;
  if (d->state != Impl::State::Closed) d->Shut();
}

void TAfComPort::OpenPort() {
  if (d->state != Impl::State::Closed) return;
  BusyPointer busy;
  const int number = d->comNumber;
  const QString device = DevicePathForPort(d->comNumber);
#ifdef Q_OS_WIN
  const bool named = !device.isEmpty();
#else
  const bool named = !device.isEmpty() && QFileInfo::exists(device);
#endif
  if (!named) OpenFailure("Invalid port number (COM%d)", number);

  // QSerialPort holds a lock file for the device, so a second open, from this
  // program or any other that honours the lock, fails as a busy device.
  d->port.setPortName(device);
  if (!d->port.open(QIODevice::ReadWrite)) {
    switch (d->port.error()) {
      case QSerialPort::DeviceNotFoundError:
      case QSerialPort::ResourceError:  // a device node with no port behind it
        OpenFailure("Invalid port number (COM%d)", number);
      default:
        OpenFailure("Can't open device COM%d", number);
    }
  }
  if (!ApplyLineSettings(d->port, d->Settings())) {
    d->Shut();
    LineRefused();
  }
  // A device without these lines (a pseudo-terminal) still carries data.
  d->port.setDataTerminalReady(d->dtr);
  d->port.setRequestToSend(d->rts);
  d->port.clearError();

  d->state = Impl::State::Open;
  d->lossNoticed = false;
  d->check.start();
}

void TAfComPort::ClosePort() {
  if (d->state != Impl::State::Open) return;
  d->BeginClose();
  d->Shut();
}

QByteArray TAfComPort::ReadAvailable() {
  if (d->state == Impl::State::Closed || !d->port.isOpen()) return {};
  // What the system holds at this moment is pulled into QSerialPort's buffer
  // by QSerialPort's own reader, so that no read of ours leaves its pending
  // notification with nothing to read. Only what is waiting now: a device
  // that writes as fast as this reads cannot keep the call going.
  for (qint64 held = SystemBytesWaiting(d->port.handle()); held > 0;) {
    const qint64 before = d->port.bytesAvailable();
    if (!d->port.waitForReadyRead(0)) break;
    const qint64 got = d->port.bytesAvailable() - before;
    if (got <= 0) break;
    held -= got;
  }
  return d->port.readAll();
}

void TAfComPort::WriteByte(std::uint8_t value) {
  if (d->state != Impl::State::Open) d->WriteRefused(0);
  const qint64 queued = d->port.bytesToWrite();
  const qint64 room = d->outBufSize - queued - SystemBytesUnsent(d->port.handle());
  if (room < 1) d->WriteRefused(room);
  // Straight to the system while nothing waits before it; otherwise behind
  // the bytes QSerialPort still holds, which it sends as the line takes them.
  if (queued == 0) {
    switch (WriteByteNow(d->port.handle(), value)) {
      case DirectWrite::Written:
        return;
      case DirectWrite::Failed:
        d->Trouble();
        return;
      case DirectWrite::WouldWait:
        break;
    }
  }
  const char byte = static_cast<char>(value);
  d->port.write(&byte, 1);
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

TAfBaudrate TAfComPort::BaudRate() const { return d->line.baudRate; }
void TAfComPort::SetBaudRate(TAfBaudrate value) {
  if (d->line.baudRate == value) return;
  const Impl::Line before = d->line;
  d->line.baudRate = value;
  if (value != TAfBaudrate::brUser) d->line.userBaudRate = 0;
  d->Reapply(before);
}

std::int32_t TAfComPort::UserBaudRate() const { return d->line.userBaudRate; }
void TAfComPort::SetUserBaudRate(std::int32_t value) {
  if (d->line.userBaudRate == value) return;
  const Impl::Line before = d->line;
  d->line.userBaudRate = value;
  d->line.baudRate = TAfBaudrate::brUser;
  d->Reapply(before);
}

TAfDatabits TAfComPort::Databits() const { return d->line.databits; }
void TAfComPort::SetDatabits(TAfDatabits value) { d->SetLineField(&Impl::Line::databits, value); }

TAfStopbits TAfComPort::Stopbits() const { return d->line.stopbits; }
void TAfComPort::SetStopbits(TAfStopbits value) { d->SetLineField(&Impl::Line::stopbits, value); }

TAfParity TAfComPort::Parity() const { return d->line.parity; }
void TAfComPort::SetParity(TAfParity value) { d->SetLineField(&Impl::Line::parity, value); }

TAfFlowControl TAfComPort::FlowControl() const { return d->line.flowControl; }
void TAfComPort::SetFlowControl(TAfFlowControl value) { d->SetLineField(&Impl::Line::flowControl, value); }

std::uint8_t TAfComPort::XOnChar() const { return d->line.xonChar; }
void TAfComPort::SetXOnChar(std::uint8_t value) { d->SetLineField(&Impl::Line::xonChar, value); }

std::uint8_t TAfComPort::XOffChar() const { return d->line.xoffChar; }
void TAfComPort::SetXOffChar(std::uint8_t value) { d->SetLineField(&Impl::Line::xoffChar, value); }

bool TAfComPort::DTR() const { return d->dtr; }
void TAfComPort::SetDTR(bool value) {
  if (d->dtr == value) return;
  d->dtr = value;
  if (d->state == Impl::State::Open) d->port.setDataTerminalReady(value);
}

bool TAfComPort::RTS() const { return d->rts; }
void TAfComPort::SetRTS(bool value) {
  if (d->rts == value) return;
  d->rts = value;
  if (d->state == Impl::State::Open) d->port.setRequestToSend(value);
}

std::int32_t TAfComPort::InBufSize() const { return d->inBufSize; }
void TAfComPort::SetInBufSize(std::int32_t value) {
  if (d->inBufSize == value) return;
  if (d->state != Impl::State::Closed)
    throw EAfComPortError(ComponentErrorText("Port is not closed", d->name.toStdString()));
  d->inBufSize = value;
}

std::int32_t TAfComPort::OutBufSize() const { return d->outBufSize; }
void TAfComPort::SetOutBufSize(std::int32_t value) {
  if (d->outBufSize == value) return;
  if (d->state != Impl::State::Closed)
    throw EAfComPortError(ComponentErrorText("Port is not closed", d->name.toStdString()));
  d->outBufSize = value;
}

std::uint16_t TAfComPort::XOnLim() const { return d->xonLim; }
void TAfComPort::SetXOnLim(std::uint16_t value) { d->xonLim = value; }
std::uint16_t TAfComPort::XOffLim() const { return d->xoffLim; }
void TAfComPort::SetXOffLim(std::uint16_t value) { d->xoffLim = value; }

TThreadPriority TAfComPort::EventThreadPriority() const { return d->eventThreadPriority; }
void TAfComPort::SetEventThreadPriority(TThreadPriority value) { d->eventThreadPriority = value; }
TThreadPriority TAfComPort::WriteThreadPriority() const { return d->writeThreadPriority; }
void TAfComPort::SetWriteThreadPriority(TThreadPriority value) { d->writeThreadPriority = value; }
