// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/line_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class PortLine;

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The serial component: one port, its settings, open and close, reading what
// has arrived, queueing bytes to send, and the data-received event.
//
// Everything is called on the UI thread, and every event is raised there, one
// at a time. The failures of OpenPort, and a line configuration the system
// refuses (also from a setter while the port is open: "Error setting
// parameters from DCB"), raise EAfComPortCoreError with the text alone; the
// other failures (a byte that cannot be queued, a buffer size changed while
// open) raise EAfComPortError in the component-error format
// ("<text> - AfComPort1 "). A lost device is reported through OnDeviceLost.
// The component never shows anything itself, and its event handlers must not
// let an error out: the window runs them inside its error road.
//
// The port is open, or it is not. OpenPort may leave the opening under way
// (Opening): the device is held and its line runs the chosen settings, but
// the verdict (another process holds the device; a server that has not
// answered yet) is still to come. Until it comes the port reads as closed
// to everyone: nothing is read or written, a write fails as on a closed
// port, and no data event comes. Its end is raised through OnOpenEnded, and
// a failure then through OnLateFailure.
class TAfComPort : public QObject {
 public:
  // Sender, and the number of bytes waiting when the event is raised.
  using TDataRecivedEvent = std::function<void(TAfComPort* Sender, std::int32_t Count)>;
  using TMessageEvent = std::function<void(TAfComPort* Sender, const std::string& Message)>;
  // Makes the line for what a port number names (the device path, or a
  // network target's text).
  using LineFactory = std::function<std::unique_ptr<PortLine>(const QString& device)>;

  // The defaults of the two buffer sizes.
  static constexpr std::int32_t kDefaultInBufSize = 4096;
  static constexpr std::int32_t kDefaultOutBufSize = 2048;

  // `lines` makes the lines; by default a serial or a network line, as the
  // port number names (LineFor, port/line_for.h).
  explicit TAfComPort(const QString& name = QStringLiteral("AfComPort1"), QObject* parent = nullptr,
                      LineFactory lines = {});
  ~TAfComPort() override;  // closes the port as ClosePort does

  // Settings. A setter given the present value does nothing; while closed a
  // setter only stores; while open (or opening) see the setter's comment. A
  // line setting (speed, data bits, stop bits, parity, handshake, XON/XOFF
  // characters) changed while open is in force at once, discarding nothing;
  // refused, the previous one stays in force and the setter raises the
  // configuration error. A network port's server answers later: a setting it
  // refuses then is reported through OnLateFailure, with the previous one
  // back in force.
  std::uint16_t ComNumber() const;
  void SetComNumber(std::uint16_t value);  // open: close, store, open
  TAfBaudrate BaudRate() const;
  void SetBaudRate(TAfBaudrate value);  // open: applied at once; also sets UserBaudRate to 0 unless brUser
  std::int32_t UserBaudRate() const;
  void SetUserBaudRate(std::int32_t value);  // switches BaudRate to brUser
  TAfDatabits Databits() const;
  void SetDatabits(TAfDatabits value);
  TAfStopbits Stopbits() const;
  void SetStopbits(TAfStopbits value);
  TAfParity Parity() const;
  void SetParity(TAfParity value);
  TAfFlowControl FlowControl() const;
  void SetFlowControl(TAfFlowControl value);
  bool DTR() const;
  void SetDTR(bool value);  // open: the line is raised or lowered at once
  bool RTS() const;
  void SetRTS(bool value);
  std::int32_t InBufSize() const;
  // The size asked for the receive queue: the bytes the component reads
  // ahead of the program when the device sends faster than the system's own
  // small receive buffer holds between reads. It holds this many, or 1 MiB
  // when asked for less, so that a USB device is not held back; beyond that
  // the device waits for the program to read.
  void SetInBufSize(std::int32_t value);  // open: "Port is not closed"
  std::int32_t OutBufSize() const;
  void SetOutBufSize(std::int32_t value);  // open: "Port is not closed"
  std::uint8_t XOnChar() const;
  void SetXOnChar(std::uint8_t value);
  std::uint8_t XOffChar() const;
  void SetXOffChar(std::uint8_t value);
  std::uint16_t XOnLim() const;
  void SetXOnLim(std::uint16_t value);
  std::uint16_t XOffLim() const;
  void SetXOffLim(std::uint16_t value);
  // The thread priorities and the XON/XOFF thresholds are only stored: the
  // component has no threads of its own, and no handshake uses thresholds.
  TThreadPriority EventThreadPriority() const;
  void SetEventThreadPriority(TThreadPriority value);
  TThreadPriority WriteThreadPriority() const;
  void SetWriteThreadPriority(TThreadPriority value);

  bool Active() const;   // the port is open
  bool Opening() const;  // an Open is under way: the port reads as closed

  // Opens port ComNumber with the settings; does nothing when already open
  // or opening. A setting that the line can never run gives the
  // configuration error at once, before anything waits. A device that
  // another process holds without a lock is refused with "Can't open device
  // COM<n>" too: looking for such a holder takes about 1.5 us for every
  // descriptor in the system, and OpenPort waits for it 30 ms at most; a
  // network port's server answers in its own time. Past that the port is
  // Opening until the verdict.
  void OpenPort();
  // Stops event delivery at once, discards unread and unsent bytes, closes;
  // an Open under way is given up. Does nothing when closed; raises nothing.
  void ClosePort();
  // Every byte waiting now, in arrival order; never waits. Empty when nothing
  // waits or the port is closed.
  QByteArray ReadAvailable();
  // Queues one byte to send; it goes out in order behind the bytes queued
  // before it. Raises "Write data error [requested: 1, free: %d]" when the
  // port is closed (free 0), when the OutBufSize bytes that the component and
  // the system hold unsent leave no room, or when the system refuses the
  // write; a byte is queued or an error is raised. A write that fails because
  // the device has gone closes the port and raises the device-loss message.
  // It returns at once but in one case: with no room left while the device
  // is reading (a pseudo-terminal's far end), it waits for the device to
  // make room, as WriteBytes does, half a second at most.
  void WriteByte(std::uint8_t value);
  // Queues the bytes as WriteByte would one after another, at the cost of a
  // call rather than of a byte: the bytes that fit are queued, in order, and
  // the first that does not raises WriteByte's error with the room left at
  // that byte; the bytes before it stay queued. A device whose reader takes
  // bytes as fast as they come (a pseudo-terminal's far end) makes room as
  // it reads: the call waits for it while it takes 100 KB/s or more, half a
  // second at most in all (a slower device costs 20 ms), and the device's
  // loss during the wait is the loss, not a full buffer. Nothing empty raises
  // anything, even with the port closed.
  void WriteBytes(std::string_view bytes);

  // Raised on the UI thread when bytes have arrived, with the number waiting
  // just before the handler runs. Bytes that a handler leaves unread raise it
  // again every 200 ms until they are read. Never while closed, once
  // ClosePort has begun, or after StopEvents.
  TDataRecivedEvent OnDataRecived;

  // Raised once when the device has gone (unplugged, hung up) while the port
  // was open; the port is closed by then. The message is in the
  // component-error format: "Device COM<n> is no longer available - <name> ".
  TMessageEvent OnDeviceLost;

  // Raised when an Open that OpenPort left under way has ended, whatever its
  // end; not when ClosePort (or a new port number) gives it up.
  std::function<void(TAfComPort* Sender)> OnOpenEnded;

  // Raised when what had returned before the line answered failed after
  // all: an Open left under way (the port is closed by then: "Can't open
  // device COM<n>", or "Error setting parameters from DCB"), or a setting
  // changed on an open network port that its server refused ("Error setting
  // parameters from DCB"; the previous settings are in force again).
  TMessageEvent OnLateFailure;

  // Called at the start of ClosePort while the port is still open, so that a
  // reader can take what has already arrived before it is discarded.
  std::function<void()> OnBeforeClose;

  // From now on every event is dropped without calling its handler (the
  // window's teardown begins with this).
  void StopEvents();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
