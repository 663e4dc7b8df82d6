#pragma once

#include "port/af_com_port.h"

#include <cstdint>

class QSerialPort;

// The line configuration the component puts in force while the port is open.
struct LineSettings {
  std::int32_t speed = 0;  // bits per second
  TAfDatabits dataBits = TAfDatabits::db8;
  TAfStopbits stopBits = TAfStopbits::sbOne;
  TAfParity parity = TAfParity::paNone;
  TAfFlowControl flow = TAfFlowControl::fwNone;
  std::uint8_t xonChar = 17;
  std::uint8_t xoffChar = 19;
};

// Puts the settings in force on the open port at once, without discarding
// anything queued, with raw 8-bit transfer: no byte received is checked,
// replaced, stripped or dropped, and none sent is altered. Returns false when
// the system cannot do them (4 data bits, 1.5 stop bits, a speed the device
// refuses or rounds far off); the previous configuration then stays in force.
bool ApplyLineSettings(QSerialPort& port, const LineSettings& settings);
