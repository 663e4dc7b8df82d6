#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>

// What the operating system itself holds for an open port, beside the
// buffers of QSerialPort. `handle` is QSerialPort::handle().
//
// Where the system gives no such figures (Windows), the counts are 0 and the
// port's own buffers are all there is.

// Bytes received and not yet read.
qint64 SystemBytesWaiting(qintptr handle);

// Bytes handed to the system and not yet sent on the line.
qint64 SystemBytesUnsent(qintptr handle);

enum class DirectWrite { Written, WouldWait, Failed };

// Hands one byte to the system without waiting.
DirectWrite WriteByteNow(qintptr handle, std::uint8_t value);

// The device behind the handle has gone (hung up, unplugged).
bool DeviceGone(qintptr handle);
